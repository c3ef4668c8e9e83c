/*
 * Checks WriteableFile::WriteTextFile and ReadableFile::ReadTextFile for each BaseFile::BOM
 * encoding, down to the exact bytes. It also checks how decoding handles marks, truncation and
 * zero units. The helpers write through a replacing open and read back through a fresh reader.
 * FormatableTextFile is tested as a String that gathers text and writes it out on FlushFile or
 * Close, keeping the text when a write fails.
 */
#include "storage/FormatableTextFile.h"
#include "storage/ReadableFile.h"
#include "storage/WriteableFile.h"
#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace Orvex::Testing {
namespace {

    class TextFileTest : public ::testing::Test {
    protected:
        // Opens a replacing writer, writes the text, closes it, and returns the raw bytes now on
        // disc.
        std::string WriteText(const String& text, bool withTerminator, BaseFile::BOM bom)
        {
            WriteableFile file(m_folder("text"), nullptr);
            EXPECT_EQ(TextOf(file.Open(false)), "");
            EXPECT_EQ(TextOf(file.WriteTextFile(text, withTerminator, bom)), "");
            EXPECT_EQ(TextOf(file.Close()), "");
            return m_folder.Get("text");
        }

        // Stores bytes as the file, decodes it, and returns the error text, with "" meaning
        // success.
        std::string ReadText(const std::string& bytes, String& text)
        {
            m_folder.Put("text", bytes);
            ReadableFile file(m_folder("text"), nullptr);
            EXPECT_EQ(TextOf(file.Open()), "");
            return TextOf(file.ReadTextFile(text));
        }

        TestFolder m_folder;
    };

    // Lets a case list zero bytes and bytes above 0x7F as numbers. Each value is cast to char.
    std::string Bytes(std::initializer_list<int> values)
    {
        std::string bytes;
        for (int v : values)
            bytes.push_back(static_cast<char>(v));
        return bytes;
    }

} // namespace

