#include "webforms/HtmlParser.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Orvex {

namespace {

    constexpr std::wstring_view kLineEnd = L"\r\n";
    constexpr std::wstring_view kBreak = L" <br />";
    // More break-only lines in a row than this would open a gap wider than a paragraph's.
    constexpr int kMaxBreakOnlyLines = 2;

    // The tags that shape the lines of a page. Span only ends the text of a paragraph;
    // all the others are put on lines of their own.
    enum class TagKind : unsigned char {
        Paragraph,
        ParagraphEnd,
        Division,
        DivisionEnd,
        TableCell,
        TableCellEnd,
        FormEnd,
        LineBreak,
        Heading,
        Html,
        Span,
    };

    struct Tag {
        std::size_t begin; // the '<'
        std::size_t end; // just past the '>', or the end of the page when it has none
        TagKind kind;
        bool bare; // an opening tag without attributes, such as "<p>"
        bool formatable; // a division with id="formatable"
    };

    bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f' || c == L'\v'; }

    bool IsAsciiAlpha(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

    bool IsAsciiAlnum(wchar_t c) { return IsAsciiAlpha(c) || (c >= L'0' && c <= L'9'); }

    wchar_t AsciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

    // Tag and attribute names are ASCII and case-insensitive.
    bool SameName(std::wstring_view a, std::wstring_view b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
            return AsciiLower(x) == AsciiLower(y);
        });
    }

    std::optional<TagKind> KindOf(std::wstring_view name, bool closing)
    {
        if (closing) {
            if (SameName(name, L"p"))
                return TagKind::ParagraphEnd;
            if (SameName(name, L"div"))
                return TagKind::DivisionEnd;
            if (SameName(name, L"td"))
                return TagKind::TableCellEnd;
            if (SameName(name, L"form"))
                return TagKind::FormEnd;
            return std::nullopt;
        }
        if (SameName(name, L"p"))
            return TagKind::Paragraph;
        if (SameName(name, L"div"))
            return TagKind::Division;
        if (SameName(name, L"td"))
            return TagKind::TableCell;
        if (SameName(name, L"br"))
            return TagKind::LineBreak;
        if (SameName(name, L"html"))
            return TagKind::Html;
        if (SameName(name, L"span"))
            return TagKind::Span;
        if (name.size() == 2 && AsciiLower(name[0]) == L'h' && name[1] >= L'1' && name[1] <= L'6')
            return TagKind::Heading;
        return std::nullopt;
    }

    // Their content is text, not markup: a "<p>" in a script's string must stay where it is.
    bool HoldsRawText(std::wstring_view name)
    {
        return SameName(name, L"script") || SameName(name, L"style") || SameName(name, L"textarea")
            || SameName(name, L"title");
    }

    // Just past the '>' that closes a tag whose attributes start at `pos`. A quote opens
    // a value only after '=', so an apostrophe in an unquoted value does not hide the '>'.
    std::size_t FindTagEnd(std::wstring_view html, std::size_t pos)
    {
        bool afterEquals = false;
        for (std::size_t i = pos; i < html.size(); ++i) {
            const wchar_t c = html[i];
            if (c == L'>')
                return i + 1;
            if (afterEquals && (c == L'"' || c == L'\'')) {
                const std::size_t close = html.find(c, i + 1);
                if (close == std::wstring_view::npos)
                    return html.size();
                i = close;
                afterEquals = false;
                continue;
            }
            if (!IsSpace(c))
                afterEquals = c == L'=';
        }
        return html.size();
    }

    // The '<' of the end tag of a raw text element, or the end of the page.
    std::size_t FindEndTag(std::wstring_view html, std::size_t pos, std::wstring_view name)
    {
        for (std::size_t i = html.find(L"</", pos); i != std::wstring_view::npos; i = html.find(L"</", i + 2)) {
            const std::size_t nameEnd = i + 2 + name.size();
            if (nameEnd <= html.size() && SameName(html.substr(i + 2, name.size()), name)
                && (nameEnd == html.size() || !IsAsciiAlnum(html[nameEnd])))
                return i;
        }
        return html.size();
    }

    bool HasNoAttributes(std::wstring_view html, std::size_t pos, std::size_t end)
    {
        if (end == pos || html[end - 1] != L'>')
            return false;
        return std::all_of(html.begin() + pos, html.begin() + end - 1, IsSpace);
    }

    bool HasFormatableId(std::wstring_view html, std::size_t pos, std::size_t end)
    {
        std::size_t i = pos;
        while (i < end) {
            const wchar_t c = html[i];
            if (c == L'>')
                break;
            if (IsSpace(c) || c == L'/') {
                ++i;
                continue;
            }
            const std::size_t nameBegin = i;
            while (i < end && !IsSpace(html[i]) && html[i] != L'=' && html[i] != L'>' && html[i] != L'/')
                ++i;
            const std::wstring_view name = html.substr(nameBegin, i - nameBegin);
            while (i < end && IsSpace(html[i]))
                ++i;
            std::wstring_view value;
            if (i < end && html[i] == L'=') {
                ++i;
                while (i < end && IsSpace(html[i]))
                    ++i;
                if (i < end && (html[i] == L'"' || html[i] == L'\'')) {
                    const wchar_t quote = html[i++];
                    const std::size_t valueBegin = i;
                    while (i < end && html[i] != quote)
                        ++i;
                    value = html.substr(valueBegin, i - valueBegin);
                    if (i < end)
                        ++i;
                } else {
                    const std::size_t valueBegin = i;
                    while (i < end && !IsSpace(html[i]) && html[i] != L'>')
                        ++i;
                    value = html.substr(valueBegin, i - valueBegin);
                }
            }
            if (SameName(name, L"id") && value == L"formatable")
                return true;
        }
        return false;
    }

    // The tags of `html` that shape its lines, in order. Comments and the content of
    // raw text elements are skipped, and a '<' not followed by a tag name is text.
    std::vector<Tag> FindTags(std::wstring_view html)
    {
        std::vector<Tag> tags;
        tags.reserve(html.size() / 64);
        const std::size_t n = html.size();
        std::size_t pos = 0;
        while (pos < n) {
            const std::size_t open = html.find(L'<', pos);
            if (open == std::wstring_view::npos)
                break;
            if (html.compare(open, 4, L"<!--") == 0) {
                const std::size_t close = html.find(L"-->", open + 4);
                pos = close == std::wstring_view::npos ? n : close + 3;
                continue;
            }
            std::size_t p = open + 1;
            const bool closing = p < n && html[p] == L'/';
            if (closing)
                ++p;
            const std::size_t nameBegin = p;
            while (p < n && IsAsciiAlnum(html[p]))
                ++p;
            // "<pre" and "<head" are other tags, and "<p-x" or "a <3" are not ours either.
            if (p == nameBegin || !IsAsciiAlpha(html[nameBegin])
                || (p < n && !IsSpace(html[p]) && html[p] != L'/' && html[p] != L'>')) {
                pos = open + 1;
                continue;
            }
            const std::wstring_view name = html.substr(nameBegin, p - nameBegin);
            const std::size_t end = FindTagEnd(html, p);
            if (const std::optional<TagKind> kind = KindOf(name, closing)) {
                tags.push_back({ open, end, *kind, !closing && HasNoAttributes(html, p, end),
                    *kind == TagKind::Division && HasFormatableId(html, p, end) });
            }
            pos = end;
            if (!closing && HoldsRawText(name))
                pos = FindEndTag(html, end, name);
        }
        return tags;
    }

    struct LineSpan {
        std::size_t begin;
        std::size_t end; // where the line break starts
        std::size_t next; // where the next line starts
    };

    // Lines end with "\r\n" or a lone "\n"; the last may have no line break.
    LineSpan LineAt(std::wstring_view html, std::size_t pos)
    {
        const std::size_t newline = html.find(L'\n', pos);
        if (newline == std::wstring_view::npos)
            return { pos, html.size(), html.size() };
        const std::size_t end = newline > pos && html[newline - 1] == L'\r' ? newline - 1 : newline;
        return { pos, end, newline + 1 };
    }

    std::wstring_view IndentOf(std::wstring_view html, const LineSpan& line)
    {
        std::size_t i = line.begin;
        while (i < line.end && (html[i] == L' ' || html[i] == L'\t'))
            ++i;
        return html.substr(line.begin, i - line.begin);
    }

    bool HasText(std::wstring_view html, std::size_t begin, std::size_t end)
    {
        return !std::all_of(html.begin() + begin, html.begin() + end, IsSpace);
    }

    bool EndsParagraphText(TagKind kind) { return kind != TagKind::LineBreak; }

    struct Word {
        std::size_t begin;
        std::size_t length;
    };

    using Line = std::vector<Word>;

    std::size_t LengthOf(const Line& line)
    {
        std::size_t length = line.empty() ? 0 : line.size() - 1;
        for (const Word& word : line)
            length += word.length;
        return length;
    }

    // Writes the reflowed text of paragraphs, line by line, to the end of `out`.
    class ParagraphWriter {
    public:
        ParagraphWriter(std::wstring_view html, std::size_t maxChars, std::wstring& out)
            : m_html(html)
            , m_maxChars(maxChars)
            , m_out(out)
        {
        }

        // The text between `begin` and `end`, whose line break tags are `breaks`.
        void Write(
            std::size_t begin, std::size_t end, const Tag* breaks, const Tag* breaksEnd, std::wstring_view indent)
        {
            m_indent = indent;
            m_breakOnlyLines = 0;
            std::vector<Word> phrase;
            std::size_t p = begin;
            for (;;) {
                while (p < end && IsSpace(m_html[p]))
                    ++p;
                if (p >= end)
                    break;
                if (breaks != breaksEnd && p >= breaks->begin) {
                    WritePhrase(phrase);
                    phrase.clear();
                    p = std::max(p, std::min(breaks->end, end));
                    ++breaks;
                    continue;
                }
                const std::size_t stop = breaks != breaksEnd ? std::min(end, breaks->begin) : end;
                std::size_t wordEnd = p;
                while (wordEnd < stop && !IsSpace(m_html[wordEnd]))
                    ++wordEnd;
                phrase.push_back({ p, wordEnd - p });
                p = wordEnd;
            }
            if (!phrase.empty())
                WritePhrase(phrase);
        }

    private:
        bool EndsSentence(const Word& word) const { return m_html[word.begin + word.length - 1] == L'.'; }

        bool Fits(const Line& line, const Word& word) const
        {
            return LengthOf(line) + (line.empty() ? 0 : 1) + word.length <= m_maxChars;
        }

        // Aims at lines of equal length: a phrase a little too long for one line then
        // gives two half lines rather than a full one and a stub.
        std::size_t TargetWidth(const std::vector<Word>& phrase) const
        {
            std::size_t total = 0;
            for (const Word& word : phrase)
                total += word.length + 1;
            if (total <= m_maxChars)
                return m_maxChars;
            const std::size_t lineCount = total / (m_maxChars + 1) + 1;
            return total / lineCount;
        }

        std::vector<Line> Fill(const std::vector<Word>& phrase, std::size_t width) const
        {
            std::vector<Line> lines(1);
            std::size_t running = 0;
            for (const Word& word : phrase) {
                if (!lines.back().empty() && running + word.length > width) {
                    lines.emplace_back();
                    running = 0;
                }
                lines.back().push_back(word);
                running += word.length + 1;
            }
            return lines;
        }

        // A sentence's first word left alone at the end of a line reads as part of the
        // sentence before; a word that is a sentence of its own may stay.
        void KeepSentenceStartDown(Line& upper, Line& lower) const
        {
            if (upper.size() < 2)
                return;
            const Word last = upper.back();
            if (!EndsSentence(upper[upper.size() - 2]) || EndsSentence(last) || !Fits(lower, last))
                return;
            lower.insert(lower.begin(), last);
            upper.pop_back();
        }

        // Likewise a sentence's last word alone at the start of a line.
        void KeepSentenceEndUp(Line& upper, Line& lower) const
        {
            if (upper.empty() || lower.empty())
                return;
            const Word first = lower.front();
            if (!EndsSentence(first) || EndsSentence(upper.back()) || !Fits(upper, first))
                return;
            upper.push_back(first);
            lower.erase(lower.begin());
        }

        bool CanMoveDown(const Line& upper, const Line& lower) const
        {
            const std::size_t n = upper.size();
            const Word& word = upper.back();
            if (EndsSentence(word) || !Fits(lower, word))
                return false;
            // The move must not leave a sentence's first word at the end of the upper line.
            return !(n >= 3 && EndsSentence(upper[n - 3]) && !EndsSentence(upper[n - 2]));
        }

        bool CanMoveUp(const Line& upper, const Line& lower) const
        {
            const Word& word = lower.front();
            if (EndsSentence(word) || !Fits(upper, word))
                return false;
            // Nor hang the word after a sentence, nor leave a sentence's last word alone below.
            return !EndsSentence(upper.back()) && !EndsSentence(lower[1]);
        }

        // Moves words from the longer line to the shorter one while the gap is at least
        // the word and its space, so the longer line never gets longer. Words go one way
        // only within a call, which would otherwise pass a word back and forth forever
        // when the gap is exactly that.
        void Balance(Line& upper, Line& lower) const
        {
            if (LengthOf(upper) > LengthOf(lower)) {
                while (upper.size() >= 2 && LengthOf(upper) >= LengthOf(lower) + upper.back().length + 1
                    && CanMoveDown(upper, lower)) {
                    lower.insert(lower.begin(), upper.back());
                    upper.pop_back();
                }
            } else {
                while (lower.size() >= 2 && LengthOf(lower) >= LengthOf(upper) + lower.front().length + 1
                    && CanMoveUp(upper, lower)) {
                    upper.push_back(lower.front());
                    lower.erase(lower.begin());
                }
            }
        }

        // A pair changes again when its lower line is paired with the next one, so a
        // second sweep evens out what the first left behind.
        void Tidy(std::vector<Line>& lines) const
        {
            for (int sweep = 0; sweep < 2; ++sweep) {
                for (std::size_t i = 0; i + 1 < lines.size();) {
                    KeepSentenceStartDown(lines[i], lines[i + 1]);
                    KeepSentenceEndUp(lines[i], lines[i + 1]);
                    if (lines[i + 1].empty()) {
                        // The pair is looked at again with the line that follows.
                        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                        continue;
                    }
                    Balance(lines[i], lines[i + 1]);
                    ++i;
                }
            }
        }

        void WritePhrase(const std::vector<Word>& phrase)
        {
            if (!phrase.empty()) {
                std::vector<Line> lines = Fill(phrase, TargetWidth(phrase));
                Tidy(lines);
                for (const Line& line : lines) {
                    m_out.append(m_indent);
                    for (std::size_t i = 0; i < line.size(); ++i) {
                        if (i > 0)
                            m_out.push_back(L' ');
                        m_out.append(m_html.substr(line[i].begin, line[i].length));
                    }
                    m_out.append(kBreak);
                    m_out.append(kLineEnd);
                }
                m_breakOnlyLines = 0;
            }
            if (m_breakOnlyLines < kMaxBreakOnlyLines) {
                m_out.append(m_indent);
                m_out.append(kBreak);
                m_out.append(kLineEnd);
                ++m_breakOnlyLines;
            }
        }

        std::wstring_view m_html;
        std::size_t m_maxChars;
        std::wstring& m_out;
        std::wstring_view m_indent;
        int m_breakOnlyLines = 0;
    };

} // namespace

