// Registration on the headless UI binding against the real server over HTTPS on loopback
// (SQLite, mail to the outbox): the pages of each stage, the device code from the mail,
// the messages of wrong input and of a server that cannot be reached, and restarts.
#include "rehearsal/testing/ServerBackedAppTest.h"

#include <chrono>
#include <cstdlib>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

class Registration : public ServerBackedAppTest { };

// A new user goes from the language page to the start page; every stage is stored, and a
// restart resumes at the stage reached.
TEST_F(Registration, FirstRunReachesTheStartPageAndRestartsResumeWhereTheUserStopped)
{
    ASSERT_TRUE(StartApp(false, L"value=\"native.htm\"")) << "a first start asks for the language";
    EXPECT_EQ(app().FirstRun().Stage(), RegistrationStage::Language);

    ASSERT_TRUE(Submit(L"title.htm", L"native.htm", { { L"Decision", L"English" } }, L"value=\"title.htm\""));
    EXPECT_EQ(Stored(L"Application", L"Opening Screen"), L"1");
    EXPECT_EQ(Stored(L"Application", L"Native"), L"English");
    ASSERT_TRUE(StartApp(true, L"value=\"title.htm\"")) << "a restart at stage 1 shows the title page";

    ASSERT_TRUE(Submit(L"register1.htm", L"title.htm", { { L"Decision", L"Continue" } }, L"value=\"register1.htm\""));
    EXPECT_EQ(Stored(L"Application", L"Opening Screen"), L"2");

    // An invalid address is refused before anything is sent.
    const auto invalid = Submit(L"devicecode.htm", L"register1.htm",
        { { L"Email", L"not an address" }, { L"Decision", L"Continue" } }, L"must contain an '@' character");
    ASSERT_TRUE(invalid) << "the validator's message is shown at the field";
    EXPECT_EQ(Stored(L"Application", L"Opening Screen"), L"2");

    ASSERT_TRUE(Submit(L"devicecode.htm", L"register1.htm",
        { { L"Email", L"Ann.Lee@Example.org" }, { L"Decision", L"Continue" } }, L"value=\"devicecode.htm\""));
    EXPECT_EQ(Stored(L"Application", L"Opening Screen"), L"3");
    EXPECT_EQ(Stored(L"UserDetails", L"Email"), L"ann.lee@example.org") << "the address is sent in lower case";
    const std::string code = DeviceCodeMailedTo("ann.lee@example.org");
    ASSERT_FALSE(code.empty()) << "no registration mail in the outbox";
    ASSERT_TRUE(StartApp(true, L"value=\"devicecode.htm\"")) << "a restart at stage 3 shows the device-code page";

    const auto wrong = Submit(L"personal.htm", L"devicecode.htm",
        { { L"DeviceID", L"WRONGCODE123" }, { L"Decision", L"Continue" } }, L"Problem with the entered code.");
    ASSERT_TRUE(wrong) << "a wrong code shows the device-code message";
    EXPECT_EQ(Stored(L"Application", L"Opening Screen"), L"3");

    const auto personal = Submit(L"personal.htm", L"devicecode.htm",
        { { L"DeviceID", FromUTF8(" " + code + " ") }, { L"Decision", L"Continue" } }, L"value=\"personal.htm\"");
    ASSERT_TRUE(personal);
    EXPECT_NE(personal->content.Find(L"ann.lee@example.org"), -1);
    EXPECT_EQ(Stored(L"Application", L"Opening Screen"), L"4");
    EXPECT_EQ(Stored(L"UserDetails", L"DeviceID"), FromUTF8(code));
    ASSERT_TRUE(StartApp(true, L"value=\"personal.htm\"")) << "a restart at stage 4 shows the personal details";

    ASSERT_TRUE(Submit(L"audiodevices.htm", L"personal.htm",
        { { L"Name", L"Ann Lee" }, { L"Email", L"ann.lee@example.org" }, { L"Customising", L"no" },
            { L"Decision", L"Continue" } },
        L"value=\"tandc.htm\""));
    EXPECT_EQ(Stored(L"Application", L"Opening Screen"), L"5");
    EXPECT_EQ(Stored(L"UserDetails", L"Name"), L"Ann Lee");
    ASSERT_TRUE(StartApp(true, L"value=\"tandc.htm\"")) << "a restart at stage 5 shows the terms";

    ASSERT_TRUE(Submit(L"home.htm", L"tandc.htm", { { L"Decision", L"Continue" } },
        L"You cannot continue unless you tick the box to confirm your acceptance."));
    EXPECT_EQ(Stored(L"Application", L"Opening Screen"), L"5");
    // Then the microphone and the speaker, each listed with the first selected.
    const auto devices = Submit(L"home.htm", L"tandc.htm", { { L"Accept T&C", L"on" }, { L"Decision", L"Continue" } },
        L"value=\"audiodevices.htm\"");
    ASSERT_TRUE(devices);
    EXPECT_EQ(Stored(L"Application", L"Opening Screen"), L"6");
    EXPECT_NE(devices->content.Find(L"<option selected>Test Microphone</option>"), -1);
    EXPECT_NE(devices->content.Find(L"<option selected>Test Speaker</option>"), -1);
    ASSERT_TRUE(StartApp(true, L"value=\"audiodevices.htm\"")) << "until they are chosen, start-up asks for them";
    ASSERT_TRUE(ChooseTheTestDevices(L"Use These Devices", L"startlearning.htm"));
    EXPECT_EQ(Stored(L"Application", L"AudioInputDevice"), L"Test Microphone");
    EXPECT_EQ(Stored(L"Application", L"AudioOutputDevice"), L"Test Speaker");
    ASSERT_TRUE(StartApp(true, L"startlearning.htm")) << "a registered user with devices starts at the start page";

    // The same address again on this machine needs no new code.
    Setting(L"Application", L"Opening Screen", L"2");
    const auto email = StartApp(true, L"value=\"register1.htm\"");
    ASSERT_TRUE(email) << "a restart at stage 2 shows the e-mail page";
    EXPECT_NE(email->content.Find(L"value=\"ann.lee@example.org\""), -1) << "with the stored address filled in";
    const auto again = Submit(L"devicecode.htm", L"register1.htm",
        { { L"Email", L"ann.lee@example.org" }, { L"Decision", L"Continue" } }, L"value=\"personal.htm\"");
    ASSERT_TRUE(again);
    EXPECT_NE(again->content.Find(L"Ann Lee"), -1) << "the name comes back from the server";
}

