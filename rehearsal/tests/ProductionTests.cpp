// A director's production on the headless UI binding against the real server over HTTPS
// on loopback (SQLite, mail to the outbox): the set-up pages from creation to commit, the
// office report at each stage, the invitations and change notices, restarts, a production
// fetched back from the server, two productions, and a commit while the server is down.
#include "rehearsal/testing/DirectorSetUpTest.h"

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

class Productions : public DirectorSetUpTest { };

// The whole set-up through the pages, the commit, and an invitation for every member that
// carries the grouped production code and that member's own crew code.
TEST_F(Productions, ADirectorSetsUpAndCommitsAndEveryMemberIsInvited)
{
    RegisterAs(kDirector, L"Dana");
    OpenTheFirstProductionForm();
    SetUpTheTempest();
    const std::size_t before = ReadOutbox(Outbox()).size();
    Commit();
    const Production production = Current();
    ASSERT_FALSE(production.ProductionCode().IsEmpty());
    const std::string grouped = ToUTF8(GroupCode(production.ProductionCode()));

    for (const char* address : { "ann@example.org", "ben@example.org", "cy@example.org", "dee@example.org" }) {
        SCOPED_TRACE(address);
        const std::string mail = WaitForMail(address, kInvitationText);
        ASSERT_FALSE(mail.empty());
        EXPECT_NE(mail.find(": " + grouped + " C"), std::string::npos) << mail;
        EXPECT_EQ(mail.find(kNoticeText), std::string::npos);
    }
    // The crew code in a member's mail is that member's: accepting it gives his job.
    const std::string ben = WaitForMail("ben@example.org", kInvitationText);
    const std::size_t at = ben.find(": " + grouped + " ");
    ASSERT_NE(at, std::string::npos);
    std::string code = ben.substr(at + 2 + grouped.size() + 1);
    code = code.substr(0, code.find_first_of("\r\n"));
    SafeItem<SimpleSoap> job;
    ASSERT_EQ(AcceptInvitation(
                  app().Exchanges(), app().Profile().Identity(), production.ProductionCode(), FromUTF8(code), job),
        nullptr);
    XMLTag* personnel = job->GetRoot()->FindNestedTag(L"Production")->FindNestedTag(L"Personnel");
    ASSERT_EQ(personnel->GetNestedCount(), 1u);
    EXPECT_EQ(personnel->GetNestedTag(0)->GetAttrValue(0), L"Ben Day");

    // Committed and unchanged: the report offers no commit.
    const auto report = Act(L"Progress Report", kOfficeReport);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->content.Find(L"value=\"Commit Changes\""), -1);
    EXPECT_EQ(MailByAddress(before).size(), 4u) << "one mail for each member, none for the director";
}

