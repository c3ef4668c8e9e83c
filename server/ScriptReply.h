#pragma once

#include <cstddef>
#include <deque>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace CuemoraServer {

// One element of a reply: name, text value, attributes in order and nested elements.
// Children live in a deque so the reference AddChild returns stays valid while more are
// added. Values are UTF-8; escaping happens when the reply is written.
class ReplyElement {
public:
    ReplyElement(std::string name, std::string value);

    ReplyElement& AddAttribute(std::string name, std::string value);
    // Appends a nested element and returns it for its own attributes and children.
    ReplyElement& AddChild(std::string name, std::string value = {});

    const std::string& Name() const { return m_name; }
    const std::string& Value() const { return m_value; }
    const std::vector<std::pair<std::string, std::string>>& Attributes() const { return m_attributes; }
    const std::deque<ReplyElement>& Children() const { return m_children; }

private:
    std::string m_name;
    std::string m_value;
    std::vector<std::pair<std::string, std::string>> m_attributes;
    std::deque<ReplyElement> m_children;
};

// What a script answers: its own elements, then "Success" (0, or a failure code of 1 or
// above) and, for a failure with a message, "ErrorPrefix", the text the application shows.
// The script's elements come first because some callers read the document's first child.
// Built by one handler on its connection thread; a plain value, freely moved.
class ScriptReply {
public:
    static constexpr const char* kRootName = "Reply";

    static ScriptReply Ok();
    // `code` is 1 or above; an empty `errorPrefix` writes no "ErrorPrefix".
    static ScriptReply Failure(int code, std::string errorPrefix);

    // Appends one of the script's elements and returns it for attributes and children.
    ReplyElement& AddChild(std::string name, std::string value = {});

    int SuccessCode() const { return m_successCode; }
    bool Succeeded() const { return m_successCode <= 0; }
    const std::string& ErrorPrefix() const { return m_errorPrefix; }
    const std::deque<ReplyElement>& Children() const { return m_children; }

    // The document in the application's XML dialect, UTF-8 with CR LF line ends.
    std::string ToText() const;
    // The same, written straight to `out` without the whole text in memory (a download's
    // reply carries megabytes); its size in bytes, for the length sent ahead of it.
    void WriteTo(std::ostream& out) const;
    std::size_t TextSize() const;

private:
    ScriptReply(int successCode, std::string errorPrefix);
    template <typename Sink>
    void Write(Sink& sink) const;

    int m_successCode;
    std::string m_errorPrefix;
    std::deque<ReplyElement> m_children;
};

} // namespace CuemoraServer
