/*
 * Builds script replies as element trees and writes them as XML text through one templated writer.
 * ReplyElement and ScriptReply only collect names, values, attributes and children; Write walks
 * them. The same walk runs over a counting sink for TextSize, a string sink for ToText and a
 * stream sink for WriteTo. So the size counted matches the bytes written as long as the reply is
 * not changed between the calls.
 */
#include "server/ScriptReply.h"

#include <cassert>
#include <string_view>

namespace CuemoraServer {

namespace {

    // Written as the dialect's writer writes it (foundation/XML): a declaration line, one
    // element a line indented by tabs, a value with children on a line of its own, an empty
    // element closed in its start tag, these characters as references. The references are
    // ASCII, so escaping the UTF-8 bytes gives what escaping the characters gives.
    std::string_view Reference(char c)
    {
        // An empty result means the byte is written as it is. So CR and LF inside a value never
        // become line ends of the document.
        switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        case '\r':
            return "&#13;";
        case '\n':
            return "&#10;";
        default:
            return {};
        }
    }

    constexpr std::string_view kNewline = "\r\n";

    // Sink: anything with Put(std::string_view).
    template <typename Sink>
    void PutEscaped(Sink& sink, std::string_view text)
    {
        // Sends runs of plain bytes in one piece rather than one byte at a time: for "a<b" the
        // sink gets "a", then "&lt;", then "b". `plain` marks where the pending run starts.
        std::size_t plain = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::string_view reference = Reference(text[i]);
            if (reference.empty())
                continue;
            sink.Put(text.substr(plain, i - plain));
            sink.Put(reference);
            plain = i + 1;
        }
        // The tail after the last reference, or the whole text when nothing needed escaping; an
        // empty text puts one empty piece.
        sink.Put(text.substr(plain));
    }

    template <typename Sink>
    void PutIndent(Sink& sink, unsigned int depth)
    {
        for (unsigned int i = 0; i < depth; ++i)
            sink.Put("\t");
    }

    // Four shapes, each ending in CR LF. At depth 1, no value and no children gives "\t<Name />",
    // and a value alone gives "\t<Id>7</Id>". With children come the start tag, then any value
    // unindented on its own line, then each child one tab deeper, then the end tag at this depth.
    // Names go out as given; only values and attribute texts are escaped.
    template <typename Sink>
    void PutElement(Sink& sink, std::string_view name, std::string_view value,
        const std::vector<std::pair<std::string, std::string>>& attributes, const std::deque<ReplyElement>& children,
        unsigned int depth)
    {
        PutIndent(sink, depth);
        sink.Put("<");
        sink.Put(name);
        for (const auto& [attribute, text] : attributes) {
            sink.Put(" ");
            sink.Put(attribute);
            sink.Put("=\"");
            PutEscaped(sink, text);
            sink.Put("\"");
        }
        if (children.empty()) {
            if (value.empty()) {
                sink.Put(" />");
            } else {
                sink.Put(">");
                PutEscaped(sink, value);
                sink.Put("</");
                sink.Put(name);
                sink.Put(">");
            }
            sink.Put(kNewline);
            return;
        }
        sink.Put(">");
        sink.Put(kNewline);
        if (!value.empty()) {
            PutEscaped(sink, value);
            sink.Put(kNewline);
        }
        for (const ReplyElement& child : children)
            PutElement(sink, child.Name(), child.Value(), child.Attributes(), child.Children(), depth + 1);
        PutIndent(sink, depth);
        sink.Put("</");
        sink.Put(name);
        sink.Put(">");
        sink.Put(kNewline);
    }

    // Counts bytes only, so TextSize walks the tree without building any text.
    struct CountingSink {
        std::size_t size = 0;
        void Put(std::string_view text) { size += text.size(); }
    };

    struct StringSink {
        std::string& text;
        void Put(std::string_view part) { text.append(part); }
    };

    struct StreamSink {
        std::ostream& out;
        void Put(std::string_view text) { out.write(text.data(), static_cast<std::streamsize>(text.size())); }
    };

} // namespace

ReplyElement::ReplyElement(std::string name, std::string value)
    : m_name(std::move(name))
    , m_value(std::move(value))
{
}

ReplyElement& ReplyElement::AddAttribute(std::string name, std::string value)
{
    m_attributes.emplace_back(std::move(name), std::move(value));
    return *this;
}

ReplyElement& ReplyElement::AddChild(std::string name, std::string value)
{
    return m_children.emplace_back(std::move(name), std::move(value));
}

ScriptReply::ScriptReply(int successCode, std::string errorPrefix)
    : m_successCode(successCode)
    , m_errorPrefix(std::move(errorPrefix))
{
}

ScriptReply ScriptReply::Ok() { return ScriptReply(0, {}); }

ScriptReply ScriptReply::Failure(int code, std::string errorPrefix)
{
    assert(code >= 1);
    return ScriptReply(code, std::move(errorPrefix));
}

ReplyElement& ScriptReply::AddChild(std::string name, std::string value)
{
    return m_children.emplace_back(std::move(name), std::move(value));
}

template <typename Sink>
void ScriptReply::Write(Sink& sink) const
{
    sink.Put("<?xml version=\"1.0\"?>");
    sink.Put(kNewline);
    // An empty child list for the two outcome elements, which have none.
    const std::deque<ReplyElement> none;
    // Ok gives "0", so its reply ends in "\t<Success>0</Success>". Failure(3, "Bad") ends in
    // "\t<Success>3</Success>" and then "\t<ErrorPrefix>Bad</ErrorPrefix>".
    const std::string success = std::to_string(m_successCode);
    // The root's own children: the script's, then the outcome. Written in place, so that a
    // large value is never copied.
    PutIndent(sink, 0);
    sink.Put("<");
    sink.Put(kRootName);
    sink.Put(">");
    sink.Put(kNewline);
    for (const ReplyElement& child : m_children)
        PutElement(sink, child.Name(), child.Value(), child.Attributes(), child.Children(), 1);
    PutElement(sink, "Success", success, {}, none, 1);
    if (!m_errorPrefix.empty())
        PutElement(sink, "ErrorPrefix", m_errorPrefix, {}, none, 1);
    sink.Put("</");
    sink.Put(kRootName);
    sink.Put(">");
    sink.Put(kNewline);
}

std::string ScriptReply::ToText() const
{
    std::string text;
    // Write runs twice here: once to count, so the string is allocated once, then once to fill it.
    text.reserve(TextSize());
    StringSink sink { text };
    Write(sink);
    return text;
}

std::size_t ScriptReply::TextSize() const
{
    CountingSink sink;
    Write(sink);
    return sink.size;
}

void ScriptReply::WriteTo(std::ostream& out) const
{
    StreamSink sink { out };
    Write(sink);
}

} // namespace CuemoraServer
