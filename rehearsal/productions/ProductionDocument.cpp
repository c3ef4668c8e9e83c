/*
 * Reads and writes the production file. ParseXMLToProduction builds a Production from the
 * document's first root child: Name, OriginalName, Writer and Book are required, while
 * ProductionCode, Characters, Personnel and Scenes are optional. ParseProductionToXML writes the
 * same elements back in a layout the parser reads. Persons go through ReadPerson and WritePerson,
 * which keep backstage flags as "yes"/"no" child elements and character assignments as positional
 * attributes. The remaining helpers find elements inside an already loaded document, so a caller
 * can patch one person or child in place.
 */
#include "rehearsal/productions/ProductionDocument.h"

#include "foundation/XML.h"
#include "rehearsal/productions/Production.h"

#include <utility>

using namespace Orvex;

namespace {

// Writes flags in the only spelling that ChildSaysYes and the attribute comparisons in ReadPerson
// read back as true.
const wchar_t* YesNo(bool flag) { return flag ? L"yes" : L"no"; }

// Anything but an exact "yes", an absent element included, is "no".
bool ChildSaysYes(const XMLTag* parent, const wchar_t* name)
{
    const XMLTag* child = parent->FindNestedTag(name);
    return child && child->GetValue() == L"yes";
}

// Attributes are identified by position; a missing one reads as empty.
String AttrAt(const XMLTag* tag, unsigned long index)
{
    // Checking the count first means a Person element with only one attribute loads with an empty
    // e-mail rather than failing.
    return index < tag->GetAttrCount() ? tag->GetAttrValue(index) : String();
}

// Copies a mandatory element's text into value. The returned error names the missing element, and
// value is left untouched when that element is absent.
ErrorInfo* RequiredValue(const XMLTag* production, const wchar_t* name, String& value)
{
    const XMLTag* tag = production->FindNestedTag(name);
    if (!tag)
        return MakeError(L"Production file without the element", name);
    value = tag->GetValue();
    return nullptr;
}

// Every child of Personnel is read as a person, whatever its element name. The person is added
// first and then looked up by name, so the flags and assignments land on the stored Person. Each
// Characters child gives the character as its text and the principal and understudy flags as
// attributes 0 and 1.
void ReadPerson(const XMLTag* element, Production& production)
{
    const String name = AttrAt(element, 0);
    production.AddPerson(name, AttrAt(element, 1));
    Person* person = production.GetPerson(name);
    // The arguments run SM, ASM, Lights, Sound, Props, while WritePerson nests Sound before
    // Lights. Because the flags are found by element name, their order in the file does not
    // matter.
    person->AssignRoles(ChildSaysYes(element, L"SM"), ChildSaysYes(element, L"ASM"), ChildSaysYes(element, L"Lights"),
        ChildSaysYes(element, L"Sound"), ChildSaysYes(element, L"Props"));
    if (const XMLTag* characters = element->FindNestedTag(L"Characters")) {
        for (unsigned long i = 0; i < characters->GetNestedCount(); ++i) {
            const XMLTag* character = characters->GetNestedTag(i);
            person->ChangeOrAddCharacter(
                character->GetValue(), AttrAt(character, 0) == L"yes", AttrAt(character, 1) == L"yes");
        }
    }
}

// Writes the name and e-mail attributes in that order, because ReadPerson takes them by position 0
// and 1.
void WritePerson(const Person& person, const Production& production, XMLTag* personnel)
{
    XMLTag* element = personnel->NestTag(L"Person");
    element->AddAttr(L"Name", person.Name());
    element->AddAttr(L"Email", person.Email());
    element->NestTag(L"SM", YesNo(person.SM()));
    element->NestTag(L"ASM", YesNo(person.ASM()));
    element->NestTag(L"Sound", YesNo(person.Sound()));
    element->NestTag(L"Lights", YesNo(person.Lights()));
    element->NestTag(L"Props", YesNo(person.Props()));

    // Walking the production's characters rather than the person's assignments drops
    // the assignments of characters that have left the script.
    XMLTag* characters = nullptr;
    for (const String& character : production.Characters()) {
        bool principal = false;
        bool understudy = false;
        if (!person.IsActor(character, principal, understudy))
            continue;
        // The Characters element is created only for the first acting role, so a person with none
        // gets no element, which ReadPerson accepts.
        if (!characters)
            characters = element->NestTag(L"Characters");
        XMLTag* assignment = characters->NestTag(L"Character", character);
        assignment->AddAttr(L"Principal", YesNo(principal));
        assignment->AddAttr(L"Understudy", YesNo(understudy));
    }
}

} // namespace