// Going back stores the stage of the page shown, so a restart shows that page again.
TEST_F(Registration, GoingBackStoresTheStageOfThePageShown)
{
    ASSERT_TRUE(StartApp(false, L"value=\"native.htm\""));
    ASSERT_TRUE(Submit(L"title.htm", L"native.htm", { { L"Decision", L"English" } }, L"value=\"title.htm\""));
    ASSERT_TRUE(Submit(L"register1.htm", L"title.htm", { { L"Decision", L"Continue" } }, L"value=\"register1.htm\""));
    ASSERT_TRUE(Submit(L"devicecode.htm", L"register1.htm", { { L"Decision", L"<==" } }, L"value=\"title.htm\""));
    EXPECT_EQ(app().FirstRun().Stage(), RegistrationStage::Title);
    ASSERT_TRUE(StartApp(true, L"value=\"title.htm\""));

    ASSERT_TRUE(
        Submit(L"register1.htm", L"title.htm", { { L"Decision", L"Change Language" } }, L"value=\"native.htm\""));
    EXPECT_EQ(app().FirstRun().Stage(), RegistrationStage::Language);
    ASSERT_TRUE(StartApp(true, L"value=\"native.htm\""));
}

// A problem report reaches the server, which acknowledges it by mail in the user's
// language, and the user is thanked.
TEST_F(Registration, AProblemReportReachesTheServerAndIsAcknowledgedByMail)
{
    RegisterAs("carol@example.org", L"Carol");
    std::size_t shown = ui().PageCount();
    app().Help().ShowProblemReport();
    ASSERT_TRUE(ui().WaitForPage(L"value=\"problem.htm\"", shown));

    const auto empty = Submit(L"action_placeholder.htm", L"problem.htm",
        { { L"Comments", L"  " }, { L"Decision", L"Report To Cuemora" } }, L"value=\"problem.htm\"");
    ASSERT_TRUE(empty) << "empty comments are refused on the page";

    shown = ui().PageCount();
    ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(L"action_placeholder.htm", L"problem.htm",
        { { L"Comments", L"The bell rings twice." }, { L"Decision", L"Report To Cuemora" } }));
    ASSERT_TRUE(ui().WaitForPage(L"Thank you for your feedback!", shown));
    ASSERT_TRUE(ui().AnswerAskBox(L"OK", shown));
    ASSERT_TRUE(ui().WaitForPage(L"value=\"Audio Devices\"", shown)) << "then the More tab's page";

    const std::string mail = WaitForMail("carol@example.org", "Your recent Cuemora problem report");
    ASSERT_FALSE(mail.empty()) << "no acknowledgement in the outbox";
    EXPECT_NE(mail.find("Thank you for your recent report"), std::string::npos) << mail;
}

