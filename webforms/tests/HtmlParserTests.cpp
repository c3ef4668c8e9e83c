#include "webforms/HtmlParser.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

using Orvex::HtmlParser;
using Orvex::String;

namespace {

std::wstring W(const String& s) { return std::wstring(s.c_str(), s.Len()); }

std::wstring PreFiltered(const std::wstring& html) { return W(HtmlParser(String(html.c_str())).Html()); }

std::wstring Reflowed(const std::wstring& html, int maxChars)
{
    return W(HtmlParser(String(html.c_str())).FormatForCharactersWidth(maxChars));
}

std::vector<std::wstring> SplitLines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    std::size_t pos = 0;
    for (std::size_t end = text.find(L"\r\n"); end != std::wstring::npos; end = text.find(L"\r\n", pos)) {
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    if (pos < text.size())
        lines.push_back(text.substr(pos));
    return lines;
}

std::wstring Joined(const std::vector<std::wstring>& words, wchar_t separator)
{
    std::wstring text;
    for (const std::wstring& word : words) {
        if (!text.empty())
            text += separator;
        text += word;
    }
    return text;
}

// A page whose formatable division holds one paragraph of `text`, indented by `indent`.
std::wstring FormatablePage(const std::wstring& text, const std::wstring& indent = L"  ")
{
    return L"<html>\r\n<body>\r\n<div id=\"formatable\">\r\n" + indent + L"<p>\r\n" + indent + text + L"\r\n" + indent
        + L"</p>\r\n</div>\r\n</body>\r\n</html>\r\n";
}

// The output lines between the paragraph's "<p>" and "</p>" lines, indentation and the
// trailing " <br />" taken off; a break-only line gives an empty string. Any line not
// laid out that way fails the test.
std::vector<std::wstring> ParagraphLines(const std::wstring& output, const std::wstring& indent = L"  ")
{
    const std::wstring kBreak = L" <br />";
    std::vector<std::wstring> text;
    const std::vector<std::wstring> lines = SplitLines(output);
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != indent + L"<p>")
        ++i;
    EXPECT_LT(i, lines.size()) << "no paragraph in the output";
    for (++i; i < lines.size() && lines[i] != indent + L"</p>"; ++i) {
        const std::wstring& line = lines[i];
        const bool laidOut = line.size() >= indent.size() + kBreak.size() && line.compare(0, indent.size(), indent) == 0
            && line.compare(line.size() - kBreak.size(), kBreak.size(), kBreak) == 0;
        EXPECT_TRUE(laidOut) << "not a reflowed line: [" << line << "]";
        if (laidOut)
            text.push_back(line.substr(indent.size(), line.size() - indent.size() - kBreak.size()));
    }
    EXPECT_LT(i, lines.size()) << "the paragraph's closing line was lost";
    return text;
}

