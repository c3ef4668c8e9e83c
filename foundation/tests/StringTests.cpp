/*
 * Tests Orvex::String, a wide-character string whose buffer grows in whole multiples of a
 * per-string increment and is shared between copies until one of them changes. The tests cover
 * capacity, sharing (including across threads), comparison, search, substrings, in-place edits,
 * stream-style appending with pending widths and zero fills, parsing numbers with >>, and UTF-8
 * conversion. Several tests compare the pointers given by the const wchar_t* conversion to tell
 * shared storage from separate storage.
 */
#include "foundation/String.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using Orvex::String;

namespace {

// W copies by the reported length, not up to the first zero, so a stray terminator inside the
// buffer shows up as a mismatch.
std::wstring W(const String& s) { return std::wstring(static_cast<const wchar_t*>(s), s.Len()); }

TEST(String, NewRecordsOwnWholeIncrements)
{
    const String empty;
    EXPECT_EQ(empty.Len(), 0u);
    EXPECT_TRUE(empty.IsEmpty());
    // A default String starts with room for 80 units.
    EXPECT_EQ(empty.Capacity(), 80u);
    EXPECT_EQ(static_cast<const wchar_t*>(empty)[0], L'\0');

    // Capacity is the smallest whole multiple of the increment that holds the length plus the
    // terminator. For example, 5 characters need 6 units, which is two increments of 3, so 6; 79
    // characters need 80, one increment of 80.
    const struct {
        unsigned long length;
        unsigned long increment;
        unsigned long capacity;
    } cases[] = {
        { 0, 80, 80 },
        { 79, 80, 80 },
        { 80, 80, 160 }, // 80 characters and the terminator do not fit in 80.
        { 5, 3, 6 },
        { 0, 1000, 1000 },
    };
    for (const auto& c : cases) {
        const std::wstring text(c.length, L'x');
        // The second constructor argument sets the increment, which the string keeps and
        // BufferIncrement reports.
        const String s(text.c_str(), c.increment);
        EXPECT_EQ(s.Len(), c.length);
        EXPECT_EQ(s.Capacity(), c.capacity) << c.length << " characters, increment " << c.increment;
        EXPECT_EQ(s.BufferIncrement(), c.increment);
    }
}

TEST(String, GrowsByWholeIncrementsNeverDoubling)
{
    String s;
    for (int i = 0; i < 79; ++i)
        s << L'a';
    EXPECT_EQ(s.Capacity(), 80u);
    // The 80th character needs 81 units with the terminator, so one more increment gives 160
    // instead of a doubling.
    s << L'a';
    EXPECT_EQ(s.Capacity(), 160u);
    s << std::wstring(200, L'b').c_str(); // 280 + 1 needs 4 increments.
    EXPECT_EQ(s.Len(), 280u);
    EXPECT_EQ(s.Capacity(), 320u);

    s.SetBufferIncrementSize(1000);
    // A new increment matters only when the buffer next grows. Here 281 characters plus the
    // terminator still fit in 320, so the capacity stays the same.
    s << L'c';
    EXPECT_EQ(s.Capacity(), 320u);
    // Now 321 characters need 322 units, which overflows 320. Growth adds one increment of 1000 to
    // the current capacity, giving 1320.
    s << std::wstring(40, L'd').c_str();
    EXPECT_EQ(s.Capacity(), 1320u);
}

TEST(String, CopiesShareUntilOneChanges)
{
    String a(L"shared text");
    String b = a;
    // Equal pointers show that the copy shares the buffer instead of holding its own.
    EXPECT_EQ(static_cast<const wchar_t*>(a), static_cast<const wchar_t*>(b));

    b << L" changed";
    EXPECT_EQ(a, L"shared text");
    EXPECT_EQ(b, L"shared text changed");
    // Appending to b gave it its own buffer, while a keeps the old one.
    EXPECT_NE(static_cast<const wchar_t*>(a), static_cast<const wchar_t*>(b));

    // Each changing operation un-shares first.
    const std::vector<void (*)(String&)> changes = {
        [](String& s) { s.Truncate(2); },
        [](String& s) { s.SetEmpty(); },
        [](String& s) { s.MakeLower(); },
        [](String& s) { s.TrimAll(); },
        [](String& s) { s.TrimLeft(); },
        [](String& s) { s += String(L"!"); },
        [](String& s) { s << 42; },
        [](String& s) { s << Orvex::newline; },
    };
    // Each change starts from a fresh pair, so every operation is applied to a buffer that is
    // still shared.
    for (const auto& change : changes) {
        const String original(L"  Mixed Case  ");
        String copy = original;
        change(copy);
        EXPECT_EQ(original, L"  Mixed Case  ");
    }

    // Pending number formats belong to the handle that set them.
    String first(L"n=");
    String second = first;
    second << Orvex::width(3) << Orvex::leadzero;
    // first is appended to after second set its format. If the format were stored with the shared
    // text, it would have padded first too.
    first << 7;
    second << 7;
    EXPECT_EQ(first, L"n=7");
    EXPECT_EQ(second, L"n=007");
}

TEST(String, AppendingItsOwnTextIsSafe)
{
    String s(L"abc");
    // The right-hand side is the string itself, so the append must still read correct source text
    // while it writes into the same string.
    s += s;
    EXPECT_EQ(s, L"abcabc");
    // 79 characters plus the terminator fill exactly 80 units. Appending the same text needs 159
    // units, which rounds up to 160.
    String big(std::wstring(79, L'z').c_str());
    big << static_cast<const wchar_t*>(big); // Forces growth while reading its own buffer.
    EXPECT_EQ(W(big), std::wstring(158, L'z'));
}

TEST(String, ComparesCodeUnitsCaseSensitively)
{
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        bool less;
        bool equal;
    } cases[] = {
        { L"abc", L"abd", true, false }, { L"ab", L"abc", true, false }, { L"B", L"a", true, false },
        { L"a", L"B", false, false }, { L"", L"", false, true }, { L"", L"a", true, false },
        { L"same", L"same", false, true }, { L"\u00e9", L"z", false, false }, // Above ASCII sorts after it.
        { L"z", L"\U0001F600", true, false }, // Beyond 16 bits, by value.
    };
    // Comparison is by code unit value: "B" sorts before "a", a prefix sorts before a longer text,
    // and a character outside 16 bits sorts after "z".
    for (const auto& c : cases) {
        EXPECT_EQ(String(c.a) < String(c.b), c.less) << c.a << " < " << c.b;
        EXPECT_EQ(String(c.a) == String(c.b), c.equal) << c.a << " == " << c.b;
        EXPECT_EQ(String(c.a) != String(c.b), !c.equal);
    }
}