// A later commit invites only the new member and the one whose address changed; everyone
// else is told what changed.
TEST_F(Productions, ASecondCommitInvitesTheNewAndTellsTheRestWhatChanged)
{
    RegisterAs(kDirector, L"Dana");
    OpenTheFirstProductionForm();
    SetUpTheTempest();
    Commit();
    for (const char* address : { "ann@example.org", "ben@example.org", "cy@example.org", "dee@example.org" })
        ASSERT_FALSE(WaitForMail(address, kInvitationText).empty()) << address;
    const std::size_t before = ReadOutbox(Outbox()).size();

    ASSERT_TRUE(OnReport(L"Add More Personnel", L"id=\"person_selector\""));
    ASSERT_TRUE(OnCast(L"Add Cast or Crew", { { L"Name", L"Eve Moss" }, { L"Email", L"eve@example.org" } },
        L"<option>Eve Moss-eve@example.org"));
    ASSERT_TRUE(OnCast(L"Go back to Add Characters", {}, L"id=\"character_selector\""));
    const std::size_t shown = ui().PageCount();
    ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(L"addcastandcrew.htm", L"addcharacter.htm",
        { { L"AddedCharacter", L"Caliban" }, { L"Decision", L"Remove Character" } }));
    ASSERT_TRUE(ui().AnswerAskBox(L"Yes", shown, 10000));
    ASSERT_TRUE(ui().WaitUntil([&] { return !Current().CharacterAlreadyAdded(L"Caliban"); }));
    EXPECT_FALSE(Current().GetPerson(L"Cy Ray")->HasActingAssignments()) << "the character's actors lose it";

    ASSERT_TRUE(Act(L"Email Personnel", L"value=\"Ann Lee\""));
    ASSERT_TRUE(Press(L"officereporthandler_placeholder.htm", L"personnelemail.htm", L"Next",
        { { L"Person", L"Ann Lee" }, { L"Email", L"ann@example.org" } }, L"value=\"Ben Day\""));
    // Moving on with an unsaved edit is refused.
    ASSERT_TRUE(Press(L"officereporthandler_placeholder.htm", L"personnelemail.htm", L"Next",
        { { L"Person", L"Ben Day" }, { L"Email", L"benjamin@example.org" } }, L"Save or Cancel edit"));
    ASSERT_TRUE(Press(L"officereporthandler_placeholder.htm", L"personnelemail.htm", L"Save Email",
        { { L"Person", L"Ben Day" }, { L"Email", L"benjamin@example.org" } }, L"value=\"benjamin@example.org\""));

    // Saving the address committed the production: Ben and Eve are invited, the others told.
    const std::map<std::string, const char*> expected { { "ann@example.org", kNoticeText },
        { "benjamin@example.org", kInvitationText }, { "cy@example.org", kNoticeText },
        { "dee@example.org", kNoticeText }, { "eve@example.org", kInvitationText } };
    for (const auto& [address, text] : expected)
        ASSERT_FALSE(WaitForMail(address, text).empty()) << address;
    const auto mail = MailByAddress(before);
    EXPECT_EQ(mail.size(), expected.size());
    for (const auto& [address, received] : mail) {
        SCOPED_TRACE(address);
        ASSERT_EQ(received.size(), 1u);
        const std::string text = received.front().Everything();
        ASSERT_TRUE(expected.count(address));
        EXPECT_NE(text.find(expected.at(address)), std::string::npos) << text;
        if (std::string(expected.at(address)) == kNoticeText) {
            EXPECT_NE(text.find("Characters removed: Caliban"), std::string::npos) << text;
            EXPECT_NE(text.find("New personnel recently joined the production: Eve Moss"), std::string::npos);
        }
    }
    const auto report = Act(L"Progress Report", kOfficeReport);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->content.Find(L"value=\"Commit Changes\""), -1) << "everything is committed";
}

// A restart reopens the production at the set-up page its progress leads to; with its
// local files gone, the production comes back from the server as last committed.
TEST_F(Productions, ARestartReopensTheProductionAndLostFilesComeBackFromTheServer)
{
    RegisterAs(kDirector, L"Dana");
    OpenTheFirstProductionForm();
    ASSERT_TRUE(OnCreate(L"Macbeth", L"id=\"character_selector\""));
    ASSERT_TRUE(OnCharacters(L"Add Character", { { L"ScriptName", L"Macbeth" } }, L"<option>Macbeth"));

    ASSERT_TRUE(StartApp(true, L"startlearning.htm"));
    const auto reopened
        = Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, L"character_selector");
    ASSERT_TRUE(reopened) << "characters are not finished: the character page";
    EXPECT_NE(reopened->content.Find(L"Macbeth</p>"), -1) << "the production's name under the title";
    EXPECT_NE(reopened->content.Find(L"<option>Macbeth</option>"), -1);

    ASSERT_TRUE(Act(L"Add Production", L"value=\"createproduction.htm\""));
    SetUpTheTempest();
    Commit();
    const Production committed = Current();
    for (const wchar_t* suffix : { L"_Production.xml", L"_Committed.xml" })
        std::filesystem::remove(m_harness->UserData() / ToUTF8(String(L"TheTempest") + suffix));
    // The settings name the production; a server-side record is what is left of it.
    ASSERT_TRUE(StartApp(true, L"startlearning.htm"));
    const auto fetched = Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, kOfficeReport);
    ASSERT_TRUE(fetched) << "a committed production has finished its set-up: the office report";
    EXPECT_EQ(Current().ProductionCode(), committed.ProductionCode());
    EXPECT_EQ(Current().Personnel().size(), committed.Personnel().size());
    EXPECT_TRUE(Current().GetPerson(L"Ben Day")->IsUnderstudy(L"Ariel"));
    EXPECT_TRUE(std::filesystem::exists(m_harness->UserData() / "TheTempest_Committed.xml"));
    EXPECT_EQ(fetched->content.Find(L"value=\"Commit Changes\""), -1) << "nothing to commit";
}