// A user who chooses Spanish registers in Spanish: the pages before the code come with the
// program, the rest and the program's texts come in the archive the server hands out
// once the code is verified.
TEST_F(Registration, ASpanishUserGetsTheTranslationsFromTheServer)
{
    InstallTranslations();
    ASSERT_TRUE(StartApp(false, L"value=\"native.htm\""));
    ASSERT_TRUE(
        Submit(L"title.htm", L"native.htm", { { L"Decision", L"Aprender en espa\u00f1ol" } }, L"value=\"title.htm\""));
    EXPECT_EQ(app().Profile().NativeLanguage(), L"Spanish");
    ASSERT_TRUE(Submit(L"register1.htm", L"title.htm", { { L"Decision", L"Continue" } }, L"value=\"register1.htm\""));
    const auto codePage = Submit(L"devicecode.htm", L"register1.htm",
        { { L"Email", L"dora@example.org" }, { L"Decision", L"Continue" } }, L"value=\"devicecode.htm\"");
    ASSERT_TRUE(codePage);
    EXPECT_NE(codePage->content.Find(L"lang=\"es\""), -1) << "the Spanish page the program comes with";
    const std::string code = DeviceCodeMailedTo("dora@example.org", kSpanishCodeIntro);
    ASSERT_FALSE(code.empty()) << "no Spanish registration mail";

    const auto personal = Submit(L"personal.htm", L"devicecode.htm",
        { { L"DeviceID", FromUTF8(code) }, { L"Decision", L"Continue" } }, L"value=\"personal.htm\"");
    ASSERT_TRUE(personal);
    EXPECT_NE(personal->content.Find(L"lang=\"es\""), -1) << "the Spanish page from the archive";
    EXPECT_TRUE(std::filesystem::exists(m_harness->UserData() / "Downloads" / "Spanish.zip"));
    EXPECT_EQ(NATIVE(L"Report To Cuemora"), L"Enviar a Cuemora");
    EXPECT_EQ(NATIVE(L"A text nobody translated"), L"A text nobody translated");

    // A restart reads the archive already downloaded.
    ASSERT_TRUE(StartApp(true, L"value=\"personal.htm\""));
    EXPECT_EQ(NATIVE(L"Report To Cuemora"), L"Enviar a Cuemora");

    // A download damaged on this machine (a disc that filled up, say) is fetched again.
    const std::filesystem::path download = m_harness->UserData() / "Downloads" / "Spanish.zip";
    const auto whole = std::filesystem::file_size(download);
    m_harness.reset();
    std::filesystem::resize_file(download, whole / 2);
    ASSERT_TRUE(StartApp(true, L"value=\"personal.htm\""));
    EXPECT_EQ(NATIVE(L"Report To Cuemora"), L"Enviar a Cuemora");
    EXPECT_EQ(std::filesystem::file_size(download), whole);

    // The rest of the first run and the More tab in Spanish.
    ASSERT_TRUE(Submit(L"audiodevices.htm", L"personal.htm",
        { { L"Name", L"Dora" }, { L"Customising", L"no" }, { L"Decision", L"Continuar" } }, L"value=\"tandc.htm\""));
    ASSERT_TRUE(Submit(L"home.htm", L"tandc.htm", { { L"Accept T&C", L"yes" }, { L"Decision", L"Continuar" } },
        L"Usar estos dispositivos"));
    ASSERT_TRUE(ChooseTheTestDevices(L"Usar estos dispositivos", L"value=\"Empezar\""));
    ASSERT_TRUE(Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Empezar" } }, L"Dirijo la obra"));
    std::size_t shown = ui().PageCount();
    app().OnTabButton(4);
    ASSERT_TRUE(ui().WaitForPage(L"value=\"Dispositivos de audio\"", shown));
    EXPECT_EQ(ui().TabLabels(), (std::vector<String> { L"Audio", L"Ayuda", L"Oficina", L"M\u00e1s" }));
    ASSERT_TRUE(Submit(L"action_placeholder.htm", L"anysource_placeholder.htm",
        { { L"Decision", L"Dispositivos de audio" } }, L"<option selected>Test Microphone</option>"));
    shown = ui().PageCount();
    ASSERT_TRUE(Submit(L"action_placeholder.htm", L"anysource_placeholder.htm",
        { { L"Decision", L"Datos de la cuenta" } }, L"value=\"personal.htm\""));
    ASSERT_TRUE(ui().WaitForPage(L"Dora", shown)) << "the account details come from the server";
}

// An archive the server hands out damaged leaves the user on the code page with the
// language's message, the program in English and running.
TEST_F(Registration, ADamagedArchiveFromTheServerLeavesTheUserOnThePageInEnglish)
{
    std::filesystem::create_directories(m_serverRoot.Root() / "data" / "translations");
    std::ofstream(m_serverRoot.Native("data/translations/Spanish.zip"), std::ios::binary)
        << "PK\x03\x04 not the rest of an archive";

    ASSERT_TRUE(StartApp(false, L"value=\"native.htm\""));
    ASSERT_TRUE(
        Submit(L"title.htm", L"native.htm", { { L"Decision", L"Aprender en espa\u00f1ol" } }, L"value=\"title.htm\""));
    ASSERT_TRUE(Submit(L"register1.htm", L"title.htm", { { L"Decision", L"Continue" } }, L"value=\"register1.htm\""));
    ASSERT_TRUE(Submit(L"devicecode.htm", L"register1.htm",
        { { L"Email", L"dora@example.org" }, { L"Decision", L"Continue" } }, L"value=\"devicecode.htm\""));
    const std::string code = DeviceCodeMailedTo("dora@example.org", kSpanishCodeIntro);
    ASSERT_FALSE(code.empty());

    const String problem = app().FirstRun().InterfaceLanguages().BuiltInMessages().GetInternetProblemMsg();
    const auto refused = Submit(L"personal.htm", L"devicecode.htm",
        { { L"DeviceID", FromUTF8(code) }, { L"Decision", L"Continue" } }, HtmlEscape(problem).c_str());
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->content.Find(L"value=\"devicecode.htm\""), -1) << "still the code page";
    EXPECT_EQ(NATIVE(L"Report To Cuemora"), L"Report To Cuemora");
    EXPECT_EQ(Stored(L"Application", L"Opening Screen"), L"3") << "a restart comes back to the code page";
}