TEST(String, FindsFirstAndLastOccurrences)
{
    const struct {
        const wchar_t* text;
        const wchar_t* what;
        unsigned long start;
        long first;
    } finds[] = {
        { L"hello", L"", 3, 3 },
        { L"hello", L"", 5, 5 },
        { L"hello", L"", 6, -1 },
        { L"hello", L"l", 0, 2 },
        { L"hello", L"l", 3, 3 },
        { L"hello", L"l", 4, -1 },
        { L"hello", L"lo", 0, 3 },
        { L"hello", L"hello!", 0, -1 },
        { L"aaa", L"aa", 1, 1 },
        { L"", L"x", 0, -1 },
    };
    // An empty pattern matches at the start position as long as that position is at most the
    // length. So start 5 on "hello" gives 5, and start 6 gives -1. Matches may overlap, as with
    // "aa" found at 1 in "aaa".
    for (const auto& f : finds)
        EXPECT_EQ(String(f.text).Find(f.what, f.start), f.first) << f.text << " / " << f.what << " from " << f.start;

    const struct {
        const wchar_t* text;
        const wchar_t* what;
        long last;
    } lasts[] = {
        { L"banana", L"a", 5 },
        { L"banana", L"ana", 3 },
        { L"xyz", L"a", -1 },
        { L"aaaa", L"aa", 2 },
        { L"abc", L"", 2 },
    };
    // FindLast returns the start of the last match and counts overlapping ones, so "aa" in "aaaa"
    // is at 2. An empty pattern gives the length minus one, which is 2 for "abc".
    for (const auto& l : lasts)
        EXPECT_EQ(String(l.text).FindLast(l.what), l.last) << l.text << " / " << l.what;
}

TEST(String, TakesSubstringsWithinTheText)
{
    const String s(L"abcdef");
    // Mid clamps the count to what is left after the start: from position 2 of 6 characters, at
    // most 4 remain.
    EXPECT_EQ(s.Mid(2, 100), L"cdef");
    EXPECT_EQ(s.Mid(2, 0), L"");
    EXPECT_EQ(s.Mid(1, 2), L"bc");
    EXPECT_EQ(s.Mid(4), L"ef");
    EXPECT_EQ(s.Left(3), L"abc");
    EXPECT_EQ(s.Left(10), L"abcdef");
    EXPECT_EQ(s.Right(2), L"ef");
    // Out-of-range requests never read outside the text.
    EXPECT_EQ(s.Mid(6, 3), L"");
    EXPECT_EQ(s.Mid(100), L"");
    EXPECT_EQ(s.Right(100), L"abcdef");
    // A substring reports the default increment of 80.
    EXPECT_EQ(s.Mid(1, 2).BufferIncrement(), 80u);
}

