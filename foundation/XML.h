#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/Map.h"
#include "foundation/String.h"
#include "foundation/VArray.h"

namespace Orvex {

// One element of an XML document: name, value, comment, attributes in insertion order
// and the child elements it owns. A tree is used by one thread at a time.
class XMLTag {
public:
    explicit XMLTag(XMLTag* parent);
    XMLTag(XMLTag* parent, String name);
    // Deletes the children, recursively.
    ~XMLTag();

    XMLTag(const XMLTag&) = delete;
    XMLTag& operator=(const XMLTag&) = delete;

    XMLTag* GetParent() const { return m_parent; }
    const String& GetName() const { return m_name; }
    void SetName(String name) { m_name = name; }
    const String& GetValue() const { return m_value; }
    void SetValue(String value) { m_value = value; }
    const String& GetComment() const { return m_comment; }
    void SetComment(String comment) { m_comment = comment; }

    // Appends an attribute; an attribute of the same name may already be there.
    void AddAttr(String name, String value);
    unsigned long GetAttrCount() const { return m_attributes.Count(); }
    const String& GetAttrName(unsigned long index) const { return m_attributes[index].first; }
    const String& GetAttrValue(unsigned long index) const { return m_attributes[index].second; }
    // Changes the value of the attribute at `index`, keeping its name and position.
    void SetAttrValue(unsigned long index, String value) { m_attributes[index].second = value; }
    // Index of the first attribute with that name, or -1.
    long FindAttr(const String& name) const;

    // New children, appended and owned by this tag; the value is trimmed.
    XMLTag* NestTag(String name);
    XMLTag* NestTag(String name, String value);
    // With one attribute when `attrName` is not empty.
    XMLTag* NestTag(String name, String value, String attrName, String attrValue);
    // A new child inserted at `index` (the child count at most: then it is appended).
    XMLTag* NestTagBeforeIndex(String name, unsigned long index);
    // Moves the child at `from` to position `to` counted in the order before the move.
    void MoveNestedTag(unsigned long from, unsigned long to);

    unsigned long GetNestedCount() const { return m_children.Count(); }
    // The child at `index`, or null beyond the end.
    XMLTag* GetNestedTag(unsigned long index) const;
    // The first child with that name, value, or value of the attribute numbered
    // `attrIndex` (0-based); its index goes to `index` when that is not null.
    XMLTag* FindNestedTag(const String& name, unsigned long* index = nullptr) const;
    XMLTag* FindNestedTagOnValue(const String& value, unsigned long* index = nullptr) const;
    XMLTag* FindNestedTagOnAttrValue(const String& value, int attrIndex, unsigned long* index = nullptr) const;

    // A tag with a parent is unlinked from it and deleted. The root instead loses its
    // children and attributes and keeps its name and value.
    void Remove();

    // Reads this element from the line at `index` on; `index` ends at its last line.
    [[nodiscard]] ErrorInfo* RecursiveRead(const VArray<String, String>& lines, unsigned long& index);
    // Appends the element and its subtree, indented by `depth` tabs, one tag a line.
    void RecursiveWrite(String& out, unsigned int depth) const;

private:
    // `sibling` is the element read before this one at the same level, or null: names
    // that repeat share its text instead of taking memory of their own.
    [[nodiscard]] ErrorInfo* ReadElement(
        const VArray<String, String>& lines, unsigned long& index, unsigned int depth, const XMLTag* sibling);
    // Reads the attributes in line[from, to).
    [[nodiscard]] ErrorInfo* ReadAttributes(const String& line, unsigned long from, unsigned long to);
    void AdoptChild(XMLTag* child, unsigned long index);

    XMLTag* m_parent;
    String m_name;
    String m_value;
    String m_comment;
    NonSortableVArray<pair<String, String>> m_attributes;
    SVArray<XMLTag*, XMLTag*> m_children;
};

// A document in the system's line-oriented XML dialect: one tag a line, tab
// indentation, the declaration line first. It holds production and job files,
// recording and mix descriptions and every server reply. The reader takes what the
// writer writes; it is not a general XML parser.
//
// Values and attribute values are written with '&', '<', '>', '"' and line breaks as
// character references, and read back to the same text, so anything a user types
// survives a write and a read.
class XML {
public:
    XML();
    explicit XML(String rootName);
    virtual ~XML();

    XML(const XML&) = delete;
    XML& operator=(const XML&) = delete;

    XMLTag* GetRoot() const { return m_root; }

    // Each replaces the document with what it reads; after an error the root holds what
    // was read before it and the document should be discarded. ReadFile and Write are
    // defined by the storage library, which owns file access.
    [[nodiscard]] ErrorInfo* ReadFile(String path);
    [[nodiscard]] ErrorInfo* ReadText(String text);
    [[nodiscard]] ErrorInfo* ReadLines(VArray<String, String>& lines);
    // Replaces the file with the document, as UTF-8 without a byte-order mark.
    [[nodiscard]] ErrorInfo* Write(String path) const;

    // The document as the text Write puts in a file.
    String ToText() const;

    // The lines of `text` that ReadLines takes: comment lines are dropped.
    static VArray<String, String> SplitLines(const String& text);

private:
    XMLTag* m_root;
};

// Character references of the dialect: EscapeXMLText turns '&', '<', '>', '"', CR and
// LF into references; UnescapeXMLText turns those references back and leaves every
// other '&' as it is.
String EscapeXMLText(const String& text);
String UnescapeXMLText(const String& text);

} // namespace Orvex