// With the server gone the page stays, with the language's message, and nothing is lost:
// the same submission works once the server is back.
TEST_F(Registration, AServerThatCannotBeReachedLeavesTheUserOnThePage)
{
    ASSERT_TRUE(StartApp(false, L"value=\"native.htm\""));
    ASSERT_TRUE(Submit(L"title.htm", L"native.htm", { { L"Decision", L"English" } }, L"value=\"title.htm\""));
    ASSERT_TRUE(Submit(L"register1.htm", L"title.htm", { { L"Decision", L"Continue" } }, L"value=\"register1.htm\""));

    ASSERT_EQ(m_server->Stop(), 0);
    const Fields fields { { L"Email", L"bob@example.org" }, { L"Decision", L"Continue" } };
    const auto down = Submit(L"devicecode.htm", L"register1.htm", fields,
        L"There was a problem. Please check your Internet connection. (6)");
    ASSERT_TRUE(down);
    EXPECT_NE(down->content.Find(L"bob@example.org"), -1) << "the address typed is kept";
    EXPECT_EQ(Stored(L"Application", L"Opening Screen"), L"2");

    // The server comes back on a port of its own (its previous one may have been taken
    // meanwhile); the application, started again, finds it there and resumes at the page.
    StartServer();
    ASSERT_TRUE(StartApp(true, L"value=\"register1.htm\""));
    ASSERT_TRUE(Submit(L"devicecode.htm", L"register1.htm", fields, L"value=\"devicecode.htm\""));
    const std::string code = DeviceCodeMailedTo("bob@example.org");
    ASSERT_FALSE(code.empty());
    ASSERT_TRUE(Submit(L"personal.htm", L"devicecode.htm",
        { { L"DeviceID", FromUTF8(code) }, { L"Decision", L"Continue" } }, L"value=\"personal.htm\""));

    // A restart at the personal details while the server is down still shows the page,
    // with what this machine knows.
    ASSERT_EQ(m_server->Stop(), 0);
    const auto offline = StartApp(true, L"value=\"personal.htm\"");
    ASSERT_TRUE(offline);
    EXPECT_NE(offline->content.Find(L"bob@example.org"), -1);
}

} // namespace
