/*
 * Reads and writes the line-oriented XML dialect. ReadText splits the text with SplitLines, which
 * drops comment lines; ReadLines drops empty lines, checks the declaration line and passes the
 * rest to the root's ReadElement. ReadElement reads one element per call and recurses for its
 * children, with every level moving one shared line index forward. RecursiveWrite does the
 * reverse: it writes the declaration for a parentless tag, then one tag a line indented by depth,
 * with text escaped through the same reference table the reader uses. Each tag deletes its
 * children in its destructor, so deleting a tag frees its whole subtree.
 */
#include "foundation/XML.h"

#include "foundation/ParsableText.h"

#include <algorithm>
#include <cwchar>
#include <utility>

namespace Orvex {

namespace {

    // Deeper documents are refused rather than read by ever deeper recursion: no file or
    // reply of the system comes near it.
    constexpr unsigned int kMaxDepth = 200;
    // Smallest growth step of a tag's child table while it is read; the step is raised as the list
    // grows.
    constexpr unsigned long kChildIncrement = 18;

    struct Reference {
        wchar_t character;
        const wchar_t* text;
    };
    // One table serves both directions. CR and LF become numeric references, so a value with line
    // breaks is still written on one line, which the line-based reader needs.
    constexpr Reference kReferences[] = {
        { L'&', L"&amp;" },
        { L'<', L"&lt;" },
        { L'>', L"&gt;" },
        { L'"', L"&quot;" },
        { L'\r', L"&#13;" },
        { L'\n', L"&#10;" },
    };

    // One tab per level: depth 2 gives two tabs.
    String Indent(unsigned int depth)
    {
        String indent;
        for (unsigned int i = 0; i < depth; ++i)
            indent << L'\t';
        return indent;
    }

    String EndTag(const String& name) { return String(L"</") + name + L">"; }