// Two productions: the list shows both and switches between them; a rename keeps the
// files and moves the production to the end of the list.
TEST_F(Productions, TwoProductionsSwitchThroughTheListAndARenameKeepsTheFiles)
{
    RegisterAs(kDirector, L"Dana");
    OpenTheFirstProductionForm();
    ASSERT_TRUE(OnCreate(L"Macbeth", L"id=\"character_selector\""));
    ASSERT_TRUE(OnCharacters(L"Add Character", { { L"ScriptName", L"Banquo" } }, L"<option>Banquo"));
    ASSERT_TRUE(Act(L"Add Production", L"value=\"createproduction.htm\""));
    // A name whose file would be another production's is refused.
    ASSERT_TRUE(OnCreate(L"Mac-beth!", L"A production of this name already exists."));
    ASSERT_TRUE(OnCreate(L"Hamlet", L"id=\"character_selector\""));
    EXPECT_EQ(Current().Name(), L"Hamlet");

    const auto list = Act(L"Change Production", L"name=\"ProductionsList\"");
    ASSERT_TRUE(list);
    EXPECT_NE(list->content.Find(L"<option selected>Hamlet</option><option>Macbeth</option>"), -1)
        << ToUTF8(list->content);
    const auto macbeth = Submit(L"action_placeholder.htm", L"anysource_placeholder.htm",
        { { L"ProductionsList", L"Macbeth" }, { L"Decision", L"Change To Production" } }, L"<option>Banquo");
    ASSERT_TRUE(macbeth);
    EXPECT_EQ(Current().Name(), L"Macbeth");
    EXPECT_EQ(Stored(L"Application", L"OriginalProduction"), L"Macbeth");

    ASSERT_TRUE(OnCharacters(L"Back to Edit Production Details", {}, L"value=\"editproduction.htm\""));
    ASSERT_TRUE(Press(L"addcharacter.htm", L"editproduction.htm", L"Change Production Details",
        { { L"ProductionName", L"Macbeth 2" }, { L"Writer", L"W. S." }, { L"BookDetails", L"Folio" } },
        L"<option>Banquo"));
    EXPECT_EQ(Current().Name(), L"Macbeth 2");
    EXPECT_EQ(Current().OriginalName(), L"Macbeth");
    const VArray<String> entries = app().Data().ProductionsList();
    ASSERT_EQ(entries.Count(), 2u);
    EXPECT_EQ(entries[0], L"Hamlet+Hamlet");
    EXPECT_EQ(entries[1], L"Macbeth 2+Macbeth");
    Production onDisc;
    XML document;
    ASSERT_EQ(document.ReadFile(FromUTF8((m_harness->UserData() / "Macbeth_Production.xml").string())), nullptr);
    ASSERT_EQ(ParseXMLToProduction(document, onDisc), nullptr);
    EXPECT_EQ(onDisc.Name(), L"Macbeth 2");
    EXPECT_EQ(onDisc.Writer(), L"W. S.");
}