TEST(String, TruncatesTrimsAndLowersInPlace)
{
    String t(L"abcdef");
    // A length at or beyond the current one leaves the text unchanged.
    t.Truncate(10);
    EXPECT_EQ(t, L"abcdef");
    t.Truncate(3);
    EXPECT_EQ(t, L"abc");
    t.SetEmpty();
    EXPECT_TRUE(t.IsEmpty());

    const struct {
        const wchar_t* text;
        const wchar_t* trimAll;
        const wchar_t* trimLeft;
    } trims[] = {
        { L" \t\r\n text \v\f", L"text", L"text \v\f" },
        { L"   ", L"", L"" },
        { L"", L"", L"" },
        { L"inner  space", L"inner  space", L"inner  space" },
        // Letters beyond Latin-1 at the ends are part of the name, not white space.
        { L"\u0141ukasz \u4e2d", L"\u0141ukasz \u4e2d", L"\u0141ukasz \u4e2d" },
        { L"\u00a0x\u00a0", L"\u00a0x\u00a0", L"\u00a0x\u00a0" },
    };
    // White space here means space, tab, CR, LF, vertical tab and form feed. The no-break space
    // U+00A0 is kept.
    for (const auto& c : trims) {
        String all(c.text);
        all.TrimAll();
        EXPECT_EQ(all, c.trimAll) << c.text;
        String left(c.text);
        left.TrimLeft();
        EXPECT_EQ(left, c.trimLeft) << c.text;
    }

    String mixed(L"Hello \u00c9COLE \u0141\u00d3D\u0179 \u0394");
    EXPECT_EQ(mixed.AsLower(), L"hello \u00e9cole \u0142\u00f3d\u017a \u03b4");
    // AsLower returns a lowered copy and leaves mixed unchanged. MakeLower then changes mixed
    // itself and keeps its increment.
    mixed.MakeLower();
    EXPECT_EQ(mixed, L"hello \u00e9cole \u0142\u00f3d\u017a \u03b4");
    EXPECT_EQ(mixed.BufferIncrement(), 80u);
}

TEST(String, StreamsTextCharactersAndNumbers)
{
    String s;
    // Appending a zero character adds nothing, and Orvex::newline appends CR LF.
    s << L"a" << String(L"b") << L'c' << L'\0' << Orvex::newline;
    EXPECT_EQ(s, L"abc\r\n");

    String n;
    // The values sit at the edges of the 32- and 64-bit ranges, so no conversion may narrow or
    // wrap them.
    n << 0 << L' ' << -15 << L' ' << 4294967295u << L' ' << 18446744073709551615ul << L' ' << -9223372036854775807l;
    EXPECT_EQ(n, L"0 -15 4294967295 18446744073709551615 -9223372036854775807");
}

TEST(String, PadsNumbersToThePendingWidth)
{
    using Orvex::leadzero;
    using Orvex::width;
    const auto text = [](auto build) {
        String s;
        build(s);
        return W(s);
    };
    // width(3) applies only to the first 7, giving 007, and the second 7 prints plainly. One
    // number uses up a pending width.
    EXPECT_EQ(text([](String& s) { s << width(3) << leadzero << 7 << 7; }), L"0077");
    // A zero fill without a width stays pending for the next padded number.
    EXPECT_EQ(text([](String& s) { s << leadzero << 7 << width(3) << 7; }), L"7007");
    // A width the number fills is used up; the zero fill is not.
    EXPECT_EQ(text([](String& s) { s << width(3) << leadzero << 1234 << width(2) << 5; }), L"123405");
    EXPECT_EQ(text([](String& s) { s << width(4) << 42; }), L"  42");
    // The zero fill goes before the sign, so -5 padded to 4 gives 00-5.
    EXPECT_EQ(text([](String& s) { s << width(4) << leadzero << -5; }), L"00-5");
    EXPECT_EQ(
        text([](String& s) { s << width(2) << leadzero << 9u << L':' << width(2) << leadzero << 5ul; }), L"09:05");
    // Widths are not capped: width(100) gives 99 spaces before the digit.
    EXPECT_EQ(text([](String& s) { s << width(100) << 1; }), std::wstring(99, L' ') + L"1");
}

