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

} // namespace
} // namespace CuemoraServer
