#include "server/ScriptReply.h"

#include "foundation/String.h"
#include "foundation/XML.h"

#include <cassert>

namespace CuemoraServer {

namespace {

    // Characters the written element may take: escaping can grow a value, and the
    // estimate only sets the buffer's growth step, so a rough upper bound will do.
    unsigned long EstimatedLength(const ReplyElement& element)
    {
        unsigned long length = 2 * element.Name().size() + element.Value().size() + 16;
        for (const auto& [name, value] : element.Attributes())
            length += name.size() + value.size() + 4;
        for (const ReplyElement& child : element.Children())
            length += EstimatedLength(child);
        return length;
    }

    void Nest(Orvex::XMLTag& parent, const ReplyElement& element)
    {
        Orvex::XMLTag* tag = parent.NestTag(Orvex::FromUTF8(element.Name()), Orvex::FromUTF8(element.Value()));
        for (const auto& [name, value] : element.Attributes())
            tag->AddAttr(Orvex::FromUTF8(name), Orvex::FromUTF8(value));
        for (const ReplyElement& child : element.Children())
            Nest(*tag, child);
    }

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

std::string ScriptReply::ToText() const
{
    Orvex::XML document(Orvex::FromUTF8(kRootName));
    Orvex::XMLTag& root = *document.GetRoot();
    unsigned long estimate = 256 + m_errorPrefix.size();
    for (const ReplyElement& child : m_children) {
        Nest(root, child);
        estimate += EstimatedLength(child);
    }
    root.NestTag(L"Success", Orvex::String() << m_successCode);
    if (!m_errorPrefix.empty())
        root.NestTag(L"ErrorPrefix", Orvex::FromUTF8(m_errorPrefix));

    // A download reply carries megabytes of Base64 in one element; growing the text in
    // one step keeps writing it linear.
    Orvex::String text;
    text.SetBufferIncrementSize(estimate);
    root.RecursiveWrite(text, 0);
    return Orvex::ToUTF8(text);
}

} // namespace CuemoraServer
