// A member's jobs with two users of one machine (the director and a member, taking turns
// in the user data folder) against the real server over HTTPS on loopback (SQLite, mail to
// the outbox): the codes of the invitation mail accepted as the mail groups them, the
// refusals of mistyped codes, the job's office report and recording files, and an update
// after the director's next commit.
#include "rehearsal/testing/DirectorSetUpTest.h"

#include "rehearsal/start/ActionFormHandler.h"

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

constexpr const char* kMember = "ben@example.org";

class Jobs : public DirectorSetUpTest {
protected:
    // The director commits the Tempest; then the member registers on the same machine.
    void CommitAndSwitchToTheMember()
    {
        RegisterAs(kDirector, L"Dana");
        OpenTheFirstProductionForm();
        SetUpTheTempest();
        Commit();
        m_productionCode = Current().ProductionCode();
        const std::string mail = WaitForMail(kMember, kInvitationText);
        ASSERT_FALSE(mail.empty());
        // The codes as the mail shows them: "...details : P1 - 23 - ... C1 - 23 - ...".
        const std::string grouped = ToUTF8(GroupCode(m_productionCode));
        const std::size_t at = mail.find(": " + grouped + " ");
        ASSERT_NE(at, std::string::npos) << mail;
        m_groupedProductionCode = FromUTF8(grouped);
        std::string crew = mail.substr(at + 2 + grouped.size() + 1);
        m_groupedCrewCode = FromUTF8(crew.substr(0, crew.find_first_of("\r\n")));
        SwitchUser("dana", "ben");
        RegisterAs(kMember, L"Ben");
        ASSERT_TRUE(Act(L"I am an Actor", L"Register For Job"));
        ASSERT_TRUE(Act(L"Register For Job", L"name=\"CrewCode\""));
    }

    std::optional<HeadlessProxyAppImp::Page> Accept(const String& production, const String& crew, const wchar_t* text)
    {
        return Submit(L"action_placeholder.htm", L"anysource_placeholder.htm",
            { { L"ProductionCode", production }, { L"CrewCode", crew }, { L"Decision", L"Accept Invitation" } }, text);
    }

    Production Job() { return app().Data().CurrentJob().value_or(Production()); }

    String m_productionCode;
    String m_groupedProductionCode;
    String m_groupedCrewCode;
};

TEST(JobCodes, TypedCodesLoseTheDashesAndSpacesOfTheirGroups)
{
    EXPECT_EQ(ActionFormHandler::CleanJobRegistrationCode(L"P1 - 23 - 45 - 67 - 8"), L"P12345678");
    EXPECT_EQ(ActionFormHandler::CleanJobRegistrationCode(L" C1-23 45-67-89 "), L"C123456789");
}