HtmlParser::HtmlParser(String html)
    : m_html(std::move(html))
{
    PreFilter();
}

void HtmlParser::PreFilter()
{
    const std::wstring_view html(m_html.c_str(), m_html.Len());
    const std::vector<Tag> tags = FindTags(html);

    // A line is split before and after each tag, where there is text on both sides.
    std::vector<std::size_t> points;
    points.reserve(tags.size() * 2);
    for (const Tag& tag : tags) {
        if (tag.kind == TagKind::Span)
            continue;
        if (points.empty() || points.back() != tag.begin)
            points.push_back(tag.begin);
        points.push_back(tag.end);
    }

    std::wstring out;
    out.reserve(html.size() + html.size() / 8 + 64);
    bool changed = false;
    std::size_t next = 0;
    for (std::size_t pos = 0; pos < html.size();) {
        const LineSpan line = LineAt(html, pos);
        pos = line.next;
        while (next < points.size() && points[next] <= line.begin)
            ++next;
        const std::wstring_view indent = IndentOf(html, line);
        // New lines end like the line they come from, so a page written with "\n" stays so.
        const std::wstring_view lineEnd = line.next > line.end ? html.substr(line.end, line.next - line.end) : kLineEnd;
        std::size_t segment = line.begin;
        for (; next < points.size() && points[next] < line.end; ++next) {
            const std::size_t point = points[next];
            if (!HasText(html, segment, point))
                continue;
            if (!HasText(html, point, line.end))
                break;
            if (segment != line.begin)
                out.append(indent);
            std::size_t pieceEnd = point;
            while (pieceEnd > segment && IsSpace(html[pieceEnd - 1]))
                --pieceEnd;
            out.append(html.substr(segment, pieceEnd - segment));
            out.append(lineEnd);
            segment = point;
            while (segment < line.end && IsSpace(html[segment]))
                ++segment;
            changed = true;
        }
        if (segment != line.begin)
            out.append(indent);
        out.append(html.substr(segment, line.next - segment));
    }
    if (changed)
        m_html = String::FromRange(out.data(), out.size());
}

