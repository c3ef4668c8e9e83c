// The rehearsal application on the headless UI binding: its start, the start page's
// form round trip, the pages it composes and the server it talks to by default.
#include "rehearsal/LimelitApp.h"

#include "foundation/TextUtilities.h"
#include "foundation/testing/EventWaits.h"
#include "frame/testing/AppHarness.h"
#include "net/HttpClient.h"
#include "rehearsal/testing/RegisteredUser.h"
#include "rehearsal/testing/TestAudioDevices.h"
#include "storage/AppConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

class Rehearsal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A registered user who has chosen his devices: the start page comes first.
        WriteRegisteredUser(m_harness.UserData());
        m_harness.ui().SetBrowserSize(624, 875);
        m_harness.Start();
        const auto start = m_harness.ui().WaitForPage(L"startlearning.htm");
        ASSERT_TRUE(start) << "the start page is the first page";
        EXPECT_NE(start->path.Find(L"start_English.htm"), -1);
    }
    HeadlessProxyAppImp& ui() { return m_harness.ui(); }
    LimelitApp& app() { return m_harness.app(); }

    const std::shared_ptr<std::atomic<int>> m_speakerStarts = std::make_shared<std::atomic<int>>(0);
    AppHarness<LimelitApp> m_harness { TestAudioDevices::Factory(m_speakerStarts) };
};

TEST_F(Rehearsal, StartsWithFourDisabledTabsOverTheStartPage)
{
    ASSERT_TRUE(ui().Drain());
    EXPECT_EQ(ui().TabLabels(), (std::vector<String> { L"Audio", L"Help", L"Office", L"More" }));
    ASSERT_FALSE(ui().DisabledTabs().empty());
    EXPECT_EQ(ui().DisabledTabs().back(), 0);
    unsigned width = 0;
    unsigned height = 0;
    app().GetImp()->GetStartSize(width, height);
    EXPECT_EQ(width, LimelitApp::kStartWidth);
    EXPECT_EQ(height, LimelitApp::kStartHeight);
}

// The start page's form measures the browser and leads a user with neither productions
// nor jobs to the what-to-do page, whose buttons lead on; the tabs are active from then on.
TEST_F(Rehearsal, StartLeadsANewUserToTheWhatToDoPage)
{
    const std::size_t shown = ui().PageCount();
    EXPECT_FALSE(app().Home().TabsActive());
    ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }));

    const auto working = ui().WaitForPage(L"value=\"Please wait . . .\"", shown);
    ASSERT_TRUE(working) << "the form shows at once that it is being worked on";
    const auto next = ui().WaitForPage(L"I am the Director", shown);
    ASSERT_TRUE(next);
    EXPECT_NE(next->path.Find(L"tmp"), -1);
    EXPECT_EQ(app().TextCharactersForScreenWidth(50), static_cast<int>((624 - 100) * 0.9 / Pages::kCharacterWidth));
    EXPECT_TRUE(app().Home().TabsActive());
    EXPECT_EQ(app().Config()->GetString(L"Application", L"JustInstalled", L""), L"no");

    const std::size_t chosen = ui().PageCount();
    ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(
        L"action_placeholder.htm", L"anysource_placeholder.htm", { { L"Decision", L"I am an Actor" } }));
    ASSERT_TRUE(ui().WaitForPage(L"Register For Job", chosen)) << "the actor's page";
}

TEST_F(Rehearsal, TextFromOtherPeopleShowsAsTextInComposedPages)
{
    const String hostile = L"<script>alert(1)</script>";
    const String head = app().CreateHtmlHeadForApp(hostile);
    EXPECT_EQ(head.Find(L"<script>"), -1);
    EXPECT_NE(head.Find(L"<title>&lt;script&gt;alert(1)&lt;/script&gt;</title>"), -1);
    EXPECT_NE(head.Find(L"<p class=\"subtitle-text\"><br />&lt;script&gt;"), -1);

    Map<String, String> values("values");
    values.Add(L"Character", L"<b>Ann");
    values.Add(L"Notes", L"</textarea><script>alert(1)</script>");
    const String page = head
        + L"<div id=\"formatable\">\r\n<p>\r\nType a character name and press Add.\r\n</p>\r\n</div>\r\n"
        + L"<input type=\"text\" name=\"Character\" />\r\n<textarea name=\"Notes\"></textarea>\r\n"
        + app().CreateHtmlTailForApp();
    const std::size_t shown = ui().PageCount();
    app().AppPages().ShowFormattedHtml(page, &values);
    const auto composed = ui().WaitForPage(L"Type a character", shown);
    ASSERT_TRUE(composed);
    EXPECT_EQ(composed->content.Find(L"<script>"), -1);
    EXPECT_EQ(composed->content.Find(L"<b>"), -1);
    EXPECT_NE(composed->content.Find(L"value=\"&lt;b&gt;Ann\""), -1);
    EXPECT_NE(composed->content.Find(L"&lt;/textarea&gt;&lt;script&gt;alert(1)&lt;/script&gt;</textarea>"), -1);
    EXPECT_EQ(app().GetLastLocalHtmlPath(), composed->path);
    EXPECT_NE(composed->content.Find(L"Info and help at: https://cuemora.app"), -1);
}