// The member takes up the job from the mail's codes; mistyped codes are refused at their
// field before the server is asked; the job's report, files and settings follow; taking
// it up again keeps one entry; the director's next commit reaches the member's job by
// "Update Job", and an update while the server is down leaves the job as it was.
TEST_F(Jobs, AMemberTakesUpTheJobFromTheMailAndUpdatesIt)
{
    CommitAndSwitchToTheMember();

    const struct {
        const char* mistake;
        const wchar_t* production;
        const wchar_t* crew;
        const wchar_t* message;
    } mistakes[] = {
        { "no production code", L"", L"C123456789", L"You must add the production code" },
        { "a small p", L"p12345678", L"C123456789", L"includes all 9-digts" },
        { "a short production code", L"P1 - 23 - 45", L"C123456789", L"includes all 9-digts" },
        { "no crew code", L"P12345678", L"", L"You must add the crew code" },
        { "a crew code of 9", L"P12345678", L"C12345678", L"begins with a letter C" },
    };
    for (const auto& m : mistakes) {
        SCOPED_TRACE(m.mistake);
        ASSERT_TRUE(Accept(m.production, m.crew, m.message));
        EXPECT_EQ(app().Data().JobsList().Count(), 0u);
    }
    ASSERT_TRUE(Accept(m_groupedProductionCode, L"C9 - 99 - 99 - 99 - 99",
        L"Please check your you have entered the P and C code numbers correctly"))
        << "a well-formed code the server does not know";

    const auto report = Accept(m_groupedProductionCode, m_groupedCrewCode, L"Acting Roles");
    ASSERT_TRUE(report) << "the job's office report";
    EXPECT_NE(report->content.Find(L"Miranda: Principal. Recording Required"), -1) << ToUTF8(report->content);
    EXPECT_NE(report->content.Find(L"Ariel: Understudy"), -1);
    EXPECT_NE(report->content.Find(L"Writer: William Shakespeare"), -1);
    EXPECT_NE(report->content.Find(L"The ship<br />The cell<br />The island<br />"), -1);
    EXPECT_EQ(Job().Personnel().size(), 1u) << "the job holds the member alone";
    EXPECT_EQ(Stored(L"Application", L"LastViewed"), L"Job");
    EXPECT_EQ(Stored(L"Application", L"RecordingScript"), L"yes");
    EXPECT_EQ(Stored(L"Application", L"AudioCharacter"), L"Miranda");
    EXPECT_EQ(Stored(L"Application", L"AudioScene"), L"The ship");
    const std::filesystem::path recordings = m_harness->UserData() / "Recordings" / ToUTF8(m_productionCode);
    EXPECT_TRUE(std::filesystem::exists(recordings / (ToUTF8(m_productionCode) + "_Miranda.xml")));
    EXPECT_FALSE(std::filesystem::exists(recordings / (ToUTF8(m_productionCode) + "_Ariel.xml")))
        << "an understudy records nothing";

    ASSERT_TRUE(Act(L"Register For Job", L"name=\"CrewCode\""));
    ASSERT_TRUE(Accept(m_groupedProductionCode, m_groupedCrewCode, L"Acting Roles"));
    EXPECT_EQ(app().Data().JobsList().Count(), 1u) << "taken up twice, listed once";

    // The director adds a scene and commits; the member updates the job.
    SwitchUser("ben", "dana");
    ASSERT_TRUE(StartApp(true, L"startlearning.htm"));
    ASSERT_TRUE(Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, kOfficeReport));
    ASSERT_TRUE(OnReport(L"Add More Scenes", L"id=\"scene_selector\""));
    ASSERT_TRUE(OnScenes(L"Add Scene", { { L"Description", L"The masque" } }, L">The masque</option>"));
    ASSERT_TRUE(OnScenes(L"Finished Adding Scenes", {}, kOfficeReport));
    Commit();
    SwitchUser("dana", "ben");
    ASSERT_TRUE(StartApp(true, L"startlearning.htm"));
    ASSERT_TRUE(Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, L"Acting Roles"))
        << "a restart reopens the job";
    ASSERT_TRUE(Act(L"Change Job", L"name=\"JobsList\""));
    const auto updated = Submit(L"action_placeholder.htm", L"anysource_placeholder.htm",
        { { L"JobsList", L"The Tempest" }, { L"Decision", L"Update Job" } }, L"The masque<br />");
    ASSERT_TRUE(updated) << "the report shows the director's change";

    const std::filesystem::path jobFile = m_harness->UserData() / "TheTempest_Job.xml";
    const auto before = std::filesystem::last_write_time(jobFile);
    ASSERT_EQ(m_server->Stop(), 0);
    const std::size_t shown = ui().PageCount();
    ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(L"action_placeholder.htm", L"anysource_placeholder.htm",
        { { L"JobsList", L"The Tempest" }, { L"Decision", L"Update Job" } }));
    ASSERT_TRUE(ui().WaitForPage(L"Problem updating selected jobs", shown, 30000));
    EXPECT_EQ(std::filesystem::last_write_time(jobFile), before) << "a failed update leaves the job file";
    EXPECT_NE(Job().Scenes().size(), 0u);
    ASSERT_TRUE(ui().AnswerAskBox(L"OK", ui().PageCount() - 1, 10000));
    StartServer();
}

} // namespace
