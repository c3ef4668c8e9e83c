/*
 * Tests the text helpers: URL and percent decoding, e-mail address checks, the SQL character
 * check, the process-wide native strings table used for translation, a floating-point compare, and
 * the MD5 digests of Encrypter. Most tests are tables of inputs and expected wide strings,
 * compared through W. Translation tests install their table through ScopedNativeStrings, which
 * sets the global table on construction and sets it back to null on destruction, so later tests
 * start with no table. One test swaps tables from the main thread while reader threads translate.
 */
#include "foundation/TextUtilities.h"

#include "foundation/Encrypter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Orvex::ErrorInfo;
using Orvex::Map;
using Orvex::String;

namespace {

std::wstring W(const String& s) { return std::wstring(s.c_str(), s.Len()); }

// Makes a table the native strings table for one test.
class ScopedNativeStrings {
public:
    explicit ScopedNativeStrings(const Map<String, String>* table) { Orvex::SetNativeStrings(table); }
    ~ScopedNativeStrings() { Orvex::SetNativeStrings(nullptr); }
    // Copying is disabled so that only one object clears the table it installed.
    ScopedNativeStrings(const ScopedNativeStrings&) = delete;
    ScopedNativeStrings& operator=(const ScopedNativeStrings&) = delete;
};

TEST(UrlDecode, TurnsPlusIntoSpaceThenPercentDecodes)
{
    const struct {
        const wchar_t* text;
        const wchar_t* decoded;
    } cases[] = {
        { L"a+b%2Cc", L"a b,c" },
        { L"caf%C3%A9", L"caf\u00e9" },
        { L"100%", L"100%" },
        { L"plain", L"plain" },
        { L"", L"" },
        // A '+' that arrives encoded is a '+': spaces are made before decoding.
        { L"1%2B1+=+2", L"1+1 = 2" },
        { L"50%25+off", L"50% off" },
        { L"%e2%82%ac%F0%9F%98%80", L"\u20ac\U0001F600" },
    };
    // UrlDecode changes its argument in place. A trailing lone '%' stays as it is, and
    // percent-encoded bytes are read as UTF-8, so %C3%A9 becomes one character.
    for (const auto& c : cases) {
        String text = c.text;
        Orvex::UrlDecode(text);
        EXPECT_EQ(W(text), c.decoded) << c.text;
    }
}

TEST(HtmlDecode, DecodesEscapesAndLeavesTheRestAlone)
{
    const struct {
        const wchar_t* text;
        const wchar_t* decoded;
    } cases[] = {
        { L"a+b", L"a+b" },
        { L"%41%62c", L"Abc" },
        // Not an escape: too short at the end, no hex digits, a quote after the '%'.
        { L"%", L"%" },
        { L"%4", L"%4" },
        { L"x%4", L"x%4" },
        { L"%zz%41", L"%zzA" },
        { L"%\"%41", L"%\"A" },
        { L"%%41", L"%A" },
        // A zero character would cut the text short.
        { L"a%00b%41", L"a%00bA" },
        // Bytes that are not valid UTF-8 stay characters of the same value.
        { L"%e9", L"\u00e9" },
        { L"%C3", L"\u00c3" },
        { L"%C3%28", L"\u00c3(" },
        { L"%C0%AF", L"\u00c0\u00af" },
        { L"%ED%A0%80", L"\u00ed\u00a0\u0080" },
        // Characters beyond one byte that were never encoded keep their value.
        { L"\u20ac%20\u00e9", L"\u20ac \u00e9" },
        { L"\u00c3\u00a9%21", L"\u00e9!" },
    };
    // Each '%' needs two hex digits after it to start an escape; otherwise it stays literal and
    // scanning goes on, so in %%41 the second '%' still decodes. Byte runs that form valid UTF-8
    // become one character, while invalid runs, overlong forms and surrogate encodings keep one
    // character per byte. Unencoded characters below 256 join this grouping too, so a plain C3 A9
    // pair becomes one character.
    for (const auto& c : cases)
        EXPECT_EQ(W(Orvex::HtmlDecode(c.text)), c.decoded) << c.text;
    // Hex digits are read without regard to case.
    EXPECT_EQ(W(Orvex::HtmlDecode(L"%e9")), W(Orvex::HtmlDecode(L"%E9")));
    EXPECT_EQ(W(Orvex::HtmlDecode(L"%c3%a9")), W(Orvex::HtmlDecode(L"%C3%A9")));
}

TEST(EmailAddress, ReportsTheFirstRuleBroken)
{
    const struct {
        const wchar_t* address;
        const wchar_t* message; // null: accepted
    } cases[] = {
        { L"ab@c.de", nullptr },
        { L" \tab@c.de  ", nullptr },
        { L"first.last@example.co.uk", nullptr },
        { L"Info@ab.cd", nullptr },
        { L"", L"Email address must not be blank" },
        { L"  \t ", L"Email address must not be blank" },
        { L"abc.de", L"Email address must contain an '@' character" },
        { L"ab@c@d.ef", L"Email address should have only one '@' character" },
        { L"ab@cdef", L"Email address must contain a '.' character" },
        { L"ab@c..de", L"Email address has two dots '..' instead of '.' " },
        { L"a.@bcd", L"Email address must have at least two characters before the '.'" },
        { L"ab@c.d", L"Email address has insufficient characters after the '.'" },
        { L"ab@cd.", L"Email address has insufficient characters after the '.'" },
        { L"ab@.cd", L"Email address has insufficient characters between the '@' and the '.'" },
        { L"ab.cd@efgh", L"Email address has insufficient characters between the '@' and the '.'" },
        { L"a@b.cd", L"Email address has insufficient characters before  the '@'" },
        { L"info@ab.cd", L"Email address not acceptable. Please choose another address." },
        { L"xroot@ab.cd", L"Email address not acceptable. Please choose another address." },
        { L"abuse@ab.cd", L"Email address not acceptable. Please choose another address." },
        { L"postmaster@ab.cd", L"Email address not acceptable. Please choose another address." },
        { L"support@ab.cd", L"Email address not acceptable. Please choose another address." },
        { L"webmaster@ab.cd", L"Email address not acceptable. Please choose another address." },
        { L"ab c@d.ef", L"Email address has spaces. Remove the spaces." },
        { L"ab\tc@d.ef", L"Email address has spaces. Remove the spaces." },
        { L"ab&c@d.ef", L"Email address should not have a & or +." },
        { L"ab+c@d.ef", L"Email address should not have a & or +." },
        { L"ab,c@d.ef", L"Email address has a comma in it. Did you mean to type a '.' instead?" },
    };
    for (const auto& c : cases) {
        // The caller owns the returned ErrorInfo, and null means the address passed. The checks
        // run in a fixed order, and the first one broken gives the message. Outer white space is
        // ignored, but inner white space fails. "Info" passes where "info" fails, and "xroot" is
        // rejected as well. "ab.cd@efgh" fails the between-check because its dot lies before the
        // '@'.
        std::unique_ptr<ErrorInfo> error(Orvex::InvalidEmailAddress(c.address));
        if (!c.message) {
            EXPECT_EQ(error, nullptr) << c.address;
            continue;
        }
        ASSERT_NE(error, nullptr) << c.address;
        EXPECT_EQ(W(error->Text()), c.message) << c.address;
    }
}

TEST(EmailAddress, TranslatesOnlyTheLaterMessages)
{
    Map<String, String> table("native strings");
    table.Add(L"Email address has spaces. Remove the spaces.", L"Adresse mit Leerzeichen.");
    table.Add(L"Email address must not be blank", L"Adresse fehlt.");
    ScopedNativeStrings scope(&table);

    // Only some checks look up a translation. The blank-address message below stays in English
    // even though the table has an entry for it.
    std::unique_ptr<ErrorInfo> spaces(Orvex::InvalidEmailAddress(L"ab c@d.ef"));
    ASSERT_NE(spaces, nullptr);
    EXPECT_EQ(W(spaces->Text()), L"Adresse mit Leerzeichen.");
    std::unique_ptr<ErrorInfo> blank(Orvex::InvalidEmailAddress(L""));
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(W(blank->Text()), L"Email address must not be blank");
}

TEST(SqlSafe, NamesEachDisallowedCharacterOnceInCheckOrder)
{
    const struct {
        const wchar_t* text;
        bool allowQuotes;
        const wchar_t* result;
    } cases[] = {
        { L"plain text", false, L"" },
        { L"", false, L"" },
        { L"a;b", false, L"Disallowed characters in text: ;" },
        { L"it's 100%", false, L"Disallowed characters in text: ' %" },
        { L"it's 100%", true, L"Disallowed characters in text: %" },
        { L"say \"hi\" it's", true, L"" },
        { L"a;;b;", false, L"Disallowed characters in text: ;" },
        { L"#_%;\\\"'", false, L"Disallowed characters in text: ' \" \\ ; % _ #" },
        { L"#_%;\\\"'", true, L"Disallowed characters in text: \\ ; % _ #" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(W(Orvex::SQLSafe(c.text, c.allowQuotes)), c.result) << c.text << " " << c.allowQuotes;
}

TEST(SqlSafe, TranslatesThePrefix)
{
    Map<String, String> table("native strings");
    table.Add(L"Disallowed characters in text: ", L"Verbotene Zeichen: ");
    ScopedNativeStrings scope(&table);
    // The translated prefix is followed by the character list, which is not translated.
    EXPECT_EQ(W(Orvex::SQLSafe(L"a;b%", false)), L"Verbotene Zeichen: ; %");
}

TEST(NativeStrings, TranslatesFromTheTableWhenOneIsSet)
{
    EXPECT_EQ(Orvex::NativeStrings(), nullptr);
    // With no table set, NATIVE returns its argument unchanged.
    EXPECT_EQ(W(Orvex::NATIVE(L"Save")), L"Save");

    Map<String, String> table("native strings");
    table.Add(L"Save", L"Speichern");
    table.Add(L"Open", L"\u00d6ffnen");
    table.Add(L"Close", L"Schlie\u00dfen");
    {
        ScopedNativeStrings scope(&table);
        EXPECT_EQ(Orvex::NativeStrings(), &table);
        EXPECT_EQ(W(Orvex::NATIVE(L"Save")), L"Speichern");
        EXPECT_EQ(W(Orvex::NATIVE(L"Open")), L"\u00d6ffnen");
        EXPECT_EQ(W(Orvex::NATIVE(L"Close")), L"Schlie\u00dfen");
        // Keys missing from the table, including the empty text, come back unchanged.
        EXPECT_EQ(W(Orvex::NATIVE(L"Quit")), L"Quit");
        EXPECT_EQ(W(Orvex::NATIVE(L"")), L"");
    }
    // Leaving the scope sets the table back to null, so translation stops.
    EXPECT_EQ(W(Orvex::NATIVE(L"Save")), L"Save");
}

TEST(NativeStrings, ReadersOnOtherThreadsSeeWholeTables)
{
    Map<String, String> german("german");
    german.Add(L"Yes", L"Ja");
    german.Add(L"No", L"Nein");
    Map<String, String> french("french");
    french.Add(L"Yes", L"Oui");
    french.Add(L"No", L"Non");

    std::atomic<bool> stop { false };
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const std::wstring yes = W(Orvex::NATIVE(L"Yes"));
                // Any of the three words is acceptable because the table can change between reads.
                // Anything else means a reader saw a table that was only partly in place.
                if (yes != L"Yes" && yes != L"Ja" && yes != L"Oui")
                    ++wrong;
            }
        });
    }
    for (int i = 0; i < 2000; ++i)
        Orvex::SetNativeStrings(i % 3 == 0 ? nullptr : (i % 3 == 1 ? &german : &french));
    stop = true;
    for (auto& reader : readers)
        reader.join();
    // The table is cleared before the check so that the two local tables are not left installed
    // after they are destroyed.
    Orvex::SetNativeStrings(nullptr);
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Compare, EqualWithinTheDoubleEpsilon)
{
    // The gap between 1.0 and the next larger double.
    const double epsilon = 2.220446049250313e-16;
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double a;
        double b;
        int result;
    } cases[] = {
        { 0.1 + 0.2, 0.3, 0 },
        { 1.0, 1.0, 0 },
        { 0.0, -0.0, 0 },
        { 1.0, 1.0 + epsilon, 0 },
        { 0.0, epsilon, 0 },
        { 0.0, 2 * epsilon, -1 },
        { 2 * epsilon, 0.0, 1 },
        { 1.0, 2.0, -1 },
        { 2.0, 1.0, 1 },
        { -5.0, 3.0, -1 },
        { infinity, infinity, 0 },
        { -infinity, -infinity, 0 },
        { -infinity, infinity, -1 },
        { infinity, 1e308, 1 },
    };
    // compare returns 0 when the values differ by at most epsilon, and otherwise -1 or 1 by their
    // order. A difference of epsilon still counts as equal, but twice epsilon does not. 0.1 + 0.2
    // equals 0.3, and infinities of the same sign are equal.
    for (const auto& c : cases)
        EXPECT_EQ(Orvex::compare(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(Md5, MatchesTheReferenceDigests)
{
    const struct {
        const char* input;
        const char* digest;
    } cases[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57edf4a22be3c955ac49da2e2107b67a" },
    };
    Orvex::Encrypter encrypter;
    for (const auto& c : cases) {
        const auto* data = reinterpret_cast<const unsigned char*>(c.input);
        const unsigned long length = std::strlen(c.input);
        // md5 returns lowercase hex text held inside the Encrypter. md5_deletable returns a new
        // array that the caller frees with delete[].
        EXPECT_STREQ(encrypter.md5(data, length), c.digest) << c.input;
        std::unique_ptr<char[]> copy(encrypter.md5_deletable(data, length));
        EXPECT_STREQ(copy.get(), c.digest) << c.input;
    }
}

TEST(Md5, HashesBinaryDataByLengthAndKeepsTheResultInTheObject)
{
    Orvex::Encrypter encrypter;
    const unsigned char zero = 0;
    // The length decides what is hashed, so the single zero byte counts as data and is not taken
    // as an empty string.
    const char* digest = encrypter.md5(&zero, 1);
    EXPECT_STREQ(digest, "93b885adfe0da089cdf634904fd59f71");
    // A null pointer with length 0 gives the same digest as the empty input.
    EXPECT_STREQ(encrypter.md5(nullptr, 0), "d41d8cd98f00b204e9800998ecf8427e");
    // The same buffer, overwritten by the next call.
    EXPECT_EQ(digest, encrypter.md5(nullptr, 0));
}

} // namespace