// The server down during a commit: the director is told, the committed copy stays as it
// was, and the next commit, once the server is back, sends the same changes.
TEST_F(Productions, ACommitWhileTheServerIsDownLosesNothing)
{
    RegisterAs(kDirector, L"Dana");
    OpenTheFirstProductionForm();
    SetUpTheTempest();
    Commit();
    ASSERT_FALSE(WaitForMail("dee@example.org", kInvitationText).empty());
    const std::filesystem::path committedFile = m_harness->UserData() / "TheTempest_Committed.xml";
    const auto committedTime = std::filesystem::last_write_time(committedFile);

    ASSERT_TRUE(OnReport(L"Add More Scenes", L"id=\"scene_selector\""));
    ASSERT_TRUE(OnScenes(L"Add Scene", { { L"Description", L"The masque" } }, L">The masque</option>"));
    ASSERT_EQ(m_server->Stop(), 0);
    auto report = OnScenes(L"Finished Adding Scenes", {}, kOfficeReport);
    ASSERT_TRUE(report);
    std::size_t shown = ui().PageCount();
    ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(
        L"addcastandcrew.htm", L"addcharacter.htm", { { L"Decision", L"Commit Changes" } }));
    ASSERT_TRUE(ui().AnswerAskBox(L"Yes", shown, 10000));
    ASSERT_TRUE(ui().WaitForPage(L"Problem saving production data. Please try again.", shown, 30000));
    shown = ui().PageCount();
    ASSERT_TRUE(ui().AnswerAskBox(L"OK", shown - 1, 10000));
    report = ui().WaitForPage(kOfficeReport, shown, 20000);
    ASSERT_TRUE(report);
    EXPECT_NE(report->content.Find(L"value=\"Commit Changes\""), -1) << "the change is still to commit";
    EXPECT_EQ(std::filesystem::last_write_time(committedFile), committedTime);

    const std::size_t before = ReadOutbox(Outbox()).size();
    StartServer();
    Commit();
    const std::string notice = WaitForMail("ann@example.org", "The scenes have been changed");
    ASSERT_FALSE(notice.empty());
    EXPECT_NE(notice.find("4. The masque"), std::string::npos) << notice;
    EXPECT_EQ(MailByAddress(before).size(), 4u) << "each member told once";
}

// Whatever the director types shows as text on every page: names with markup, ampersands
// and quotes.
TEST_F(Productions, NamesShowAsTextOnEveryPage)
{
    RegisterAs(kDirector, L"Dana");
    OpenTheFirstProductionForm();
    const wchar_t* name = L"<i>Much Ado</i> & \"Co\"";
    const wchar_t* shown = L"&lt;i&gt;Much Ado&lt;/i&gt; &amp; &quot;Co&quot;";
    const auto characters = Press(L"addcharacter.htm", L"createproduction.htm", L"Add Production",
        { { L"ProductionName", name }, { L"Writer", L"O'Brien & <Sons>" }, { L"BookDetails", L"Arden" } },
        L"id=\"character_selector\"");
    ASSERT_TRUE(characters);
    EXPECT_NE(characters->content.Find(shown), -1) << "the name under the title";
    EXPECT_EQ(characters->content.Find(L"<i>Much"), -1);
    ASSERT_TRUE(OnCharacters(
        L"Add Character", { { L"ScriptName", L"Dogberry & Verges" } }, L"<option>Dogberry &amp; Verges</option>"));
    const auto edit = OnCharacters(L"Back to Edit Production Details", {}, L"value=\"editproduction.htm\"");
    ASSERT_TRUE(edit);
    EXPECT_NE(edit->content.Find(String(L"value=\"") + shown + L"\""), -1);
    EXPECT_NE(edit->content.Find(L"value=\"O&#39;Brien &amp; &lt;Sons&gt;\""), -1) << ToUTF8(edit->content);
    const auto list = Act(L"Change Production", L"name=\"ProductionsList\"");
    ASSERT_TRUE(list);
    EXPECT_NE(list->content.Find(String(L"<option selected>") + shown + L"</option>"), -1);
}