// With no settings the client goes to the local server of the run command, and trusts
// that server's authority when the run command has copied it into the user data folder.
TEST(RehearsalServer, DefaultsReachTheLocalServerAndItsAuthorityInTheUserDataFolder)
{
    for (const bool copied : { false, true }) {
        AppHarness<LimelitApp> harness(TestAudioDevices::Factory());
        const std::filesystem::path caFile = harness.UserData() / "LocalServerCA.pem";
        if (copied) {
            std::filesystem::create_directories(harness.UserData());
            std::ofstream(caFile) << "-----BEGIN CERTIFICATE-----\n";
        }
        harness.Start();
        // A first start asks for the language.
        ASSERT_TRUE(harness.ui().WaitForPage(L"value=\"native.htm\"")) << copied;
        const HttpClient* client = harness.app().Client();
        ASSERT_NE(client, nullptr) << copied;
        EXPECT_EQ(client->host, L"https://localhost:8443");
        EXPECT_TRUE(client->secure);
        EXPECT_EQ(client->TrustedCaFile(), copied ? FromUTF8(caFile.string()) : String()) << copied;
    }
}

// Help and the FAQ pages: the Help tab works once the tabs are active, the help page of
// start-up (11) shows without the template's form, and the FAQ pages lead from one to
// the next, the first without "Previous FAQ" and the last without "Next FAQ".
TEST_F(Rehearsal, HelpAndFaqPagesLeadFromOneToTheNext)
{
    const std::size_t before = ui().PageCount();
    app().OnTabButton(2);
    ASSERT_TRUE(ui().Drain());
    EXPECT_EQ(ui().PageCount(), before) << "a tab before the tabs are active is ignored";
    ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }));
    ASSERT_TRUE(ui().WaitForPage(L"I am the Director"));

    std::size_t shown = ui().PageCount();
    app().OnTabButton(2);
    const auto help = ui().WaitForPage(L"<div id=\"marker\">", shown);
    ASSERT_TRUE(help);
    EXPECT_EQ(app().Help().HelpScreenNumber(), 11);
    EXPECT_EQ(help->content.Find(L"Quit Help"), -1) << "help page 11 has no form";
    EXPECT_EQ(ui().DisabledTabs().back(), 2);

    ASSERT_GE(app().Help().FaqCount(), 6u);
    const unsigned long last = app().Help().FaqCount();
    struct Case {
        const wchar_t* page;
        bool previous;
        bool next;
    };
    String lastPage;
    lastPage << static_cast<int>(last);
    for (const Case& c :
        { Case { L"1", false, true }, Case { L"2", true, true }, Case { lastPage.c_str(), true, false } }) {
        shown = ui().PageCount();
        ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(
            L"faqhandler_placeholder.htm", L"usagefaq.htm", { { L"Page", c.page }, { L"Decision", L"Go" } }));
        const auto faq = ui().WaitForPage(L"value=\"FAQs\"", shown);
        ASSERT_TRUE(faq) << ToUTF8(c.page);
        EXPECT_EQ(faq->content.Find(L"value=\"Previous FAQ\"") >= 0, c.previous) << ToUTF8(c.page);
        EXPECT_EQ(faq->content.Find(L"value=\"Next FAQ\"") >= 0, c.next) << ToUTF8(c.page);
    }
    // "Previous FAQ" from the last goes back one.
    shown = ui().PageCount();
    ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(
        L"action_placeholder.htm", L"anysource_placeholder.htm", { { L"Decision", L"Previous FAQ" } }));
    ASSERT_TRUE(ui().WaitForPage(L"value=\"Next FAQ\"", shown));
    EXPECT_EQ(app().Help().CurrentFaq(), static_cast<int>(last) - 1);

    shown = ui().PageCount();
    ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(
        L"action_placeholder.htm", L"anysource_placeholder.htm", { { L"Decision", L"FAQs" } }));
    ASSERT_TRUE(ui().WaitForPage(L"faqhandler_placeholder.htm", shown)) << "the FAQ index";
}