    // Only a line that starts with "<!--" after leading blanks is a comment. The comment
    // RecursiveWrite puts on its own line is therefore dropped before parsing, and reading never
    // fills m_comment.
    bool IsCommentLine(const String& line)
    {
        String trimmed = line;
        trimmed.TrimLeft();
        return trimmed.Find(L"<!--") == 0;
    }

} // namespace

// A first pass looks for any character that needs a reference; text without one is returned as it
// stands.
String EscapeXMLText(const String& text)
{
    bool plain = true;
    for (unsigned long i = 0; i < text.Len() && plain; ++i) {
        for (const Reference& r : kReferences)
            plain = plain && text[i] != r.character;
    }
    if (plain)
        return text;
    String escaped;
    escaped.SetBufferIncrementSize(text.Len() + String::kDefaultIncrement);
    for (unsigned long i = 0; i < text.Len(); ++i) {
        const wchar_t c = text[i];
        const wchar_t* reference = nullptr;
        for (const Reference& r : kReferences) {
            if (r.character == c)
                reference = r.text;
        }
        if (reference)
            escaped << reference;
        else
            escaped << c;
    }
    return escaped;
}

// Copies the text, replacing each known reference found at an '&'. For "a&lt;b" the match at i = 1
// has length 4, so i becomes 4 and then 5 ('b'), giving "a<b". An '&' that starts no known
// reference, as in "&x", is copied unchanged.
String UnescapeXMLText(const String& text)
{
    if (text.Find(L"&") < 0)
        return text;
    String plain;
    // The output is never longer than the input, so one buffer step is enough.
    plain.SetBufferIncrementSize(text.Len() + 1);
    for (unsigned long i = 0; i < text.Len(); ++i) {
        const wchar_t c = text[i];
        bool replaced = false;
        if (c == L'&') {
            for (const Reference& r : kReferences) {
                const std::size_t length = std::wcslen(r.text);
                if (std::wcsncmp(text.c_str() + i, r.text, length) == 0) {
                    plain << r.character;
                    // Minus one because the loop's ++i steps past the last character of the
                    // reference.
                    i += length - 1;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            plain << c;
    }
    return plain;
}

// XMLTag

XMLTag::XMLTag(XMLTag* parent)
    : m_parent(parent)
{
}

XMLTag::XMLTag(XMLTag* parent, String name)
    : m_parent(parent)
    , m_name(name)
{
}

XMLTag::~XMLTag()
{
    for (XMLTag* child : m_children)
        delete child;
}

void XMLTag::AddAttr(String name, String value) { m_attributes.Add(pair<String, String> { name, value }); }

long XMLTag::FindAttr(const String& name) const
{
    for (unsigned long i = 0; i < m_attributes.Count(); ++i) {
        if (m_attributes[i].first == name)
            return static_cast<long>(i);
    }
    return -1;
}

// Setting the parent is what lets Remove on the child find and unlink it later.
void XMLTag::AdoptChild(XMLTag* child, unsigned long index)
{
    child->m_parent = this;
    m_children.Insert(child, index);
}

XMLTag* XMLTag::NestTag(String name) { return NestTagBeforeIndex(name, m_children.Count()); }

XMLTag* XMLTag::NestTag(String name, String value)
{
    XMLTag* child = NestTag(name);
    // Leading and trailing blanks are lost here, unlike with SetValue.
    value.TrimAll();
    child->m_value = value;
    return child;
}

XMLTag* XMLTag::NestTag(String name, String value, String attrName, String attrValue)
{
    XMLTag* child = NestTag(name, value);
    if (!attrName.IsEmpty())
        child->AddAttr(attrName, attrValue);
    return child;
}

XMLTag* XMLTag::NestTagBeforeIndex(String name, unsigned long index)
{
    auto* child = new XMLTag(this, name);
    AdoptChild(child, std::min(index, m_children.Count()));
    return child;
}

// With children A B C D, from 0 and to 3: removing A leaves B C D, to drops to 2, and the insert
// gives B C A D. A `from` beyond the end does nothing; a `to` beyond the end appends.
void XMLTag::MoveNestedTag(unsigned long from, unsigned long to)
{
    if (from >= m_children.Count())
        return;
    // std::as_const selects the const operator[], so reading the pointer never gives the array a
    // private copy.
    XMLTag* child = std::as_const(m_children)[from];
    m_children.Remove(from);
    if (from < to)
        --to;
    m_children.Insert(child, std::min(to, m_children.Count()));
}

XMLTag* XMLTag::GetNestedTag(unsigned long index) const
{
    return index < m_children.Count() ? m_children[index] : nullptr;
}

namespace {

    // Linear scan that stops at the first match; `index` is written only when a match is found.
    template <typename Match>
    XMLTag* FindChild(const SVArray<XMLTag*, XMLTag*>& children, unsigned long* index, Match match)
    {
        for (unsigned long i = 0; i < children.Count(); ++i) {
            if (match(*children[i])) {
                if (index)
                    *index = i;
                return children[i];
            }
        }
        return nullptr;
    }

} // namespace

XMLTag* XMLTag::FindNestedTag(const String& name, unsigned long* index) const
{
    return FindChild(m_children, index, [&](const XMLTag& tag) { return tag.m_name == name; });
}

XMLTag* XMLTag::FindNestedTagOnValue(const String& value, unsigned long* index) const
{
    return FindChild(m_children, index, [&](const XMLTag& tag) { return tag.m_value == value; });
}

XMLTag* XMLTag::FindNestedTagOnAttrValue(const String& value, int attrIndex, unsigned long* index) const
{
    // An index outside a tag's attribute list just means that tag does not match.
    return FindChild(m_children, index, [&](const XMLTag& tag) {
        return attrIndex >= 0 && static_cast<unsigned long>(attrIndex) < tag.GetAttrCount()
            && tag.GetAttrValue(static_cast<unsigned long>(attrIndex)) == value;
    });
}

// After this call a child tag is deleted, so the caller must not use the pointer. The root keeps
// its name, value and comment.
void XMLTag::Remove()
{
    if (m_parent) {
        SVArray<XMLTag*, XMLTag*>& siblings = m_parent->m_children;
        for (unsigned long i = 0; i < siblings.Count(); ++i) {
            if (std::as_const(siblings)[i] == this) {
                siblings.Remove(i);
                break;
            }
        }
        delete this;
        return;
    }
    for (XMLTag* child : m_children)
        delete child;
    m_children.Truncate(0);
    m_attributes.Truncate(0);
}

ErrorInfo* XMLTag::RecursiveRead(const VArray<String, String>& lines, unsigned long& index)
{
    return ReadElement(lines, index, 0, nullptr);
}

// Characters before '=' build the name, then characters up to an opening ' or " are skipped, and
// the value runs to the same quote. For ` id="7" kind='x'` this adds ("id", "7") and ("kind",
// "x"), with the left-trim removing the separating blank.
ErrorInfo* XMLTag::ReadAttributes(const String& line, unsigned long from, unsigned long to)
{
    String name;
    String value;
    bool afterEquals = false;
    wchar_t quote = 0;
    for (unsigned long i = from; i < to; ++i) {
        const wchar_t c = line[i];
        if (quote) {
            if (c == quote) {
                name.TrimLeft();
                AddAttr(name, UnescapeXMLText(value));
                name.SetEmpty();
                value.SetEmpty();
                afterEquals = false;
                quote = 0;
            } else {
                value << c;
            }
        } else if (c == L'/') {
            // Only outside quotes: a value such as a date or a path keeps its '/'.
            break;
        } else if (afterEquals) {
            if (c == L'"' || c == L'\'')
                quote = c;
        } else if (c == L'=') {
            afterEquals = true;
        } else {
            name << c;
        }
    }
    // An '=' with no closed quoted value after it, such as `a="1` or a trailing `a=`.
    if (afterEquals || quote)
        return MakeError(L"Badly formed XML attribute value");
    return nullptr;
}

namespace {

    // Whether line[from, from + name.Len()) is `name`.
    bool SameText(const String& line, unsigned long from, unsigned long length, const String& name)
    {
        // The lengths are compared first, so wmemcmp never reads past the end of `name`.
        return name.Len() == length && std::wmemcmp(line.c_str() + from, name.c_str(), length) == 0;
    }

} // namespace

ErrorInfo* XMLTag::ReadElement(
    const VArray<String, String>& lines, unsigned long& index, unsigned int depth, const XMLTag* sibling)
{
    if (depth > kMaxDepth)
        return MakeError(L"XML data nested too deeply");
    if (index >= lines.Count())
        return MakeError(L"Error in XML data");
    // White space around the tags changes none of the positions looked for, so the line
    // is searched as it stands.
    const String& line = lines[index];
    // g is the first '<', e the first "</" and f the first '>' on the line. When e equals g, the
    // line starts with an end tag.
    const long g = line.Find(L"<");
    const long e = line.Find(L"</");
    if (g < 0)
        return MakeError(L"Missing tag start in XML data");
    if (e == g)
        return MakeError(L"Badly placed tag end in XML data");
    const long f = line.Find(L">");
    if (f < 0 || f < g)
        return MakeError(L"Badly formed XML data");

    // The tag name runs from after '<' to the first space or tab before '>'.
    long nameEnd = g + 1;
    // For `<Take id="3">` the name stops at the space, and the attributes are read from the
    // character after it up to '>'.
    while (nameEnd < f && line[nameEnd] != L' ' && line[nameEnd] != L'\t')
        ++nameEnd;
    if (nameEnd == g + 1)
        return MakeError(L"Badly formed XML tag name");
    const auto nameStart = static_cast<unsigned long>(g) + 1;
    const auto nameLength = static_cast<unsigned long>(nameEnd - g - 1);
    if (sibling && SameText(line, nameStart, nameLength, sibling->m_name))
        m_name = sibling->m_name;
    else
        m_name = line.Mid(nameStart, nameLength);
    // Needed because the root is read again after Remove, which keeps its old value.
    m_value.SetEmpty();
    ORVEX_TRY(ReadAttributes(line, static_cast<unsigned long>(nameEnd) + 1, static_cast<unsigned long>(f)));

    // A "/>" anywhere on the line ends the element on this line, with no value or children.
    if (line.Find(L"/>") >= 0)
        return nullptr;

    const String endTag = EndTag(m_name);
    // For `<Name>Take 1</Name>`, f = 5 and e = 12, so the value is the 6 characters from index 6:
    // "Take 1".
    if (e >= 0) {
        if (line.Find(endTag, static_cast<unsigned long>(e)) != e)
            return MakeError(L"Badly formed end tag in XML data");
        m_value = UnescapeXMLText(line.Mid(static_cast<unsigned long>(f) + 1, static_cast<unsigned long>(e - f - 1)));
        return nullptr;
    }

    // The lines up to the end tag: at most one value line (written before the
    // children), then the children.
    bool valueRead = false;
    // Each pass moves `index` to the next line, and a child may move it further. The element ends
    // on the first line that holds its end tag, which leaves `index` there as RecursiveRead
    // promises.
    for (;;) {
        if (index + 1 >= lines.Count())
            return MakeError(L"Badly formed XML data");
        const String& next = lines[++index];
        if (next.Find(endTag) >= 0)
            return nullptr;
        // A line without '<' is the value. It is accepted once and only before any child, because
        // the writer puts it there.
        if (next.Find(L"<") < 0) {
            if (valueRead || !m_children.IsEmpty())
                return MakeError(L"Missing end tag for XML data");
            m_value = UnescapeXMLText(next);
            valueRead = true;
            continue;
        }
        auto* child = new XMLTag(this);
        // The previous child's name is offered to the new child so that repeated names can reuse
        // it.
        const XMLTag* previous = m_children.IsEmpty() ? nullptr : std::as_const(m_children)[m_children.Count() - 1];
        // The failed child was never added, so it is deleted here. Children read before it stay in
        // the tree.
        if (ErrorInfo* error = child->ReadElement(lines, index, depth + 1, previous)) {
            delete child;
            return error;
        }
        // The step grows with the list, so an element with many children reads in
        // linear time.
        if (m_children.Count() == m_children.Capacity())
            m_children.SetIncrement(std::max(kChildIncrement, m_children.Count()));
        // With the step set above, the capacity runs 18, 36, 72, 144 as children are added.
        m_children.Add(child);
    }
}

// The value line of an element with children is written without indent, because the reader takes
// that whole line as the value. Escaping keeps '<' and line breaks out of it, so the reader still
// sees a value line and not a tag.
void XMLTag::RecursiveWrite(String& out, unsigned int depth) const
{
    const String indent = Indent(depth);
    if (!m_parent)
        out << L"<?xml version=\"1.0\"?>" << newline;

    out << indent << L"<" << m_name;
    for (const auto& attribute : m_attributes)
        out << L" " << attribute.first << L"=\"" << EscapeXMLText(attribute.second) << L"\"";

    const auto writeComment = [&] {
        if (!m_comment.IsEmpty())
            out << indent << L"<!-- " << EscapeXMLText(m_comment) << L" -->" << newline;
    };
    if (m_children.IsEmpty()) {
        if (m_value.IsEmpty()) {
            out << L" />" << newline;
            return;
        }
        out << L">" << EscapeXMLText(m_value) << EndTag(m_name) << newline;
        writeComment();
        return;
    }
    out << L">" << newline;
    writeComment();
    if (!m_value.IsEmpty())
        out << EscapeXMLText(m_value) << newline;
    for (const XMLTag* child : m_children)
        child->RecursiveWrite(out, depth + 1);
    out << indent << EndTag(m_name) << newline;
}

// XML

XML::XML()
    : m_root(new XMLTag(nullptr))
{
}

XML::XML(String rootName)
    : m_root(new XMLTag(nullptr, rootName))
{
}

XML::~XML() { delete m_root; }

VArray<String, String> XML::SplitLines(const String& text)
{
    ParsableText parser(text);
    parser.lineMode = true;
    VArray<String, String> lines;
    // Roughly one line per 40 characters, and at least 100: a text of 80000 characters gets a step
    // of 2000.
    lines.SetIncrement(std::max<unsigned long>(100, text.Len() / 40));
    String line;
    while (parser.GetNextElem(&line, 0)) {
        if (!IsCommentLine(line))
            lines.Add(line);
    }
    return lines;
}

ErrorInfo* XML::ReadText(String text)
{
    VArray<String, String> lines = SplitLines(text);
    return ReadLines(lines);
}

ErrorInfo* XML::ReadLines(VArray<String, String>& lines)
{
    // The root is cleared first, so after an error it holds only what was read before the error.
    m_root->Remove();
    try {
        const VArray<String, String>& given = lines;
        // Trailing empty lines are counted off, and empty lines inside the text are skipped below.
        // The caller's array is then replaced with the lines that were kept.
        unsigned long last = given.Count();
        while (last > 0 && given[last - 1].IsEmpty())
            --last;
        if (last == 0)
            return MakeError(L"Empty XML data");
        VArray<String, String> kept;
        kept.SetIncrement(std::max<unsigned long>(100, last));
        for (unsigned long i = 0; i < last; ++i) {
            if (!given[i].IsEmpty())
                kept.Add(given[i]);
        }
        lines = kept;
        // Only the declaration line is left.
        if (kept.Count() == 1)
            return MakeError(L"Empty XML data");
        // kept now shares its record with `lines`, so the const operator[] avoids copying every
        // line.
        if (std::as_const(kept)[0].Find(L"xml version=\"1.0\"") < 0)
            return MakeError(L"Unrecognised XML version");
        // Reading starts after the declaration line.
        unsigned long index = 1;
        return m_root->RecursiveRead(kept, index);
    } catch (ErrorInfo* thrown) {
        delete thrown;
    } catch (...) {
    }
    return MakeError(L"Unknown exception reading xml");
}

String XML::ToText() const
{
    String out;
    // A large step keeps the buffer from growing many times while a big document is written.
    out.SetBufferIncrementSize(60000);
    if (m_root)
        m_root->RecursiveWrite(out, 0);
    else
        out << L"No top tag";
    return out;
}

} // namespace Orvex
