#include "server/text/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace CuemoraServer {
namespace {

    TEST(ServerText, TrimmedTakesTheApplicationsWhiteSpaceFromBothEnds)
    {
        struct Case {
            std::string text;
            std::string expected;
        };
        const Case cases[] = {
            { "", "" },
            { " \t\r\n\v\f", "" },
            { "  Hamlet\t", "Hamlet" },
            { "\r\nAct one, scene two\r\n", "Act one, scene two" },
            { "Inner  space\tkept", "Inner  space\tkept" },
            // Only ASCII white space: a no-break space is part of the text.
            { "\xC2\xA0Ophelia", "\xC2\xA0Ophelia" },
            { std::string("\0x", 2), std::string("\0x", 2) },
        };
        for (const Case& c : cases)
            EXPECT_EQ(Trimmed(c.text), c.expected) << c.text;
    }

    // Registration, the production's members and the job checks all key a person by
    // this form: the same typed address must give the same key in each.
    TEST(ServerText, AnAddressHasOneKeyHoweverItIsTyped)
    {
        struct Case {
            std::string typed;
            std::string expected;
        };
        const Case cases[] = {
            { "ann@example.org", "ann@example.org" },
            { "  Ann@Example.ORG \r\n", "ann@example.org" },
            { "JOS\xC3\x89@Example.org", "jos\xC3\xA9@example.org" },
            { "\xC3\x91O\xC3\x91O@ejemplo.es", "\xC3\xB1o\xC3\xB1o@ejemplo.es" },
            // Not UTF-8: ASCII letters lowered, every other byte kept as it came.
            { "AB\xFF"
              "C@example.org",
                "ab\xFF"
                "c@example.org" },
            { "", "" },
        };
        for (const Case& c : cases)
            EXPECT_EQ(NormaliseEmail(c.typed), c.expected) << c.typed;
    }

    // What one database would store and the other refuse, or what would corrupt a mail or a
    // page, never reaches either.
    TEST(ServerText, CleanTextIsUtf8WithoutControlCharacters)
    {
        struct Case {
            const char* what;
            std::string text;
            bool oneLine;
            bool manyLines;
        };
        const Case cases[] = {
            { "empty", "", true, true },
            { "ASCII", "Hamlet, Prince of Denmark", true, true },
            { "two, three and four bytes", "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x8E\xAD", true, true },
            { "last code point", "\xF4\x8F\xBF\xBF", true, true },
            { "line breaks and tab", "Act one\r\nScene\ttwo\n", false, true },
            { "NUL", std::string("Ham\0let", 8), false, false },
            { "escape", "\x1B[31m", false, false },
            { "DEL", "Ham\x7Flet", false, false },
            { "C1 control", "\xC2\x85", false, false },
            { "Latin-1 byte", "Jos\xE9", false, false },
            { "lone continuation byte", "\x80", false, false },
            { "overlong slash", "\xC0\xAF", false, false },
            { "overlong three bytes", "\xE0\x80\xAF", false, false },
            { "surrogate", "\xED\xA0\x80", false, false },
            { "past U+10FFFF", "\xF4\x90\x80\x80", false, false },
            { "cut short", "Zo\xC3", false, false },
            { "five-byte lead", "\xF8\x88\x80\x80\x80", false, false },
        };
        for (const Case& c : cases) {
            EXPECT_EQ(IsCleanText(c.text, TextLines::kOne), c.oneLine) << c.what;
            EXPECT_EQ(IsCleanText(c.text, TextLines::kMany), c.manyLines) << c.what;
        }
    }

} // namespace
} // namespace CuemoraServer