// A Spanish director goes through the set-up in Spanish: the pages, the office report's
// sentences and buttons, and the messages.
TEST_F(Productions, ASpanishDirectorSetsUpInSpanish)
{
    InstallTranslations();
    RegisterAs("dora@example.org", L"Dora", kSpanish);
    ASSERT_TRUE(Act(L"Dirijo la obra", L"Crear producci\u00f3n"));
    ASSERT_TRUE(Act(L"Crear producci\u00f3n", L"name=\"startup\""));
    const auto characters = Press(L"addcharacter.htm", L"createproduction.htm", NATIVE(L"Add Production").c_str(),
        { { L"ProductionName", L"Bodas de sangre" }, { L"Writer", L"Lorca" }, { L"BookDetails", L"C\u00e1tedra" } },
        L"id=\"character_selector\"");
    ASSERT_TRUE(characters);
    EXPECT_NE(characters->content.Find(L"lang=\"es\""), -1);
    // The translated word for a backstage role is reserved too.
    ASSERT_TRUE(OnCharacters(NATIVE(L"Add Character").c_str(), { { L"ScriptName", NATIVE(L"Lights") } },
        NATIVE(L"Name is reserved and cannot be used as a character name. You need to modify the name.").c_str()));
    ASSERT_TRUE(OnCharacters(NATIVE(L"Add Character").c_str(), { { L"ScriptName", L"La Novia" } }, L">La Novia<"));
    const String sentence = NATIVE(L"Only one character has been added to the production. Cuemora is not suitable "
                                   L"for monologues or one-person plays. ");
    EXPECT_EQ(sentence.Find(L"Only one character"), -1) << "the message has its translation";
    const std::size_t shown = ui().PageCount();
    ASSERT_TRUE(OnCharacters(NATIVE(L"Finished Characters").c_str(), {}, HtmlEscape(sentence).c_str()))
        << "the refusal, in Spanish";
    ASSERT_TRUE(ui().AnswerAskBox(L"OK", shown, 10000));
    ASSERT_TRUE(OnCharacters(NATIVE(L"Add Character").c_str(), { { L"ScriptName", L"Leonardo" } }, L">Leonardo<"));
    const auto office = OnCharacters(NATIVE(L"Finished Characters").c_str(), {}, kOfficeReport);
    ASSERT_TRUE(office);
    for (const wchar_t* text : { L"No actors or backstage personnel have been added to the production. ",
             L"Press the Add More Personnel button to add them." }) {
        EXPECT_NE(office->content.Find(NATIVE(text)), -1) << ToUTF8(NATIVE(text));
        EXPECT_EQ(office->content.Find(text), -1) << ToUTF8(text);
    }
    EXPECT_NE(office->content.Find(String(L"value=\"") + NATIVE(L"Add More Personnel") + L"\""), -1);
    ASSERT_TRUE(OnReport(NATIVE(L"Add More Personnel").c_str(), L"id=\"person_selector\""));
}

// Help from a set-up page: the page's own help, and back to the page with what was typed.
TEST_F(Productions, HelpLeadsBackToThePageItWasAskedFrom)
{
    RegisterAs(kDirector, L"Dana");
    OpenTheFirstProductionForm();
    ASSERT_TRUE(OnCreate(L"The Tempest", L"id=\"character_selector\""));
    const auto help = OnCharacters(L"Get Help", { { L"ScriptName", L"Gonzalo" } }, L"Adding characters");
    ASSERT_TRUE(help);
    EXPECT_NE(help->content.Find(L"value=\"Quit Help\""), -1);
    const auto back = Press(L"addcharacter.htm", L"createproduction.htm", L"Quit Help", {}, L"character_selector");
    ASSERT_TRUE(back);
    EXPECT_NE(back->content.Find(L"value=\"Gonzalo\""), -1) << "the name typed before is still there";
}

} // namespace
