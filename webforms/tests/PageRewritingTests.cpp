// The rewriting of a form's page as pure functions of its text: what a refusal adds and
// what a later rewriting takes off again.
#include "webforms/PageRewriting.h"

#include "foundation/TextUtilities.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Orvex;
using Params = WebFormHandler::Params;
using BadParams = WebFormHandler::BadParams;

namespace {

// A long form whose last field is the terms' check box, as the first run shows it.
const wchar_t* const kLongForm = L"<html>\r\n<body>\r\n<form>\r\n"
                                 L"<input type=\"text\" name=\"Name\" />\r\n"
                                 L"<p>Many paragraphs of terms</p>\r\n"
                                 L"<input type=\"checkbox\" name=\"Accept T&amp;C\" />\r\n"
                                 L"<input type=\"submit\" name=\"Decision\" value=\"Continue\" />\r\n"
                                 L"</form>\r\n</body>\r\n</html>\r\n";

int Count(const String& text, const wchar_t* what)
{
    int count = 0;
    for (long at = text.Find(what); at >= 0; at = text.Find(what, static_cast<unsigned long>(at) + 1))
        ++count;
    return count;
}

// Every kind of refusal brings its first message into view once, however often the page
// was refused before, and the script goes when the page is made ready for a new submission.
TEST(PageRewriting, ARefusedPageScrollsToItsFirstMessageOnce)
{
    Params good("good");
    good.Add(L"Name", L"Ann");
    BadParams bad("bad");
    bad.Add(L"Name", WebFormHandler::BadParamInfo { L"Name", L"Box cannot be empty.", L"" });
    Params special("special");
    special.Add(L"Name", L"Please give the name you are known by.");

    struct Case {
        const char* what;
        std::function<String(const String&)> refuse;
        const wchar_t* message;
    };
    const Case cases[] = {
        { "a bad value",
            [&](const String& page) { return PageRewriting::Refused(page, Params("g"), bad, Params("m"), L"Red"); },
            L"<font color=\"Red\">Box cannot be empty." },
        { "a message for several fields",
            [&](const String& page) { return PageRewriting::Refused(page, Params("g"), BadParams("b"), special, L"Red"); },
            L"Please give the name you are known by." },
        { "the handler's error",
            [&](const String& page) { return PageRewriting::WithError(page, good, L"Offline", L"Red"); },
            L"<div id=\"webformerror\">" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const String once = c.refuse(kLongForm);
        const String twice = c.refuse(once);
        for (const String& page : { once, twice }) {
            EXPECT_EQ(Count(page, L"id=\"formmessagescroll\""), 1) << ToUTF8(page);
            const long message = page.Find(c.message);
            const long script = page.Find(L"id=\"formmessagescroll\"");
            const long end = page.Find(L"</body>");
            ASSERT_GE(message, 0) << ToUTF8(page);
            EXPECT_LT(message, script) << "the script follows what it scrolls to";
            EXPECT_LT(script, end);
            EXPECT_GE(page.Find(L"querySelector('#webformerror, font[color=\"Red\"]')"), 0);
        }
        Params names("names");
        names.Add(L"Name", L"");
        EXPECT_EQ(Count(PageRewriting::WithoutCustomisations(twice, names), L"formmessagescroll"), 0);
    }
}

// The error colour goes into the page's script as text, never as markup of its own.
TEST(PageRewriting, TheErrorColourIsEscapedInTheScript)
{
    const String page = PageRewriting::WithError(kLongForm, Params("g"), L"Offline", L"x\"]'); alert(1); ('");
    EXPECT_LT(page.Find(L"alert(1); ('\"]"), 0) << ToUTF8(page);
}

} // namespace
