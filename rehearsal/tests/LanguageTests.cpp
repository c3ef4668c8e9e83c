// The built-in language records and the language-name look-ups, the cutting and
// composing of help and FAQ pages, and the extraction of text composites.
#include "rehearsal/help/HelpPages.h"
#include "rehearsal/language/HardCodedLanguageData.h"
#include "rehearsal/language/TextComposite.h"

#include "foundation/TextUtilities.h"
#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

// Copies exactly Len() characters into a std::wstring, so gtest can compare the text with wide
// literals and print it when an expectation fails.
std::wstring W(const String& s) { return std::wstring(s.c_str(), s.Len()); }

// Keeps the pages in their order, so one == compares a whole division result against the expected
// list.
std::vector<std::wstring> W(const NonSortableVArray<String>& pages)
{
    std::vector<std::wstring> result;
    for (const String& page : pages)
        result.push_back(W(page));
    return result;
}

// Makes a table the native strings table for one test.
class ScopedNativeStrings {
public:
    // Installs the table for as long as this object lives. The destructor sets the table back to
    // null, so a later test never sees these strings.
    explicit ScopedNativeStrings(const Map<String, String>* table) { SetNativeStrings(table); }
    ~ScopedNativeStrings() { SetNativeStrings(nullptr); }
    // Copying is deleted so that only one object ever resets the table when it goes out of scope.
    ScopedNativeStrings(const ScopedNativeStrings&) = delete;
    ScopedNativeStrings& operator=(const ScopedNativeStrings&) = delete;
};

// Each test gets its own map, filled by SetUp. Any test that changes the records cannot affect
// another test.
class Languages : public ::testing::Test {
protected:
    void SetUp() override { HardCodedLanguageData::InitHardCodedLanguagesData(m_languages); }

    HardCodedLanguageData::LanguagesMap m_languages { "hardCodedLanguagesDataMap" };
};

// The English names of the languages, in the order the name tables below are written.
constexpr std::array<const wchar_t*, 6> kEnglishNames
    = { L"Dutch", L"English", L"French", L"German", L"Italian", L"Spanish" };

// Holds the expected contents of one record. The names array follows the order of kEnglishNames,
// so names[n] must translate to kEnglishNames[n]. The registration array holds empty strings for
// the records that carry no registration texts.
struct RecordCase {
    const wchar_t* language;
    const wchar_t* deviceCodeProblem;
    const wchar_t* internetProblem;
    const wchar_t* pleaseWait;
    std::array<const wchar_t*, 6> names;
    std::array<const wchar_t*, 4> registration;
};