TEST(HtmlParser, PreFilterPutsEachTagOnALineOfItsOwn)
{
    const struct {
        const wchar_t* html;
        const wchar_t* filtered;
    } cases[] = {
        { L"<body>Intro<p>Text</p>Tail</body>\r\n", L"<body>Intro\r\n<p>\r\nText\r\n</p>\r\nTail</body>\r\n" },
        { L"  a <p class=\"x\">b\r\n", L"  a\r\n  <p class=\"x\">\r\n  b\r\n" },
        { L"\t<tr><td>Name</td><td>Age</td></tr>\r\n",
            L"\t<tr>\r\n\t<td>\r\n\tName\r\n\t</td>\r\n\t<td>\r\n\tAge\r\n\t</td>\r\n\t</tr>\r\n" },
        { L"x<div id=\"formatable\">y\r\n", L"x\r\n<div id=\"formatable\">\r\ny\r\n" },
        { L"  x<div class=\"box\">y</div>z\r\n", L"  x\r\n  <div class=\"box\">\r\n  y\r\n  </div>\r\n  z\r\n" },
        { L"<input name=\"a\"></form>after\r\n", L"<input name=\"a\">\r\n</form>\r\nafter\r\n" },
        { L"one<br/>two\r\n", L"one\r\n<br/>\r\ntwo\r\n" },
        { L"one<br />two\r\n", L"one\r\n<br />\r\ntwo\r\n" },
        // The space before a break goes with the break: it would only trail the line.
        { L"   one <br /> two\r\n", L"   one\r\n   <br />\r\n   two\r\n" },
        { L"one<BR>two\r\n", L"one\r\n<BR>\r\ntwo\r\n" },
        { L"<body><h1>Title</h1>Text <h6 class=\"t\">Small\r\n",
            L"<body>\r\n<h1>\r\nTitle</h1>Text\r\n<h6 class=\"t\">\r\nSmall\r\n" },
        { L"<!DOCTYPE html><html lang=\"en\"><head>\r\n", L"<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n" },
        // Case does not matter in tag names.
        { L"a<P>b</P>c\r\n", L"a\r\n<P>\r\nb\r\n</P>\r\nc\r\n" },
        // A '>' inside a quoted value is not the tag's end.
        { L"a<div title=\"x > y\">b\r\n", L"a\r\n<div title=\"x > y\">\r\nb\r\n" },
        // A tag over two lines: the text after it is split off where it ends.
        { L"a <p\r\n   class=\"x\">b\r\n", L"a\r\n<p\r\n   class=\"x\">\r\n   b\r\n" },
        // New lines end like the line they come from; a last line without one gets CR LF.
        { L"\t<p>a\nb", L"\t<p>\n\ta\nb" },
        { L"a<p>b", L"a\r\n<p>\r\nb" },
    };
    for (const auto& c : cases) {
        const std::wstring filtered = PreFiltered(c.html);
        EXPECT_EQ(filtered, c.filtered) << c.html;
        // Filtered text is left as it is.
        EXPECT_EQ(PreFiltered(filtered), filtered) << c.html;
        HtmlParser parser(String(c.html));
        parser.PreFilter();
        EXPECT_EQ(W(parser.Html()), c.filtered) << c.html;
    }
}

TEST(HtmlParser, PreFilterSplitsNothingButThoseTags)
{
    const wchar_t* const pages[] = {
        L"<pre>code</pre><param name=\"x\"><head><header><hr><table><tr><th>x</th></tr></table>\r\n",
        L"<span>a</span><h7>b</h7><h10>c</h10><tdx>d</tdx><html-x>e</html-x><p-x>f</p-x><br-x>\r\n",
        L"if a < b or 3<4 then\r\n",
        L"&lt;p&gt;escaped&lt;/p&gt; &amp; <b>bold</b>\r\n",
        L"<!-- <p>old</p> <br /> -->text\r\n",
        L"<script>var s = \"<p>\" + '</div>';</script>\n",
        L"<style>p:before { content: \"<br />\"; }</style>\r\n",
        L"<textarea name=\"t\">a<br/>b</textarea>\r\n",
        L"<title>Help <p> me</title>\r\n",
        L"<input value=\"<p>x</p>\" alt='<td>'>\r\n",
        // Already one tag a line, trailing white space included.
        L"  <p>   \r\n  text\r\n  </p>\r\n\t<br />\n",
        L"",
        L"no tags at all, no line break",
    };
    for (const wchar_t* page : pages)
        EXPECT_EQ(PreFiltered(page), page) << page;
}

TEST(HtmlParser, ReflowsASixtyCharacterPhraseAtTwentySevenIntoThreeEvenLines)
{
    const std::wstring text = L"Please fill in every field of this form before you send it.";
    // Each word counts with one space after it: the text and one more.
    ASSERT_EQ(text.size() + 1, 60u);

    const std::vector<std::wstring> lines = ParagraphLines(Reflowed(FormatablePage(text), 27));
    // Filled to 27 the lines would be 26, 23 and 8 long; aiming at 60 / 3 = 20 evens them out.
    const std::vector<std::wstring> expected
        = { L"Please fill in every", L"field of this form", L"before you send it.", L"" };
    EXPECT_EQ(lines, expected);
}

