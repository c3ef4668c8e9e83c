#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"

namespace Orvex {
class XML;
class XMLTag;
}
class Production;

// The production file: one format for the director's working copy ("_Production.xml"),
// the copy as last committed ("_Committed.xml") and a member's job ("_Job.xml"). The
// production is the first child element of the document's root, whatever the root's
// name. Attributes are read by position: a person's name then e-mail address, an
// assignment's principal then understudy flag.

// Fills an empty production from `document`. A document without the production's
// "Name", "OriginalName", "Writer" or "Book" is refused like an unreadable file, and
// `production` is then left as it was.
[[nodiscard]] Orvex::ErrorInfo* ParseXMLToProduction(const Orvex::XML& document, Production& production);
// Adds the "Production" element, holding the whole production, under the document's root.
void ParseProductionToXML(const Production& production, Orvex::XML& document);

// The root element name of a production written by the application.
constexpr const wchar_t* kProductionRootName = L"CuemoraProduction";

// The production element of a document read from a production file, or null.
Orvex::XMLTag* ProductionElement(const Orvex::XML& document);
// The "Person" element whose first attribute is `name`, under the production's
// "Personnel", or null.
Orvex::XMLTag* PersonElement(Orvex::XMLTag* production, const Orvex::String& name);
// The child named `name` of `parent`, appended first when missing.
Orvex::XMLTag* FindOrAppend(Orvex::XMLTag* parent, const Orvex::String& name);