// Lists five records in the alphabetical order of their English names, with German absent. The
// fixture's map must hold exactly these records, in this order.
const RecordCase kRecords[] = {
    {
        L"Dutch",
        L"Probleem met de ingevoerde code. Zorg ervoor dat u correct bent getypt.<br /> Controleer ook uw "
        L"internetverbinding.",
        L"Er was een probleem. Controleer uw internetverbinding. (6)",
        L"Even geduld a.u.b. . . . ",
        { L"Nederlands", L"Engels", L"Franse", L"Duits", L"Italiaans", L"Spaans" },
        { L"", L"", L"", L"" },
    },
    {
        L"English",
        L"Problem with the entered code. Please ensure typed correctly and check your Internet connection.",
        L"There was a problem. Please check your Internet connection. (6)",
        L"Please wait . . . ",
        { L"Dutch", L"English", L"French", L"German", L"Italian", L"Spanish" },
        {
            L"Your recent registration for the app Cuemora.",
            L"Here is the code to enter in the device code screen of the app: ",
            L"Please ensure it is entered on the device for which you registered the app.",
            L"If you did not request to register on Cuemora, then please delete and ignore this email.",
        },
    },
    {
        L"French",
        L"Probl\u00e8me avec le code saisi. Assurez-vous d'avoir tap\u00e9 correctement.<br />Veuillez "
        L"\u00e9galement v\u00e9rifier votre connexion Internet.",
        L"Il y avait un probl\u00e8me. Veuillez v\u00e9rifier votre connexion Internet. (6)",
        L"Veuillez patienter . . . ",
        { L"N\u00e9erlandais", L"Anglais", L"Fran\u00e7aise", L"Allemand", L"Italien", L"Espagnol" },
        { L"", L"", L"", L"" },
    },
    {
        L"Italian",
        L"Problema con il codice inserito. Assicurati di aver digitato correttamente.<br />Controlla anche la tua "
        L"connessione Internet.",
        L"C'era un problema. Controlla la tua connessione Internet. (6)",
        L"Attendi prego . . . ",
        { L"Olandese", L"Inglese", L"Francese", L"Tedesco", L"Italiano", L"Spagnolo" },
        { L"", L"", L"", L"" },
    },
    {
        L"Spanish",
        L"Hubo un problema. Por favor, comprueba el c\u00f3digo que<br / >escribiste y tu conexi\u00f1n a Internet.",
        L"Hubo un problema. Por favor, comprueba tu conexi\u00f3n a Internet. (6)",
        L"Por favor, espera . . . ",
        { L"holand\u00e9s", L"ingl\u00e9s", L"franc\u00e9s", L"alem\u00e1n", L"italiano", L"espa\u00f1ol" },
        {
            L"Su registro reciente para la aplicaci\u00f3n Cuemora.",
            L"Aqu\u00ed est\u00e1 el c\u00f3digo para ingresar en la pantalla de c\u00f3digo del dispositivo de la "
            L"aplicaci\u00f3n : ",
            L"Por favor, aseg\u00farese de que se introduce en el dispositivo para el que registr\u00f3 la "
            L"aplicaci\u00f3n.",
            L"Si no pidi\u00f3 registrarse en Cuemora, entonces por favor borre e ignore este correo "
            L"electr\u00f3nico.",
        },
    },
};

// Walks the records and this table side by side, so both the order of the keys and the count are
// checked along with every message.
TEST_F(Languages, EveryRecordHoldsItsMessagesAndNameTable)
{
    // The count must be exactly five. An extra record, such as one for German, fails here before
    // any index is read.
    ASSERT_EQ(m_languages.Count(), std::size(kRecords));
    for (unsigned long i = 0; i < std::size(kRecords); ++i) {
        const RecordCase& expected = kRecords[i];
        SCOPED_TRACE(expected.language);
        // The records come in the order of their English names.
        ASSERT_EQ(W(m_languages.KeyAt(i)), expected.language);
        const HardCodedLanguageData& record = m_languages.ValueAt(i);

        EXPECT_EQ(W(record.GetDeviceCodeProblemMsg()), expected.deviceCodeProblem);
        EXPECT_EQ(W(record.GetInternetProblemMsg()), expected.internetProblem);
        EXPECT_EQ(W(record.GetPleaseWaitMsg()), expected.pleaseWait);

        // GetRegistrationMessages fills its four out-parameters. Records without registration
        // texts leave them equal to the empty strings expected in kRecords.
        std::array<String, 4> registration;
        record.GetRegistrationMessages(registration[0], registration[1], registration[2], registration[3]);
        for (std::size_t r = 0; r < registration.size(); ++r)
            EXPECT_EQ(W(registration[r]), expected.registration[r]) << "registration text " << r + 1;

        const HardCodedLanguageData::NameMap& names = record.EnglishNameMap();
        ASSERT_EQ(names.Count(), expected.names.size());
        for (std::size_t n = 0; n < expected.names.size(); ++n) {
            // Find returns a negative index for a missing name. The ASSERT stops the test before
            // that index is cast to unsigned and passed to ValueAt.
            const long at = names.Find(expected.names[n]);
            ASSERT_GE(at, 0) << W(expected.names[n]);
            EXPECT_EQ(W(names.ValueAt(static_cast<unsigned long>(at))), kEnglishNames[n]);
        }
        // The table is in the order of the names in the record's own language.
        for (unsigned long n = 1; n < names.Count(); ++n)
            EXPECT_TRUE(names.KeyAt(n - 1) < names.KeyAt(n)) << W(names.KeyAt(n));
    }
}

