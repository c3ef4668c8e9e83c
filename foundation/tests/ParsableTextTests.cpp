/*
 * Tests ParsableText by building a parser over a wide string, turning on its separator options
 * from a bit mask, and pulling elements with GetNextElem until it returns false. A table of texts,
 * masks and expected elements drives the splitting test, and every run also checks that
 * CountElements agrees with the number of elements pulled. A second test moves the element cursor
 * with nonzero skip counts, forward and back.
 */
#include "foundation/ParsableText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Orvex::ParsableText;
using Orvex::String;

namespace {

// Bit flags, one per parser option, so a case can combine several with |. kWords is the empty
// mask: it leaves every option off, and the text splits on white space and line breaks only.
enum Mode : unsigned {
    kWords = 0,
    kLines = 1 << 0,
    kBackslash = 1 << 1,
    kSlash = 1 << 2,
    kQuotes = 1 << 3,
    kDot = 1 << 4,
    kComma = 1 << 5,
    kPunctuation = 1 << 6,
    kPlus = 1 << 7,
};

std::vector<std::wstring> Elements(const wchar_t* text, unsigned modes)
{
    ParsableText parser(text);
    // Each option is set from its own bit, and the masked value converts to bool. For example,
    // kQuotes | kComma gives 8 | 32 = 40, which turns on only quotesGroup and commaSeparates.
    parser.lineMode = modes & kLines;
    parser.backslashSeparates = modes & kBackslash;
    parser.slashSeparates = modes & kSlash;
    parser.quotesGroup = modes & kQuotes;
    parser.dotSeparates = modes & kDot;
    parser.commaSeparates = modes & kComma;
    parser.punctuationSeparates = modes & kPunctuation;
    parser.plusSeparates = modes & kPlus;
    std::vector<std::wstring> elements;
    String element;
    // A skip of 0 takes the very next element. The loop ends at the first false return, so nothing
    // after that is read.
    while (parser.GetNextElem(&element, 0))
        elements.emplace_back(element.c_str());
    // This check runs after the loop has reached the end, so CountElements must give the total
    // whatever the cursor position.
    EXPECT_EQ(parser.CountElements(), elements.size()) << text;
    return elements;
}

TEST(ParsableText, SplitsByItsModes)
{
    using V = std::vector<std::wstring>;
    const struct {
        const wchar_t* text;
        unsigned modes;
        V elements;
    } cases[] = {
        { L"one  two", kWords, { L"one", L"two" } },
        { L"\t lead and trail \t", kWords, { L"lead", L"and", L"trail" } },
        { L"", kWords, {} },
        { L"   ", kWords, {} },
        { L"a,b.c/d", kWords, { L"a,b.c/d" } },
        { L"line\nbreaks\r\nalways", kWords, { L"line", L"breaks", L"always" } },
        // Lines: empty lines are elements; CR LF is one break; no element after the last.
        { L"a\r\nb\n\nc", kLines, { L"a", L"b", L"", L"c" } },
        { L"a\r\n\r\nb\r\n", kLines, { L"a", L"", L"b" } },
        { L"a\r\rb", kLines, { L"a", L"", L"b" } },
        { L"\nfirst", kLines, { L"", L"first" } },
        { L"  spaced words  \nnext", kLines, { L"  spaced words  ", L"next" } },
        { L"a\n\n", kLines, { L"a", L"" } },
        // Quotes group white space; a pair of quotes is one empty element.
        { L"\"a b\" c", kQuotes, { L"a b", L"c" } },
        { L"\"\" x", kQuotes, { L"", L"x" } },
        { L"\"Yes\" \"Oui\"", kQuotes, { L"Yes", L"Oui" } },
        { L"\"Save changes\"\t\"Enregistrer\"", kQuotes, { L"Save changes", L"Enregistrer" } },
        // With a list separator set, white space is part of an element.
        { L"say \"a, b\"", kQuotes | kComma, { L"say ", L"a, b" } },
        // Path and list separators.
        { L"/usr/share/web", kSlash, { L"usr", L"share", L"web" } },
        { L"C:\\dir\\file.txt", kBackslash, { L"C:", L"dir", L"file.txt" } },
        { L"with space/b", kSlash, { L"with space", L"b" } },
        { L"name.tar.gz", kDot, { L"name", L"tar", L"gz" } },
        { L"a,,b, c", kComma, { L"a", L"b", L" c" } },
        { L"x+y+z", kPlus, { L"x", L"y", L"z" } },
        { L"x+y", kWords, { L"x+y" } },
        // Punctuation: every mark and white space separates.
        { L"Hello, world! Ready? Yes: go; now_then a.b/c\\d", kPunctuation,
            { L"Hello", L"world", L"Ready", L"Yes", L"go", L"now", L"then", L"a", L"b", L"c", L"d" } },
        { L"\"a, b\" c", kPunctuation | kQuotes, { L"a, b", L"c" } },
    };
    // The text is streamed into the failure message so that a failing row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(Elements(c.text, c.modes), c.elements) << c.text;
}

TEST(ParsableText, SkipsForwardAndBack)
{
    ParsableText parser(L"zero one two three");
    String element;
    // From the start, a skip of 1 drops "zero" and returns "one". The skip count is the number of
    // elements passed over before the one returned.
    ASSERT_TRUE(parser.GetNextElem(&element, 1));
    EXPECT_EQ(element, L"one");
    // A skip of -1 steps back over the element just read, so the next read returns it again.
    ASSERT_TRUE(parser.GetNextElem(&element, -1)); // The same element again.
    EXPECT_EQ(element, L"one");
    // This skip drops "two" and yields "three".
    ASSERT_TRUE(parser.GetNextElem(&element, 1));
    EXPECT_EQ(element, L"three");
    // At the end, a false return leaves the output string holding the last element read.
    EXPECT_FALSE(parser.GetNextElem(&element, 0));
    EXPECT_EQ(element, L"three");
    // A skip past the end also fails; it does not wrap around.
    EXPECT_FALSE(parser.GetNextElem(&element, 5));
}

} // namespace