TEST(String, ParsesLeadingNumbers)
{
    const struct {
        const wchar_t* text;
        int integer;
        double real;
    } cases[] = {
        { L"42", 42, 42.0 },
        { L"  -17abc", -17, -17.0 },
        { L"+8", 8, 8.0 },
        { L"3.75 dB", 3, 3.75 },
        { L"-0.5", 0, -0.5 },
        { L"1e3", 1, 1000.0 },
        { L"", 0, 0.0 },
        { L"abc", 0, 0.0 },
        { L"- 5", 0, 0.0 },
        { L"99999999999", 2147483647, 99999999999.0 },
        { L"-99999999999", -2147483647 - 1, -99999999999.0 },
    };
    // Parsing skips leading white space, reads an optional sign and the digits, and ignores
    // whatever follows. With no digits, or a space between the sign and the digits, the result is
    // 0. Integers out of range clamp to the int limits, while the double keeps the value. Integer
    // parsing stops at a dot or an exponent.
    for (const auto& c : cases) {
        int integer = -1;
        // The targets are seeded with -1, so the rows without a number prove they are set to 0
        // rather than left alone.
        double real = -1.0;
        String(c.text) >> integer;
        String(c.text) >> real;
        EXPECT_EQ(integer, c.integer) << c.text;
        EXPECT_DOUBLE_EQ(real, c.real) << c.text;
    }
}

TEST(String, EncodesUTF8PlainAndEscaped)
{
    const struct {
        const wchar_t* text;
        bool escaped;
        std::string bytes;
    } cases[] = {
        { L"\u00e9", false, "\xC3\xA9" },
        { L"\u00e9", true, "=C3=A9" },
        { L"a=b", false, "a=b" },
        { L"a=b", true, "a==b" },
        { L"\u20ac1", false,
            "\xE2\x82\xAC"
            "1" },
        { L"\u20ac1", true, "=E2=82=AC1" },
        { L"\U0001F600", false, "\xF0\x9F\x98\x80" },
        { L"\U0001F600", true, "=F0=9F=98=80" },
        { L"", false, "" },
    };
    for (const auto& c : cases) {
        const String text(c.text);
        // With a null buffer, EncodeToUTF8 returns the size needed, including the terminator. The
        // escaped form writes each byte of a multibyte character as '=' followed by two uppercase
        // hex digits, and it doubles a literal '='.
        const unsigned long size = Orvex::EncodeToUTF8(text, nullptr, c.escaped);
        ASSERT_EQ(size, c.bytes.size() + 1) << c.bytes;
        // The buffer is filled with 0x7f, so the check on the last byte shows that the terminator
        // was really written.
        std::vector<char> out(size, '\x7f');
        EXPECT_EQ(Orvex::EncodeToUTF8(text, out.data(), c.escaped), size);
        EXPECT_EQ(std::string(out.data(), size - 1), c.bytes);
        EXPECT_EQ(out[size - 1], '\0');
    }
}

TEST(String, DecodesUTF8AndStopsAtInvalidOrCutSequences)
{
    const struct {
        const char* bytes;
        const wchar_t* text;
    } cases[] = {
        { "plain", L"plain" },
        { "\xC3\xA9t\xC3\xA9", L"\u00e9t\u00e9" },
        { "\xE2\x82\xAC", L"\u20ac" },
        { "\xF0\x9F\x98\x80!", L"\U0001F600!" },
        { "a\xFF"
          "b",
            L"a" },
        { "a\x80"
          "b",
            L"a" },
        { "a\xC1\x81", L"a" },
        // A sequence cut by the terminator ends the text without reading past it.
        { "ok\xE2\x82", L"ok" },
        { "ok\xF0", L"ok" },
        { "", L"" },
    };
    // Decoding stops at the first byte that cannot start or continue a valid sequence, such as a
    // stray continuation byte or an overlong lead, and keeps only the text before it.
    for (const auto& c : cases)
        EXPECT_EQ(Orvex::DecodeFromUTF8(c.bytes), c.text) << c.bytes;
    // A null pointer decodes to empty text.
    EXPECT_EQ(Orvex::DecodeFromUTF8(nullptr), L"");

    const String roundTrip(L"Caf\u00e9 \u4e2d\u6587 \U0001F3AD = \"<&>\"\r\n\t");
    // The round trip covers two-, three- and four-byte characters, plus quotes, markup characters
    // and control characters.
    EXPECT_EQ(Orvex::FromUTF8(Orvex::ToUTF8(roundTrip)), roundTrip);
}

TEST(String, CopiesAndChangesAcrossThreadsKeepEveryTextIntact)
{
    const String shared(L"shared between threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread copies the shared string twice and changes the second copy. The same buffer
        // is therefore shared and un-shared from four threads at once, while the original must
        // stay intact.
        threads.emplace_back([&shared, t] {
            for (int i = 0; i < 2000; ++i) {
                String copy = shared;
                String other = copy;
                other << t;
                EXPECT_EQ(copy, L"shared between threads");
                if (i % 500 == 0) {
                    // A one-digit thread number adds exactly one character.
                    EXPECT_EQ(other.Len(), shared.Len() + 1);
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(shared, L"shared between threads");
}

} // namespace