// German has a name in the tables but no record of its own. It is checked alongside an empty
// string, the lowercase "english" and an unknown name, and all four must come back as the English
// record.
TEST_F(Languages, ALanguageWithoutARecordSpeaksEnglish)
{
    // The look-up of the English record goes through a const reference to the map.
    const HardCodedLanguageData::LanguagesMap& languages = m_languages;
    const HardCodedLanguageData& english = languages[L"English"];
    for (const wchar_t* language : { L"German", L"", L"english", L"Klingon" }) {
        SCOPED_TRACE(language);
        const HardCodedLanguageData& record = HardCodedLanguageData::ForLanguage(m_languages, language);
        // Comparing addresses proves that ForLanguage returns a reference to the English record
        // held in the map.
        EXPECT_EQ(&record, &english);
    }
    // The fallback is visible in the messages too. German gets the English wait text, while
    // French, which has a record, keeps its own text.
    EXPECT_EQ(W(HardCodedLanguageData::ForLanguage(m_languages, L"German").GetPleaseWaitMsg()), L"Please wait . . . ");
    EXPECT_EQ(
        W(HardCodedLanguageData::ForLanguage(m_languages, L"French").GetPleaseWaitMsg()), L"Veuillez patienter . . . ");
}

// SetUp has already filled the map, so this second fill must replace the records rather than add
// to them. The count stays at five, and the keys stay in the same order.
TEST_F(Languages, FillingAgainKeepsOneRecordPerLanguage)
{
    HardCodedLanguageData::InitHardCodedLanguagesData(m_languages);
    ASSERT_EQ(m_languages.Count(), std::size(kRecords));
    for (unsigned long i = 0; i < m_languages.Count(); ++i)
        EXPECT_EQ(W(m_languages.KeyAt(i)), kRecords[i].language);
}

// The choice is split on whitespace, including tabs and leading or trailing blanks. If the last
// word is exactly "lernen", the word before it is used; otherwise the last word is used. That word
// is matched with case counting against every record's name table. For example, "  Spaans\tlernen
// " gives "Spaans", the Dutch record's word for Spanish, so the result is "Spanish". "Italiano
// Lernen" fails because "Lernen" is not the marker and is not a name.
TEST_F(Languages, LanguageChoiceIsReadFromItsLastWord)
{
    const struct {
        const wchar_t* choice;
        const wchar_t* english;
    } cases[] = {
        { L"Italiano lernen", L"Italian" },
        { L"Nederlands", L"Dutch" },
        { L"Learn in English", L"English" },
        { L"Apprendre en Fran\u00e7aise", L"French" },
        { L"Aprender en espa\u00f1ol", L"Spanish" },
        // The same word in two records' spelling: both mean Italian.
        { L"italiano", L"Italian" },
        { L"Nederlands lernen", L"Dutch" },
        { L"  Spaans\tlernen  ", L"Spanish" },
        { L"lernen Italiano", L"Italian" },
        // German names of languages are in no table.
        { L"Deutsch", L"" },
        { L"Englisch lernen", L"" },
        // Case counts.
        { L"nederlands", L"" },
        { L"ENGLISH", L"" },
        { L"Italiano Lernen", L"" },
        // Only the last word, or the one before "lernen", is looked at.
        { L"English please", L"" },
        { L"lernen", L"" },
        { L"", L"" },
        { L"   ", L"" },
    };
    // An empty expected string means that no record's table holds the word.
    for (const auto& c : cases)
        EXPECT_EQ(W(EnglishTranslationOfLanguageChoice(m_languages, c.choice)), c.english) << W(c.choice);
}

