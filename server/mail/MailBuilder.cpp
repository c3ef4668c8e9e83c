/*
 * Builds the two bodies of an OutgoingMail from a subject and paragraphs. Each paragraph is cut
 * into lines at a line feed, a CR, a CRLF or a break tag, and each line is trimmed. The lines then
 * go escaped into an HTML page, one <p> per paragraph with <br /> between lines, and unchanged
 * into plain text, with CRLF between lines and a blank line after each paragraph.
 */
#include "server/mail/MailBuilder.h"

#include "server/text/Text.h"

#include <array>

namespace CuemoraServer {

namespace {

    // Both parts end lines with CRLF: SMTP requires it, and the outbox files are the
    // same messages.
    constexpr std::string_view kLineEnd = "\r\n";

    // StartsWithNoCase lowers only the text, so these tags must stay lowercase; none is a prefix
    // of another, so their order does not matter.
    constexpr std::array<std::string_view, 3> kBreakTags { "<br>", "<br/>", "<br />" };

    bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix)
    {
        // Callers pass `at` below text.size(), so the subtraction cannot wrap.
        if (text.size() - at < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = text[at + i];
            // Only ASCII capitals are folded, so "<BR />" matches "<br />".
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    }

    // The length of the line break at `at`, or 0.
    std::size_t BreakAt(std::string_view text, std::size_t at)
    {
        if (text[at] == '\n')
            return 1;
        if (text[at] == '\r')
            return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
        for (std::string_view tag : kBreakTags)
            if (StartsWithNoCase(text, at, tag))
                return tag.size();
        return 0;
    }

    std::vector<std::string_view> SplitLines(std::string_view paragraph)
    {
        std::vector<std::string_view> lines;
        std::size_t start = 0;
        for (std::size_t at = 0; at < paragraph.size();) {
            // For example, "a<br>b\n" gives the lines "a", "b" and "" (the trailing break leaves
            // an empty last line).
            if (const std::size_t length = BreakAt(paragraph, at)) {
                lines.push_back(paragraph.substr(start, at - start));
                at += length;
                start = at;
            } else {
                ++at;
            }
        }
        // The last piece is always added, so an empty paragraph still gives one empty line and
        // becomes "<p></p>".
        lines.push_back(paragraph.substr(start));
        return lines;
    }

} // namespace

std::string EscapeHtml(std::string_view text)
{
    std::string escaped;
    // Adds an eighth as room for the longer character references.
    escaped.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

OutgoingMail BuildMail(std::string_view subject, const std::vector<std::string>& paragraphs)
{
    OutgoingMail mail;
    mail.subject = subject;

    std::string html;
    html += "<!DOCTYPE html>";
    html += kLineEnd;
    html += "<html><head><meta charset=\"utf-8\"><title>";
    html += EscapeHtml(subject);
    html += "</title></head>";
    html += kLineEnd;
    html += "<body style=\"font-family: sans-serif;\">";
    html += kLineEnd;

    std::string plain;
    for (const std::string& paragraph : paragraphs) {
        const std::vector<std::string_view> lines = SplitLines(paragraph);
        html += "<p>";
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Trimming after the split drops the spaces around a break tag; the plain part gets
            // the same trimmed text, unescaped.
            const std::string_view line = Trimmed(lines[i]);
            if (i > 0) {
                html += "<br />";
                html += kLineEnd;
                plain += kLineEnd;
            }
            html += EscapeHtml(line);
            plain += line;
        }
        html += "</p>";
        html += kLineEnd;
        // Every paragraph, the last included, ends with a blank line in the plain part.
        plain += kLineEnd;
        plain += kLineEnd;
    }
    html += "</body></html>";
    html += kLineEnd;

    mail.htmlBody = std::move(html);
    mail.plainBody = std::move(plain);
    return mail;
}

} // namespace CuemoraServer