// The voice page lists the installed voices of the language with the first one chosen
// when there is no choice yet; testing another voice stores it and speaks the phrase with
// it; a language without voices gets the voices-needed page.
TEST_F(Rehearsal, PromptVoiceIsChosenFromTheInstalledVoices)
{
    EXPECT_EQ(app().Voices().GetChoiceForLanguage(L"English"), L"");
    // Start-up looks for the voices of the language first.
    String none;
    ASSERT_TRUE(app().Voices().TestForInstalledVoices(L"English", none));
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_EQ(app().Config()->GetString(L"Application", L"Skipping Voices", L""), L"no");
    std::size_t shown = ui().PageCount();
    app().Voices().ShowVoiceChoiceScreen(L"English");
    const auto page = ui().WaitForPage(L"<option value=", shown);
    ASSERT_TRUE(page) << "the installed English voices are listed";
    const String first = app().Voices().GetChoiceForLanguage(L"English");
    ASSERT_FALSE(first.IsEmpty()) << "the first voice becomes the choice";
    EXPECT_NE(page->content.Find(String(L"<option value=\"") + HtmlEscape(first) + L"\" selected>"), -1);
    EXPECT_NE(page->content.Find(L"name=\"language\" value=\"English\""), -1);

    // Another voice of the list: the one after the first option.
    const long second
        = page->content.Find(L"<option value=\"", static_cast<unsigned long>(page->content.Find(L"</option>")));
    ASSERT_GE(second, 0) << "espeak-ng installs several English voices";
    const long quote = page->content.Find(L"\"", static_cast<unsigned long>(second) + 15);
    const String other
        = page->content.Mid(static_cast<unsigned long>(second) + 15, static_cast<unsigned long>(quote - second - 15));
    const int spoken = *m_speakerStarts;
    shown = ui().PageCount();
    ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(L"tandc.htm", L"voices.htm",
        { { L"language", L"English" }, { L"voices", other }, { L"Decision", L"Test Choice" } }));
    ASSERT_TRUE(ui().WaitUntil([&] { return *m_speakerStarts > spoken; }, 20000))
        << "the test phrase was played on the speaker";
    EXPECT_EQ(app().Voices().GetChoiceForLanguage(L"English"), other);

    std::filesystem::copy_file(
        m_harness.LocalWeb() / "voicesneeded_English.htm", m_harness.LocalWeb() / "voicesneeded_Klingon.htm");
    String needed;
    EXPECT_FALSE(app().Voices().TestForInstalledVoices(L"Klingon", needed));
    EXPECT_NE(needed.Find(L"You need to install text-to-speech voices: Klingon."), -1);
}

// The language and the profile live in the settings, so a restart finds them again; the
// built-in messages follow the language.
TEST_F(Rehearsal, KeepsTheLanguageAndTheProfileInTheSettings)
{
    EXPECT_EQ(app().Profile().NativeLanguage(), L"English");
    EXPECT_EQ(app().InterfaceLanguages().BuiltInMessages().GetPleaseWaitMsg(), L"Please wait . . . ");

    app().Profile().SetNativeLanguage(
        app().InterfaceLanguages().EnglishTranslationOfLanguageChoice(L"Italiano lernen"));
    EXPECT_EQ(app().Profile().NativeLanguage(), L"Italian");
    EXPECT_EQ(app().Config()->GetString(L"Application", L"Native", L""), L"Italian");
    EXPECT_EQ(app().InterfaceLanguages().BuiltInMessages().GetPleaseWaitMsg(), L"Attendi prego . . . ");
    EXPECT_EQ(app().InterfaceLanguages().LanguageChoiceTranslationOfEnglish(L"Spanish", L"Italian"), L"Spagnolo");

    app().Profile().StoreUserName(L"Ann Lee");
    EXPECT_EQ(app().Profile().UserName(), L"Ann Lee");
    EXPECT_EQ(app().Config()->GetString(L"UserDetails", L"Name", L""), L"Ann Lee");
    ASSERT_EQ(app().Config()->WriteProfileStr(L"UserDetails", L"Name", L"Ann Smith"), nullptr);
    app().Profile().ReadUserName();
    EXPECT_EQ(app().Profile().UserName(), L"Ann Smith");
}

} // namespace