// The result is the key whose English value is englishName, looked up in the native language's
// record. A language without a record falls back to the English record, as ForLanguage does. The
// English name must match with case counting, so "french" finds nothing.
TEST_F(Languages, EnglishNamesAreWrittenInTheRecordsLanguage)
{
    const struct {
        const wchar_t* englishName;
        const wchar_t* language;
        const wchar_t* name;
    } cases[] = {
        { L"French", L"Dutch", L"Franse" },
        { L"German", L"Italian", L"Tedesco" },
        { L"Spanish", L"Spanish", L"espa\u00f1ol" },
        { L"Dutch", L"French", L"N\u00e9erlandais" },
        { L"Italian", L"English", L"Italian" },
        // A native language without a record reads the English table.
        { L"Dutch", L"German", L"Dutch" },
        { L"Klingon", L"English", L"" },
        { L"french", L"French", L"" },
        { L"", L"Dutch", L"" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(W(LanguageChoiceTranslationOfEnglish(m_languages, c.englishName, c.language)), c.name)
            << W(c.englishName) << " in " << W(c.language);
    }
}

// This checks 5 records times 6 names, giving 30 round trips. Each name written in a record's own
// language must translate back to the same English name, both on its own and followed by "
// lernen".
TEST_F(Languages, EveryNameTranslatesThereAndBack)
{
    for (const RecordCase& record : kRecords) {
        for (const wchar_t* english : kEnglishNames) {
            const String name = LanguageChoiceTranslationOfEnglish(m_languages, english, record.language);
            ASSERT_FALSE(name.IsEmpty()) << W(english) << " in " << W(record.language);
            EXPECT_EQ(W(EnglishTranslationOfLanguageChoice(m_languages, name)), english) << W(name);
            // The operator << appends to the String, so the choice becomes, for example, "Franse
            // lernen".
            String choice = name;
            choice << L" lernen";
            EXPECT_EQ(W(EnglishTranslationOfLanguageChoice(m_languages, choice)), english) << W(choice);
        }
    }
}

// A page starts after a line that opens a div with id pageN and ends at the line that brings the
// div depth back to zero. That closing line is dropped whole, even when it also closes an inner
// div. A div opened and closed on one line leaves the depth unchanged. The lines of a page are
// joined with CR LF, even when the input used LF alone, and the last line gets no line end. Text
// outside the pages is dropped.
TEST(HelpPages, DividesTheTextIntoItsPageDivisions)
{
    const struct {
        const char* what;
        const wchar_t* text;
        std::vector<std::wstring> pages;
    } cases[] = {
        { "text outside pages is left out",
            L"<h1>Help</h1>\r\n<div id=\"page1\">\r\nOne\r\nTwo\r\n</div>\r\nbetween\r\n<div id=\"page2\">\r\nThree\r\n"
            L"</div>\r\nafter\r\n",
            { L"One\r\nTwo", L"Three" } },
        { "nested divisions stay in their page",
            L"<div id=\"page1\">\r\n<div class=\"a\">\r\nIn\r\n</div>\r\nStill\r\n</div>\r\n<div "
            L"id=\"page2\">\r\nNext\r\n"
            L"</div>",
            { L"<div class=\"a\">\r\nIn\r\n</div>\r\nStill", L"Next" } },
        { "a division on one line does not close the page",
            L"<div id=\"page1\">\r\n<div class=\"note\">Note</div>\r\nText\r\n</div>\r\n",
            { L"<div class=\"note\">Note</div>\r\nText" } },
        { "one line can close two divisions",
            L"<div id=\"page1\">\r\n<div class=\"a\">\r\nIn\r\n</div></div>\r\nOutside\r\n<div "
            L"id=\"page2\">\r\nNext\r\n"
            L"</div>",
            { L"<div class=\"a\">\r\nIn", L"Next" } },
        { "a page division inside a page belongs to it",
            L"<div id=\"page1\">\r\nA\r\n<div id=\"page9\">\r\nB\r\n</div>\r\nC\r\n</div>",
            { L"A\r\n<div id=\"page9\">\r\nB\r\n</div>\r\nC" } },
        { "line feeds alone and empty lines", L"<div id=\"page1\">\nA\n\nB\n</div>\n", { L"A\r\n\r\nB" } },
        { "a page opened and closed on its line keeps its number",
            L"<div id=\"page1\"></div>\r\n<div id=\"page2\">\r\nB\r\n</div>", { L"", L"B" } },
        { "an unclosed page runs to the end", L"<div id=\"page1\">\r\nA\r\nB", { L"A\r\nB" } },
        { "no pages", L"<p>Nothing</p>\r\n", {} },
        { "empty text", L"", {} },
    };
    for (const auto& c : cases) {
        NonSortableVArray<String> pages;
        // The entry added beforehand must be gone afterwards. This shows that the output is
        // replaced, not appended to.
        pages.Add(L"left from before");
        HelpPages::DivideHelpIntoPages(c.text, pages);
        EXPECT_EQ(W(pages), c.pages) << c.what;
    }
}

// Each FAQ file's pages are joined with CR LF and stored under the file's name. A file with no
// page division stores an empty string. Storing faq1.txt a second time replaces its text, which is
// why the count is 3. The look-ups through FaqFileName(n) find the pages stored under "faqn.txt".
TEST(HelpPages, FaqFilesAreStoredUnderTheirNames)
{
    Map<String, String> faqPages("faqPages");
    HelpPages::StoreFaqPage(L"faq1.txt", L"<p>title</p>\r\n<div id=\"page1\">\r\nAnswer one\r\n</div>\r\n", faqPages);
    HelpPages::StoreFaqPage(
        L"faq2.txt", L"<div id=\"page1\">\r\nA\r\n</div>\r\n<div id=\"page2\">\r\nB\r\n</div>", faqPages);
    HelpPages::StoreFaqPage(L"faq3.txt", L"no page here", faqPages);
    HelpPages::StoreFaqPage(L"faq1.txt", L"<div id=\"page1\">\r\nAnswer one, revised\r\n</div>", faqPages);

    ASSERT_EQ(faqPages.Count(), 3u);
    EXPECT_EQ(W(faqPages[HelpPages::FaqFileName(1)]), L"Answer one, revised");
    EXPECT_EQ(W(faqPages[HelpPages::FaqFileName(2)]), L"A\r\nB");
    EXPECT_EQ(W(faqPages[HelpPages::FaqFileName(3)]), L"");
}

// The whole name must match faq*.txt with case counting. The star may match nothing, as in
// "faq.txt". Any text before "faq" or after ".txt" fails the match.
TEST(HelpPages, FaqFileNamesMatchFaqStarDotTxt)
{
    const struct {
        const wchar_t* name;
        bool faq;
    } cases[] = {
        { L"faq1.txt", true },
        { L"faq12.txt", true },
        { L"faq.txt", true },
        { L"faqindex_English.htm", false },
        { L"FAQ1.txt", false },
        { L"faq1.txt.bak", false },
        { L"myfaq1.txt", false },
        { L"faq", false },
        { L"", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(HelpPages::IsFaqFileName(c.name), c.faq) << W(c.name);
}

// The result is current + step clamped to the range 1 to count. For example, 3 + 1 = 4 becomes 3,
// 1 − 1 = 0 becomes 1, and 7 + 0 becomes 3. When count is 0, the lower bound wins and the result
// is 1.
TEST(HelpPages, FaqNumberStaysWithinTheFaqs)
{
    const struct {
        int current;
        int step;
        unsigned long count;
        int next;
    } cases[] = {
        { 1, 1, 3, 2 },
        { 2, -1, 3, 1 },
        { 3, 0, 3, 3 },
        { 1, -1, 3, 1 },
        { 3, 1, 3, 3 },
        { 7, 0, 3, 3 },
        { 1, 1, 0, 1 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HelpPages::SteppedFaqNumber(c.current, c.step, c.count), c.next)
            << c.current << " + " << c.step << " of " << c.count;
    }
}

// The template's marker div is where ComposeFaqPage puts the buttons and the answer text.
const wchar_t* const kFaqTemplate
    = L"<html>\r\n<body>\r\n<div class=\"content\">\r\n<div id=\"marker\"></div>\r\n</div>\r\n</body>\r\n</html>\r\n";

// Builds the expected page. The button form block follows the content opening line, two empty
// lines follow the block, and the text comes just before the marker line. Every line of the result
// ends in CR LF, including the last.
std::wstring ExpectedFaqPage(const std::wstring& buttons, const std::wstring& text)
{
    return L"<html>\r\n<body>\r\n<div class=\"content\">\r\n"
           L"<div class=\"button-block\">\r\n"
           L"<form method=\"get\" action=\"http://action_placeholder.htm\" >\r\n"
           L"<input type=\"hidden\" name=\"src\" value=\"anysource_placeholder.htm\" />\r\n"
        + buttons + L"</form>\r\n</div>\r\n\r\n\r\n" + text
        + L"<div id=\"marker\"></div>\r\n</div>\r\n</body>\r\n</html>\r\n";
}

// Each button is a submit input named Decision whose value is its label, which is why a label must
// read the same as the text shown to the user.
std::wstring Button(const std::wstring& label)
{
    return L"<input class=\"standardbutton\" type=\"submit\" name=\"Decision\" value=\"" + label + L"\" />\r\n";
}

// The buttons always come in the order previous, next, index. Only the first FAQ lacks a previous
// button, and only the last lacks a next button. With a single FAQ, that one page is both first
// and last, so only the index button is left.
TEST(HelpPages, FirstFaqHasNoPreviousAndLastNoNext)
{
    const std::wstring previous = Button(L"Previous FAQ");
    const std::wstring next = Button(L"Next FAQ");
    const std::wstring index = Button(L"FAQs");
    const struct {
        int number;
        unsigned long count;
        std::wstring buttons;
    } cases[] = {
        { 1, 3, next + index },
        { 2, 3, previous + next + index },
        { 3, 3, previous + index },
        { 1, 1, index },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(W(HelpPages::ComposeFaqPage(kFaqTemplate, c.number, c.count, L"<p>Answer</p>\r\n")),
            ExpectedFaqPage(c.buttons, L"<p>Answer</p>\r\n"))
            << c.number << " of " << c.count;
    }
}

// The button labels are looked up in the native strings table. The answer here has no line end,
// and it gains CR LF so that the marker line still starts a line of its own.
TEST(HelpPages, FaqPageButtonsSpeakTheNativeLanguageAndTextEndsItsLine)
{
    Map<String, String> french("nativeStringsMap");
    french.Add(L"Previous FAQ", L"FAQ pr\u00e9c\u00e9dente");
    french.Add(L"Next FAQ", L"FAQ suivante");
    french.Add(L"FAQs", L"Questions");
    // The table is removed when this object goes out of scope. That happens even after a failed
    // EXPECT, because EXPECT does not return from the test.
    ScopedNativeStrings scoped(&french);

    EXPECT_EQ(W(HelpPages::ComposeFaqPage(kFaqTemplate, 2, 3, L"<p>R\u00e9ponse</p>")),
        ExpectedFaqPage(Button(L"FAQ pr\u00e9c\u00e9dente") + Button(L"FAQ suivante") + Button(L"Questions"),
            L"<p>R\u00e9ponse</p>\r\n"));
}

// When the template has no marker, neither the buttons nor the text are added. The template comes
// back with each LF turned into CR LF and a CR LF added at the end.
TEST(HelpPages, FaqTemplateWithoutMarkerIsCopied)
{
    EXPECT_EQ(W(HelpPages::ComposeFaqPage(L"<html>\n<body>\n</body>\n</html>", 1, 2, L"<p>Lost</p>")),
        L"<html>\r\n<body>\r\n</body>\r\n</html>\r\n");
}

// The indexes are counted from zero, so indexes 6 to 10 are help pages seven to eleven. Those
// pages lose the form lines; every other page keeps them. The page text goes after the marker's
// opening line, preceded by two empty lines.
TEST(HelpPages, HelpPagesSevenToElevenLeaveOutTheForm)
{
    const wchar_t* const helpTemplate = L"<body>\r\n<form method=\"get\">\r\n<input type=\"submit\" />\r\n</form>\r\n"
                                        L"<div id=\"marker\">\r\n</div>\r\n</body>";
    const std::wstring form = L"<form method=\"get\">\r\n<input type=\"submit\" />\r\n</form>\r\n";
    const std::wstring withoutForm = L"<body>\r\n<div id=\"marker\">\r\n\r\n\r\n<p>Page</p>\r\n</div>\r\n</body>\r\n";
    const std::wstring withForm
        = L"<body>\r\n" + form + L"<div id=\"marker\">\r\n\r\n\r\n<p>Page</p>\r\n</div>\r\n</body>\r\n";
    const struct {
        int index;
        // This member is a reference to one of the named strings above, which live for the whole
        // loop.
        const std::wstring& page;
    } cases[] = {
        { 0, withForm },
        { 5, withForm },
        { 6, withoutForm },
        { 8, withoutForm },
        { 10, withoutForm },
        { 11, withForm },
    };
    for (const auto& c : cases)
        EXPECT_EQ(W(HelpPages::ComposeHelpPage(helpTemplate, c.index, L"<p>Page</p>")), c.page) << c.index;
}

} // namespace

namespace {

// Each carried file is written with CR LF line ends and a zero byte, in folders made as
// needed; a path that leaves the target folder is refused before it is written.
TEST(TextComposite, WritesEachCarriedFileAndRefusesPathsOutsideTheFolder)
{
    // A composite is a path line, then content lines, then a line containing "-- END OF FILE --"
    // anywhere in it. The files list gives each relative path and the exact bytes expected on
    // disk.
    struct Case {
        const char* what;
        std::string composite;
        std::vector<std::pair<std::string, std::string>> files;
        bool refused;
    };
    // Every file that is written ends with one zero byte after its last CR LF.
    const std::string zero(1, '\0');
    // A file of the system's temporary folder that no one else writes.
    const std::filesystem::path outside
        = std::filesystem::temp_directory_path() / ("cuemora-composite-escape-" + std::to_string(::getpid()) + ".txt");
    // The last four cases give paths outside the target folder: a relative climb, a climb hidden
    // behind a sub-folder, an absolute path and a drive letter. Each must produce an error, and no
    // file may be written.
    const std::vector<Case> cases {
        { "two files, one in a new folder",
            "a/x.txt\none\ntwo\n-- END OF FILE --\nb.txt\r\nthree\r\n-- END OF FILE --\r\n",
            { { "a/x.txt", "one\r\ntwo\r\n" + zero }, { "b.txt", "three\r\n" + zero } }, false },
        { "backslashes and an end line with more on it", "c\\y.txt\nfour\nx -- END OF FILE -- x\n",
            { { "c/y.txt", "four\r\n" + zero } }, false },
        { "a last file without its end line is created empty", "d.txt\nfive\n", { { "d.txt", "" } }, false },
        { "a path that climbs out", "../escaped.txt\nbad\n-- END OF FILE --\n", {}, true },
        { "a path inside that climbs out", "ok/../../escaped.txt\nbad\n-- END OF FILE --\n", {}, true },
        { "an absolute path", outside.string() + "\nbad\n-- END OF FILE --\n", {}, true },
        { "a drive letter", "C:\\escaped.txt\nbad\n-- END OF FILE --\n", {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh folder, so a file left by one case cannot satisfy the checks of
        // the next.
        TestFolder folder;
        folder.Put("composite.txt", c.composite);
        // The target folder exists before extraction. Sub-folders such as "a" and "c" inside it
        // are created by the extraction itself.
        std::filesystem::create_directories(folder.Root() / "target");
        // TextOf turns the result into a string, and an empty string means success. A refusal must
        // return some message, which is printed if the expectation fails.
        const std::string error = TextOf(ExtractFilesFromComposite(folder("composite.txt"), folder("target")));
        EXPECT_EQ(!error.empty(), c.refused) << error;
        for (const auto& [path, text] : c.files)
            EXPECT_EQ(folder.Get("target/" + path), text) << path;
        // "../escaped.txt", resolved against the target folder, would land here at the test
        // folder's root. So this file must never appear, in any case.
        EXPECT_FALSE(std::filesystem::exists(folder.Root() / "escaped.txt"));
        // The absolute-path case points at this file, so its absence shows that the refused write
        // never happened.
        EXPECT_FALSE(std::filesystem::exists(outside));
    }
}

} // namespace