TEST(HtmlParser, ReflowKeepsEveryWordInOrderWithinTheWidth)
{
    std::mt19937 random(20240611);
    const auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const wchar_t* const breaks[] = { L"<br />", L"<br/>", L"<br>", L"<BR />" };
    const wchar_t* const markup[] = { L"&amp;", L"caf&eacute;", L"<b>bold</b>", L"&lt;script&gt;", L"(1.5)" };

    for (int round = 0; round < 400; ++round) {
        const int maxChars = 1 + below(60);
        std::wstring text;
        std::vector<std::wstring> expected;
        std::vector<std::wstring> phrase;
        const int tokenCount = below(80);
        for (int i = 0; i < tokenCount; ++i) {
            const int kind = below(20);
            if (kind == 0) {
                // A break ends the phrase: its words, then one break-only line.
                expected.insert(expected.end(), phrase.begin(), phrase.end());
                expected.push_back(L"|");
                phrase.clear();
                text += breaks[below(4)];
            } else {
                std::wstring word;
                if (kind == 1) {
                    word = markup[below(5)];
                } else {
                    const int length = kind == 2 ? 20 + below(40) : 1 + below(12);
                    for (int k = 0; k < length; ++k)
                        word += static_cast<wchar_t>(L'a' + below(26));
                    if (below(5) == 0)
                        word += L'.';
                }
                phrase.push_back(word);
                text += word;
            }
            const int gap = below(8);
            text += gap == 0 ? L"\r\n\t" : gap == 1 ? L"\r\n    " : gap == 2 ? L"  " : L" ";
        }
        if (!phrase.empty()) {
            expected.insert(expected.end(), phrase.begin(), phrase.end());
            expected.push_back(L"|");
        }
        // Never more than two break-only lines in a row.
        std::vector<std::wstring> capped;
        for (const std::wstring& token : expected) {
            const std::size_t n = capped.size();
            if (token == L"|" && n >= 2 && capped[n - 1] == L"|" && capped[n - 2] == L"|")
                continue;
            capped.push_back(token);
        }

        std::vector<std::wstring> produced;
        for (const std::wstring& line : ParagraphLines(Reflowed(FormatablePage(text), maxChars))) {
            if (line.empty()) {
                produced.push_back(L"|");
                continue;
            }
            const bool oneWord = line.find(L' ') == std::wstring::npos;
            EXPECT_TRUE(line.size() <= static_cast<std::size_t>(maxChars) || oneWord)
                << "[" << line << "] is over " << maxChars;
            EXPECT_EQ(line.find(L"  "), std::wstring::npos) << line;
            std::size_t pos = 0;
            for (std::size_t end = line.find(L' '); end != std::wstring::npos; end = line.find(L' ', pos)) {
                produced.push_back(line.substr(pos, end - pos));
                pos = end + 1;
            }
            produced.push_back(line.substr(pos));
        }
        EXPECT_EQ(Joined(produced, L' '), Joined(capped, L' ')) << "width " << maxChars << ", text: " << text;
        if (HasFailure())
            break;
    }
}

