/*
 * Tests LineParsableFile::NextLine, which returns the 1-based number of the line it reaches, or 0
 * when there is none. Its skip argument moves from the current line to current + 1 + skip. A step
 * that finds no line leaves the position where it was. CR LF, LF and a lone CR each end one line,
 * a final break adds no empty line, and a file with a UTF-16 mark is decoded as UTF-16.
 */
#include "storage/LineParsableFile.h"
#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

namespace Orvex::Testing {
namespace {

    // A call made with skip is expected to return number. line is the expected text, or nullptr
    // when the text isn't checked.
    struct Step {
        int skip;
        int number;
        const wchar_t* line;
    };

    class LineParsableFileTest : public ::testing::Test {
    protected:
        TestFolder m_folder;
    };

} // namespace

TEST_F(LineParsableFileTest, StepsThroughLines)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "CR LF, LF and an empty line", "a\r\nb\n\nc",
            { { 0, 1, L"a" }, { 0, 2, L"b" }, { 0, 3, L"" }, { 0, 4, L"c" }, { 0, 0, nullptr }, { 0, 0, nullptr } } },
        { "CR alone, trailing break", "a\rb\r\rc\n",
            { { 0, 1, L"a" }, { 0, 2, L"b" }, { 0, 3, L"" }, { 0, 4, L"c" }, { 0, 0, nullptr } } },
        { "leading empty lines", "\n\r\nx", { { 0, 1, L"" }, { 0, 2, L"" }, { 0, 3, L"x" }, { 0, 0, nullptr } } },
        { "skip forward and repeat", "1\n2\n3\n4\n5",
            { { 1, 2, L"2" }, { -1, 2, L"2" }, { 0, 3, L"3" }, { 1, 5, L"5" }, { 0, 0, nullptr }, { -1, 5, L"5" } } },
        { "back, then forward past the cached lines", "1\n2\n3\n4\n5\n6\n7\n8\n9",
            { { 2, 3, L"3" }, { -3, 1, L"1" }, { 3, 5, L"5" }, { -2, 4, L"4" }, { 0, 5, L"5" }, { 0, 6, L"6" } } },
        { "skip beyond the end", "1\n2", { { 5, 0, nullptr }, { 0, 1, L"1" } } },
        { "repeat before the first line", "1\n2", { { -1, 0, nullptr }, { 0, 1, L"1" } } },
        { "UTF-16 text",
            std::string("\xFF\xFE"
                        "a\0\n\0b\0",
                8),
            { { 0, 1, L"a" }, { 0, 2, L"b" }, { 0, 0, nullptr } } },
    };
    for (const Case& c : cases) {
        // Each case rewrites the same file, and a new LineParsableFile reads it from the start.
        m_folder.Put("lines.txt", c.bytes);
        LineParsableFile file(m_folder("lines.txt"));
        ASSERT_EQ(TextOf(file.Open()), "") << c.what;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            String line = L"untouched";
            ErrorInfo* error = nullptr;
            // An error must never be reported, even for steps that return 0.
            EXPECT_EQ(file.NextLine(line, error, step.skip), step.number) << c.what << ", step " << i;
            EXPECT_EQ(error, nullptr);
            if (step.line) {
                EXPECT_EQ(line, step.line) << c.what << ", step " << i;
            }
        }
    }
}

// With 5000 lines the numbers have to stay consecutive past any lines it keeps in memory, and a
// long backward skip must still land exactly.
TEST_F(LineParsableFileTest, ManyLinesKeepTheirNumbers)
{
    std::string bytes;
    for (int i = 1; i <= 5000; ++i)
        bytes += "line " + std::to_string(i) + "\n";
    m_folder.Put("many.txt", bytes);
    LineParsableFile file(m_folder("many.txt"));
    ASSERT_EQ(TextOf(file.Open()), "");
    String line;
    ErrorInfo* error = nullptr;
    int number = 0;
    int last = 0;
    while ((number = file.NextLine(line, error, 0)) != 0) {
        ASSERT_EQ(number, last + 1);
        ASSERT_EQ(ToUTF8(line), "line " + std::to_string(number));
        last = number;
    }
    EXPECT_EQ(last, 5000);
    // From the last line, 5000, back by 2500 and on by one.
    EXPECT_EQ(file.NextLine(line, error, -2500), 2501);
    EXPECT_EQ(line, L"line 2501");
}

// Failures return 0 and pass their reason through the error argument.
TEST_F(LineParsableFileTest, ReadErrorsComeThroughTheErrorArgument)
{
    m_folder.Put("empty.txt", "");
    m_folder.Put("one.txt", "first\nsecond");
    String line;
    ErrorInfo* error = nullptr;

    LineParsableFile unopened(m_folder("one.txt"));
    EXPECT_EQ(unopened.NextLine(line, error, 0), 0);
    EXPECT_EQ(TextOf(error), "Can't read unopened file " + m_folder.Native("one.txt"));

    LineParsableFile empty(m_folder("empty.txt"));
    ASSERT_EQ(TextOf(empty.Open()), "");
    // An empty file yields no first line and reports an unexpected end.
    EXPECT_EQ(empty.NextLine(line, error, 0), 0);
    EXPECT_EQ(TextOf(error), "Unexpected end of file when reading from " + m_folder.Native("empty.txt"));

    // Opening again starts over, now with the file's current content.
    ASSERT_EQ(TextOf(unopened.Open()), "");
    EXPECT_EQ(unopened.NextLine(line, error, 1), 2);
    EXPECT_EQ(line, L"second");
    m_folder.Put("one.txt", "changed");
    ASSERT_EQ(TextOf(unopened.Open()), "");
    EXPECT_EQ(unopened.NextLine(line, error, 0), 1);
    EXPECT_EQ(line, L"changed");
}

} // namespace Orvex::Testing