ErrorInfo* ParseXMLToProduction(const XML& document, Production& production)
{
    const XMLTag* element = ProductionElement(document);
    if (!element)
        return MakeError(L"Production file without a production");

    // The production is parsed into a local object and moved out only at the end, so an early
    // return from any ORVEX_TRY leaves the caller's production as it was.
    Production parsed;
    String name;
    String originalName;
    String writer;
    String book;
    ORVEX_TRY(RequiredValue(element, L"Name", name));
    ORVEX_TRY(RequiredValue(element, L"OriginalName", originalName));
    ORVEX_TRY(RequiredValue(element, L"Writer", writer));
    ORVEX_TRY(RequiredValue(element, L"Book", book));
    parsed.SetName(name);
    parsed.SetOriginalName(originalName);
    parsed.SetWriter(writer);
    parsed.SetBook(book);
    // The writer omits ProductionCode when it is empty, so an absent element is normal here.
    if (const XMLTag* code = element->FindNestedTag(L"ProductionCode"))
        parsed.SetProductionCode(code->GetValue());

    if (const XMLTag* characters = element->FindNestedTag(L"Characters")) {
        for (unsigned long i = 0; i < characters->GetNestedCount(); ++i)
            parsed.AddCharacter(characters->GetNestedTag(i)->GetValue());
    }
    if (const XMLTag* personnel = element->FindNestedTag(L"Personnel")) {
        for (unsigned long i = 0; i < personnel->GetNestedCount(); ++i)
            ReadPerson(personnel->GetNestedTag(i), parsed);
    }
    if (const XMLTag* scenes = element->FindNestedTag(L"Scenes")) {
        for (unsigned long i = 0; i < scenes->GetNestedCount(); ++i)
            parsed.AddScene(scenes->GetNestedTag(i)->GetValue());
    }

    production = std::move(parsed);
    return nullptr;
}

void ParseProductionToXML(const Production& production, XML& document)
{
    XMLTag* element = document.GetRoot()->NestTag(L"Production");
    element->NestTag(L"Name", production.Name());
    element->NestTag(L"OriginalName", production.OriginalName());
    element->NestTag(L"Writer", production.Writer());
    element->NestTag(L"Book", production.Book());
    // Characters, Personnel and Scenes are always written, even when empty, so a reloaded file
    // keeps the same empty lists.
    if (!production.ProductionCode().IsEmpty())
        element->NestTag(L"ProductionCode", production.ProductionCode());

    XMLTag* characters = element->NestTag(L"Characters");
    for (const String& character : production.Characters())
        characters->NestTag(L"Character", character);

    XMLTag* personnel = element->NestTag(L"Personnel");
    for (const Person& person : production.Personnel())
        WritePerson(person, production, personnel);

    XMLTag* scenes = element->NestTag(L"Scenes");
    for (const String& scene : production.Scenes())
        scenes->NestTag(L"Scene", scene);
}

// Takes the first nested tag of the root without checking its name or whether it exists.
XMLTag* ProductionElement(const XML& document) { return document.GetRoot()->GetNestedTag(0); }

// Matches on both the element name "Person" and the first attribute, unlike ReadPerson, which
// takes every child. When names repeat, the first match is returned.
XMLTag* PersonElement(XMLTag* production, const String& name)
{
    if (!production)
        return nullptr;
    const XMLTag* personnel = production->FindNestedTag(L"Personnel");
    if (!personnel)
        return nullptr;
    for (unsigned long i = 0; i < personnel->GetNestedCount(); ++i) {
        XMLTag* person = personnel->GetNestedTag(i);
        if (person->GetName() == L"Person" && AttrAt(person, 0) == name)
            return person;
    }
    return nullptr;
}

XMLTag* FindOrAppend(XMLTag* parent, const String& name)
{
    // With duplicate children, FindNestedTag yields the first one and nothing is appended.
    XMLTag* child = parent->FindNestedTag(name);
    return child ? child : parent->NestTag(name);
}