// A terminator adds one zero unit of the encoding's width. UTF-8 gets no mark. UTF-16 gets FF FE
// or FE FF, and UTF-32 is written big-endian after 00 00 FE FF. An unknown BOM value, here 9,
// gives the UTF-32 bytes.
TEST_F(TextFileTest, WritesTheExactBytesOfEachEncoding)
{
    struct Case {
        const wchar_t* text;
        bool withTerminator;
        BaseFile::BOM bom;
        std::string expected;
    };
    const Case cases[] = {
        { L"ab", false, BaseFile::kUTF8, "ab" },
        { L"ab", true, BaseFile::kUTF8, Bytes({ 'a', 'b', 0 }) },
        { L"\u00e9", false, BaseFile::kUTF8, "\xC3\xA9" },
        { L"ab", true, BaseFile::kUTF16LittleEndian, Bytes({ 0xFF, 0xFE, 'a', 0, 'b', 0, 0, 0 }) },
        { L"ab", false, BaseFile::kUTF16BigEndian, Bytes({ 0xFE, 0xFF, 0, 'a', 0, 'b' }) },
        { L"\U0001F600", false, BaseFile::kUTF16LittleEndian, Bytes({ 0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE }) },
        { L"a", true, BaseFile::kUTF32, Bytes({ 0, 0, 0xFE, 0xFF, 0, 0, 0, 'a', 0, 0, 0, 0 }) },
        { L"a", false, static_cast<BaseFile::BOM>(9), Bytes({ 0, 0, 0xFE, 0xFF, 0, 0, 0, 'a' }) },
        { L"", false, BaseFile::kUTF8, "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(WriteText(c.text, c.withTerminator, c.bom), c.expected) << ToUTF8(c.text) << " bom " << c.bom;
}

TEST_F(TextFileTest, EveryEncodingReadsBackUnchanged)
{
    // The text mixes CR LF with 2-, 3- and 4-byte UTF-8 sequences, so the 4-byte one becomes a
    // surrogate pair in UTF-16.
    const String text = L"Line one\r\nsecond: \u00e9\u00df \u4e2d\u6587 \U0001F600 end";
    for (const BaseFile::BOM bom :
        { BaseFile::kUTF8, BaseFile::kUTF16LittleEndian, BaseFile::kUTF16BigEndian, BaseFile::kUTF32 }) {
        for (const bool withTerminator : { false, true }) {
            WriteText(text, withTerminator, bom);
            String read;
            EXPECT_EQ(ReadText(m_folder.Get("text"), read), "");
            EXPECT_EQ(read, text) << "bom " << bom << " terminator " << withTerminator;
        }
    }
}

// Every case reads within the buffer: the sanitizer builds would report a stray read.
TEST_F(TextFileTest, DecodesByTheMarkWithinTheBytesRead)
{
    // A UTF-8 mark is kept as U+FEFF, and no mark means UTF-8. A partial trailing character or
    // unit is dropped, a zero unit ends the text, a cut-off high surrogate is kept, and a UTF-32
    // value beyond Unicode becomes U+FFFD.
    struct Case {
        const char* what;
        std::string bytes;
        const wchar_t* expected;
    };
    const Case cases[] = {
        { "UTF-8 mark stays as U+FEFF",
            "\xEF\xBB\xBF"
            "ab",
            L"\ufeffab" },
        { "UTF-8 mark alone", "\xEF\xBB\xBF", L"\ufeff" },
        { "no mark is UTF-8", "x\xC3\xA9", L"x\u00e9" },
        { "one byte", "x", L"x" },
        { "UTF-8 cut inside a character", "a\xE2\x82", L"a" },
        { "zero byte ends the text", Bytes({ 'a', 0, 'b' }), L"a" },
        { "UTF-16 little-endian, odd byte count", Bytes({ 0xFF, 0xFE, 'a', 0, 'b' }), L"a" },
        { "UTF-16 big-endian", Bytes({ 0xFE, 0xFF, 0, 'a', 0x4E, 0x2D }), L"a\u4e2d" },
        { "UTF-16 mark alone", Bytes({ 0xFF, 0xFE }), L"" },
        { "UTF-16 zero unit ends the text", Bytes({ 0xFF, 0xFE, 'a', 0, 0, 0, 'b', 0 }), L"a" },
        { "UTF-16 high surrogate cut off", Bytes({ 0xFF, 0xFE, 'a', 0, 0x3D, 0xD8 }), L"a\xD83D" },
        { "UTF-32 with a partial unit", Bytes({ 0, 0, 0xFE, 0xFF, 0, 0, 0, 'a', 0, 0 }), L"a" },
        { "UTF-32 beyond Unicode", Bytes({ 0, 0, 0xFE, 0xFF, 0x7F, 0, 0, 0 }), L"\ufffd" },
    };
    for (const Case& c : cases) {
        String text = L"unchanged";
        EXPECT_EQ(ReadText(c.bytes, text), "") << c.what;
        EXPECT_EQ(text, c.expected) << c.what;
    }
}

TEST_F(TextFileTest, EmptyFileIsAnUnexpectedEnd)
{
    // The text starts as "kept" to show that a failed read leaves the output untouched.
    String text = L"kept";
    EXPECT_EQ(ReadText("", text), "Unexpected end of file when reading from " + m_folder.Native("text"));
    EXPECT_EQ(text, L"kept");
}

// Each case replaces "previous content", so an empty result shows that the file was rewritten even
// with nothing pending. Close writes any pending text with a terminator, and afterwards the buffer
// is empty.
TEST_F(TextFileTest, FormatableTextFileFlushAndClose)
{
    struct Case {
        const char* what;
        std::function<ErrorInfo*(FormatableTextFile&)> compose;
        std::string expected;
    };
    const Case cases[] = {
        { "closed with nothing pending", [](FormatableTextFile&) { return nullptr; }, "" },
        { "closed with text pending",
            [](FormatableTextFile& f) {
                f << L"x";
                return nullptr;
            },
            Bytes({ 'x', 0 }) },
        { "flushed without terminator",
            [](FormatableTextFile& f) {
                // The newline manipulator writes CR LF, and numbers are formatted as text.
                f << L"n=" << 42 << newline;
                return f.FlushFile(false, BaseFile::kUTF8);
            },
            "n=42\r\n" },
        { "flushed twice, then closed with more",
            [](FormatableTextFile& f) {
                f << L"ab";
                ErrorInfo* error = f.FlushFile(true, BaseFile::kUTF8);
                // The second flush has nothing pending and writes nothing, not even a terminator.
                // So the file gets "ab", a zero byte from the first flush, then "c" and a zero
                // byte from Close.
                error = SafeConcat(error, f.FlushFile(true, BaseFile::kUTF8));
                f << L"c";
                return error;
            },
            Bytes({ 'a', 'b', 0, 'c', 0 }) },
        { "flushed as UTF-16",
            [](FormatableTextFile& f) {
                f << L"a";
                return f.FlushFile(false, BaseFile::kUTF16LittleEndian);
            },
            Bytes({ 0xFF, 0xFE, 'a', 0 }) },
    };
    for (const Case& c : cases) {
        m_folder.Put("out.txt", "previous content");
        FormatableTextFile file(m_folder("out.txt"));
        EXPECT_EQ(file.BufferIncrement(), 60000u);
        ASSERT_EQ(TextOf(file.Open(false)), "") << c.what;
        EXPECT_EQ(TextOf(c.compose(file)), "") << c.what;
        EXPECT_EQ(TextOf(file.Close()), "") << c.what;
        EXPECT_TRUE(file.IsEmpty()) << c.what;
        EXPECT_EQ(m_folder.Get("out.txt"), c.expected) << c.what;
    }
}

// A failed flush keeps the pending text in the object, so it can be written again later.
TEST_F(TextFileTest, FormatableTextFileKeepsTextOnError)
{
    FormatableTextFile file(m_folder("never-opened.txt"));
    file << L"pending";
    EXPECT_EQ(TextOf(file.FlushFile(false, BaseFile::kUTF8)),
        "Can't write unopened file " + m_folder.Native("never-opened.txt"));
    EXPECT_EQ(static_cast<const String&>(file), L"pending");

    // A failing flush and the failing close are both reported.
    FormatableTextFile full(L"/dev/full");
    ASSERT_EQ(TextOf(full.Open(true)), "");
    full << L"text";
    // The flush of pending text during Close and the close itself both fail, and their messages
    // are joined with a space.
    EXPECT_EQ(TextOf(full.Close()), "Problem writing to file /dev/full Problem writing to file /dev/full");
    EXPECT_EQ(static_cast<const String&>(full), L"text");
}

} // namespace Orvex::Testing