TEST(HtmlParser, LineBreaksEndPhrases)
{
    const struct {
        const wchar_t* text;
        std::vector<std::wstring> lines;
    } cases[] = {
        { L"First part here <br /> second part", { L"First part here", L"", L"second part", L"" } },
        { L"First part here<br/>second part", { L"First part here", L"", L"second part", L"" } },
        { L"First part here\r\n  <br>\r\n  second part", { L"First part here", L"", L"second part", L"" } },
        { L"First part here <BR\r\n  /> second part", { L"First part here", L"", L"second part", L"" } },
        // No words are drawn across a break, though they would fit beside each other.
        { L"a <br /> b <br /> c", { L"a", L"", L"b", L"", L"c", L"" } },
        // Two breaks in a row make one more break-only line, and no more than that.
        { L"a <br /> <br /> b", { L"a", L"", L"", L"b", L"" } },
        { L"a <br /><br /><br /><br /> b", { L"a", L"", L"", L"b", L"" } },
        { L"<br /> a <br />", { L"", L"a", L"" } },
        // A phrase longer than the width is laid out on its own lines.
        // A phrase longer than the width aims at 34 / 3 = 11 characters a line.
        { L"one two three four five six seven <br /> end",
            { L"one two", L"three four", L"five six", L"seven", L"", L"end", L"" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParagraphLines(Reflowed(FormatablePage(c.text), 16)), c.lines) << c.text;
}

TEST(HtmlParser, SentencesDoNotHangAcrossLineEnds)
{
    const struct {
        const wchar_t* text;
        int maxChars;
        std::vector<std::wstring> lines;
    } cases[] = {
        // Filled at 21 the first line would end "form. Then".
        { L"Read this form. Then sign and send it now.", 27,
            { L"Read this form.", L"Then sign and send it now.", L"" } },
        // Filled at 21 the lines would be "Fill in all of the", "form. Then send it", "now.".
        { L"Fill in all of the form. Then send it now.", 27,
            { L"Fill in all of the form.", L"Then send it now.", L"" } },
        // A word that is a sentence of its own may end a line.
        { L"It is done. Yes. Now go home and rest.", 20, { L"It is done. Yes.", L"Now go home", L"and rest.", L"" } },
        // Moving "Then" down would make the second line longer than the width.
        { L"Type your name. Then sign each page here", 20, { L"Type your name. Then", L"sign each page here", L"" } },
        // Filled at 7 the lines are "Go on", "to", "page."; once "page." has joined "to",
        // the next sweep evens out the lines again.
        { L"Go on to page.", 12, { L"Go on", L"to page.", L"" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParagraphLines(Reflowed(FormatablePage(c.text), c.maxChars)), c.lines) << c.text;
}

TEST(HtmlParser, AWordLongerThanTheWidthStandsAlone)
{
    const std::vector<std::wstring> expected = { L"a", L"abcdefghijklmnopqrstuvwxyzabcd", L"b", L"" };
    EXPECT_EQ(ParagraphLines(Reflowed(FormatablePage(L"a abcdefghijklmnopqrstuvwxyzabcd b"), 10)), expected);
}

TEST(HtmlParser, ReflowedLinesTakeTheParagraphsIndentation)
{
    const std::wstring page
        = L"<div id=\"formatable\">\r\n\t\t<p>\r\n  alpha beta\r\n\tgamma delta\r\n</p>\r\n</div>\r\n";
    const std::wstring expected = L"<div id=\"formatable\">\r\n\t\t<p>\r\n\t\talpha beta <br />\r\n"
                                  L"\t\tgamma delta <br />\r\n\t\t <br />\r\n</p>\r\n</div>\r\n";
    EXPECT_EQ(Reflowed(page, 12), expected);
}

TEST(HtmlParser, TextOutsideTheFormatableDivisionKeepsItsBytes)
{
    const std::wstring before = L"<!DOCTYPE html>\n"
                                L"<html>\r\n"
                                L"<head><title>Form &amp; <p> test</title>\r\n"
                                L"<script>var s = \"<p>\" + '</div>';</script>\r\n"
                                L"</head>\r\n"
                                L"<body>\r\n"
                                L"<p>\r\n"
                                L"Outside text that is far longer than the width and stays on one line.  \r\n"
                                L"</p>\r\n"
                                L"<div id=\"formatable\">\r\n";
    const std::wstring inside = L"<p>\r\nInside text long enough to be reflowed onto several lines.\r\n</p>\r\n";
    const std::wstring after = L"</div>\r\n"
                               L"<p>\n"
                               L"After text, also far longer than the width, left &lt;exactly&gt; as it was.\n"
                               L"</p>\n"
                               L"</body>\r\n"
                               L"</html>";
    const std::wstring page = before + inside + after;
    ASSERT_EQ(PreFiltered(page), page);

    const std::wstring output = Reflowed(page, 20);
    ASSERT_GT(output.size(), before.size() + after.size());
    EXPECT_EQ(output.substr(0, before.size()), before);
    EXPECT_EQ(output.substr(output.size() - after.size()), after);
    EXPECT_NE(output.substr(before.size(), output.size() - before.size() - after.size()), inside);

    // Without a formatable division the page is the pre-filtered page.
    const wchar_t* const unformatable[] = {
        L"<div>\r\n<p>\r\none two three four five six seven eight nine ten\r\n</p>\r\n</div>\r\n",
        L"<div id=\"other\">\r\n<p>\r\none two three four five six seven eight nine ten\r\n</p>\r\n</div>\r\n",
        L"<!-- <div id=\"formatable\"> -->\r\n<p>\r\none two three four five six seven eight nine ten\r\n</p>\r\n",
        L"</div>\r\n<p>\r\none two three four five six seven eight nine ten\r\n",
    };
    for (const wchar_t* html : unformatable)
        EXPECT_EQ(Reflowed(html, 10), PreFiltered(html)) << html;
}

TEST(HtmlParser, NestedDivisionsStayInsideTheFormatableOne)
{
    const std::wstring paragraph = L"<p>\r\nalpha beta gamma delta\r\n</p>\r\n";
    const std::wstring reflowed = L"<p>\r\nalpha beta <br />\r\ngamma delta <br />\r\n <br />\r\n</p>\r\n";
    const std::wstring page = L"<div id='formatable' class=\"form\">\r\n" + paragraph + L"<div class=\"box\">\r\n"
        + paragraph + L"<div>\r\n</div>\r\n</div>\r\n" + paragraph + L"</div>\r\n" + paragraph;
    const std::wstring expected = L"<div id='formatable' class=\"form\">\r\n" + reflowed + L"<div class=\"box\">\r\n"
        + reflowed + L"<div>\r\n</div>\r\n</div>\r\n" + reflowed + L"</div>\r\n" + paragraph;
    EXPECT_EQ(Reflowed(page, 12), expected);
}

TEST(HtmlParser, OnlyBareParagraphsAreReflowedUpToTheirEnd)
{
    const struct {
        const wchar_t* inside;
        const wchar_t* reflowed;
    } cases[] = {
        // A paragraph with attributes keeps its own layout.
        { L"<p class=\"code\">\r\nalpha beta gamma delta\r\n</p>\r\n",
            L"<p class=\"code\">\r\nalpha beta gamma delta\r\n</p>\r\n" },
        // A span ends the text; what follows up to "</p>" is copied.
        { L"<p>\r\nalpha beta gamma delta\r\n<span>one two three four five</span>\r\n</p>\r\n",
            L"<p>\r\nalpha beta <br />\r\ngamma delta <br />\r\n <br />\r\n<span>one two three four five</span>\r\n"
            L"</p>\r\n" },
        // Without "</p>" the text ends at the division's end, which still closes it.
        { L"<p>\r\nalpha beta gamma delta\r\n</div>\r\n<p>\r\nalpha beta gamma delta\r\n</p>\r\n",
            L"<p>\r\nalpha beta <br />\r\ngamma delta <br />\r\n <br />\r\n</div>\r\n<p>\r\nalpha beta gamma "
            L"delta\r\n</p>\r\n" },
        // An empty paragraph stays empty.
        { L"<p>\r\n</p>\r\n", L"<p>\r\n</p>\r\n" },
    };
    for (const auto& c : cases) {
        const std::wstring open = L"<div id=\"formatable\">\r\n";
        EXPECT_EQ(Reflowed(open + c.inside, 12), open + c.reflowed) << c.inside;
    }
}

TEST(HtmlParser, EntitiesAndMarkupInWordsComeOutUnchanged)
{
    const std::wstring text = L"Type &lt;script&gt; or &amp;nbsp; in <b>caf&eacute;</b> &#x41; &quot;here&quot;";
    const std::vector<std::wstring> lines = ParagraphLines(Reflowed(FormatablePage(text), 14));
    std::wstring joined;
    for (const std::wstring& line : lines) {
        if (!line.empty())
            joined += (joined.empty() ? L"" : L" ") + line;
    }
    EXPECT_EQ(joined, text);
    EXPECT_GT(lines.size(), 2u);
}

} // namespace