String HtmlParser::FormatForCharactersWidth(int maxChars) const
{
    const std::size_t width = maxChars < 1 ? 1 : static_cast<std::size_t>(maxChars);
    const std::wstring_view html(m_html.c_str(), m_html.Len());
    const std::vector<Tag> tags = FindTags(html);

    std::wstring out;
    out.reserve(html.size() + html.size() / 4 + 64);
    ParagraphWriter writer(html, width, out);
    // Divisions open inside the formatable one, itself included; 0 outside it.
    std::size_t depth = 0;
    std::size_t t = 0;
    for (std::size_t pos = 0; pos < html.size();) {
        const LineSpan line = LineAt(html, pos);
        bool opensParagraph = false;
        for (; t < tags.size() && tags[t].begin < line.next; ++t) {
            const Tag& tag = tags[t];
            if (depth == 0) {
                if (tag.kind == TagKind::Division && tag.formatable)
                    depth = 1;
            } else if (tag.kind == TagKind::Division) {
                ++depth;
            } else if (tag.kind == TagKind::DivisionEnd) {
                --depth;
            } else if (tag.kind == TagKind::Paragraph && tag.bare) {
                opensParagraph = true;
            }
        }
        out.append(html.substr(line.begin, line.next - line.begin));
        pos = line.next;
        if (!opensParagraph || depth == 0)
            continue;

        // The paragraph's text runs to its end tag, or to any other tag that shapes the
        // page, so a missing "</p>" cannot swallow the end of a division.
        const std::size_t textBegin = pos;
        const std::size_t firstBreak = t;
        while (pos < html.size()) {
            const LineSpan textLine = LineAt(html, pos);
            std::size_t u = t;
            while (u < tags.size() && tags[u].begin < textLine.next && !EndsParagraphText(tags[u].kind))
                ++u;
            if (u < tags.size() && tags[u].begin < textLine.next)
                break;
            t = u;
            pos = textLine.next;
        }
        writer.Write(textBegin, pos, tags.data() + firstBreak, tags.data() + t, IndentOf(html, line));
    }
    return String::FromRange(out.data(), out.size());
}

} // namespace Orvex