// Every form of the program has its handler from the start. A page that is not a form's
// source reaches none.
TEST(RehearsalForms, EveryFormKeyHasItsHandler)
{
    AppHarness<LimelitApp> harness(TestAudioDevices::Factory());
    // Not started: the submissions below wait in the form queue and none is handled.
    const struct {
        const wchar_t* target;
        const wchar_t* source;
    } forms[] = {
        { L"title.htm", L"native.htm" },
        { L"register1.htm", L"title.htm" },
        { L"devicecode.htm", L"register1.htm" },
        { L"personal.htm", L"devicecode.htm" },
        { L"audiodevices.htm", L"personal.htm" },
        { L"home.htm", L"tandc.htm" },
        { L"action_placeholder.htm", L"anysource_placeholder.htm" },
        { L"tandc.htm", L"voices.htm" },
        { L"faqhandler_placeholder.htm", L"usagefaq.htm" },
        { L"home.htm", L"startlearning.htm" },
        { L"action_placeholder.htm", L"problem.htm" },
        { L"anysource_placeholder.htm", L"voicesneeded.htm" },
        { L"voices.htm", L"audiodevices.htm" },
        { L"addcharacter.htm", L"createproduction.htm" },
        { L"addcastandcrew.htm", L"addcharacter.htm" },
        { L"assignroles.htm", L"addcastandcrew.htm" },
        { L"assignprincipals.htm", L"assignroles.htm" },
        { L"addscenes.htm", L"assignprincipals.htm" },
        { L"officereport.htm", L"addscenes.htm" },
        { L"addcharacter.htm", L"editproduction.htm" },
        { L"rolechange_placeholder.htm", L"assignroles.htm" },
        { L"audioactions_placeholder.htm", L"recordingselection.htm" },
        { L"audioactions_placeholder.htm", L"line_record.htm" },
        { L"audioactions_placeholder.htm", L"mixaudioselection.htm" },
        { L"audioactions_placeholder.htm", L"mixcharacterselection.htm" },
        { L"audioactions_placeholder.htm", L"mixspokenline.htm" },
        { L"audioactions_placeholder.htm", L"mixplaylines.htm" },
        { L"officereporthandler_placeholder.htm", L"personnelemail.htm" },
        { L"player_placeholder.htm", L"lineplayer.htm" },
        { L"player_placeholder.htm", L"playerselection.htm" },
        { L"player_placeholder.htm", L"getmissingmix.htm" },
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(ToUTF8(form.target) + " from " + ToUTF8(form.source));
        const String url
            = HeadlessProxyAppImp::SubmissionUrl(form.target, form.source, { { L"Decision", L"Continue" } });
        EXPECT_FALSE(WebFormHandler::HandleQueryString(url));
    }
    EXPECT_TRUE(WebFormHandler::HandleQueryString(
        HeadlessProxyAppImp::SubmissionUrl(L"title.htm", L"nosuchpage.htm", { { L"Decision", L"Continue" } })));
}

// The mix-update list keeps one line per production code, the latest time it was
// obtained, and is kept in the settings.
TEST_F(Rehearsal, MarkMixObtainedKeepsOneLinePerMix)
{
    app().MixUpdates().MarkMixObtained(L"P12345678");
    app().MixUpdates().MarkMixObtained(L"P87654321");
    app().MixUpdates().MarkMixObtained(L"P12345678");
    const VArray<String> updates = app().MixUpdates().MixUpdates();
    ASSERT_EQ(updates.Count(), 2u);
    EXPECT_EQ(updates[0].Find(L"P12345678 "), 0);
    EXPECT_EQ(updates[1].Find(L"P87654321 "), 0);
    EXPECT_NE(updates[0].Find(L" - "), -1) << ToUTF8(updates[0]);
    VArray<String> stored;
    app().GetConfigList(L"MixUpdateInfo", stored);
    ASSERT_EQ(stored.Count(), 2u);
    EXPECT_EQ(stored[0], updates[0]);
    EXPECT_EQ(stored[1], updates[1]);
}
