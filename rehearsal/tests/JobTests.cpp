// A member's jobs with two users of one machine (the director and a member, taking turns
// in the user data folder) against the real server over HTTPS on loopback (SQLite, mail to
// the outbox): the codes of the invitation mail accepted as the mail groups them, the
// refusals of mistyped codes, the job's office report and recording files, and an update
// after the director's next commit.
#include "rehearsal/testing/MemberRecordingTest.h"

#include "audio/wav/WavFile.h"
#include "net/TransferPackage.h"
#include "rehearsal/start/ActionFormHandler.h"
#include "storage/FileBytes.h"
#include "webforms/DisplayWaitTask.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

class Jobs : public MemberRecordingTest {
protected:
    Production Job() { return app().Data().CurrentJob().value_or(Production()); }

    // A second production of the director, from the More tab: Dana plays both characters
    // and runs the stage, Ben is an alternate.
    void CommitMacbeth()
    {
        ASSERT_TRUE(Act(L"Add Production", L"value=\"createproduction.htm\""));
        ASSERT_TRUE(OnCreate(L"Macbeth", L"id=\"character_selector\""));
        ASSERT_TRUE(OnCharacters(
            L"Add Listed Characters", { { L"CharacterList", L"Banquo\r\nMacbeth" } }, L"Added from the list:"));
        ASSERT_TRUE(OnCharacters(L"Go on to Cast and Crew", {}, L"id=\"person_selector\""));
        ASSERT_TRUE(OnCast(L"Add Listed Cast and Crew",
            { { L"PersonnelList", L"Ben Day, ben@example.org\r\nDana Doe, dana.doe@example.org" } },
            L"Added from the list:"));
        ASSERT_TRUE(OnCast(L"Go on to Assign Roles", {}, L"value=\"Ben Day\""));
        ASSERT_TRUE(OnRoles(L"Next Name", { { L"Person", L"Ben Day" } }, L"value=\"Dana Doe\""));
        ToggleRole(L"Banquo", true);
        ToggleRole(L"Macbeth", true);
        ToggleRole(L"SM", true);
        ASSERT_TRUE(OnRoles(L"Previous Name", { { L"Person", L"Dana Doe" } }, L"value=\"Ben Day\""));
        ToggleRole(L"Macbeth", true);
        ASSERT_TRUE(OnRoles(L"Finished Assign Roles", {}, kOfficeReport));
        ASSERT_TRUE(OnReport(L"Add More Scenes", L"id=\"scene_selector\""));
        ASSERT_TRUE(OnScenes(L"Add Scene", { { L"Description", L"The heath" } }, L">The heath</option>"));
        ASSERT_TRUE(OnScenes(L"Finished Adding Scenes", {}, L"value=\"Commit Changes\""));
        Commit();
    }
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

// A member of two productions who directs one of his own switches among the three; an
// alternate records nothing; a restart reopens what was viewed last.
TEST_F(Jobs, AMemberSwitchesAmongTwoJobsAndHisOwnProduction)
{
    RegisterAs(kDirector, L"Dana");
    OpenTheFirstProductionForm();
    SetUpTheTempest();
    Commit();
    CommitMacbeth();
    const auto [tempestProduction, tempestCrew] = MailedCodes(kMember, "The Tempest");
    const auto [macbethProduction, macbethCrew] = MailedCodes(kMember, "Macbeth");
    SwitchUser("dana", "ben");

    RegisterAs(kMember, L"Ben");
    ASSERT_TRUE(Act(L"I am an Actor", L"Register For Job"));
    ASSERT_TRUE(Act(L"Register For Job", L"name=\"CrewCode\""));
    ASSERT_TRUE(Accept(macbethProduction, macbethCrew, L"Acting Roles")) << ToUTF8(
        macbethProduction) << " / " << ToUTF8(macbethCrew) << "\n" << ToUTF8(ui().Pages().back().content);
    EXPECT_EQ(Stored(L"Application", L"RecordingScript"), L"no") << "an alternate records nothing";
    ASSERT_TRUE(Act(L"Register For Job", L"name=\"CrewCode\""));
    ASSERT_TRUE(Accept(tempestProduction, tempestCrew, L"Miranda: Principal"));
    EXPECT_EQ(Stored(L"Application", L"RecordingScript"), L"yes");
    ASSERT_EQ(app().Data().JobsList().Count(), 2u);
    EXPECT_NE(ui().Pages().back().content.Find(L"You have more than one job active."), -1);

    // His own production, then back to each job and to the production.
    ASSERT_TRUE(Act(L"Add Production", L"value=\"createproduction.htm\""));
    ASSERT_TRUE(OnCreate(L"Ben Solo", L"id=\"character_selector\""));
    ASSERT_TRUE(Act(L"Change Job", L"name=\"JobsList\""));
    ASSERT_TRUE(Submit(L"action_placeholder.htm", L"anysource_placeholder.htm",
        { { L"JobsList", L"Macbeth" }, { L"Decision", L"Change To Job" } }, L"Macbeth: Alternate"));
    EXPECT_EQ(Stored(L"Application", L"RecordingScript"), L"no");
    EXPECT_FALSE(app().Data().HasCurrentProduction());
    ASSERT_TRUE(Submit(L"action_placeholder.htm", L"anysource_placeholder.htm",
        { { L"JobsList", L"The Tempest" }, { L"Decision", L"Change To Job" } }, L"Miranda: Principal"));
    EXPECT_EQ(Stored(L"Application", L"RecordingScript"), L"yes");
    ASSERT_TRUE(Act(L"Go To Productions", L"name=\"ProductionsList\""));
    ASSERT_TRUE(Submit(L"action_placeholder.htm", L"anysource_placeholder.htm",
        { { L"ProductionsList", L"Ben Solo" }, { L"Decision", L"Change To Production" } }, L"character_selector"));
    EXPECT_FALSE(app().Data().HasCurrentJob());
    ASSERT_TRUE(Act(L"Change Job", L"name=\"JobsList\""));
    ASSERT_TRUE(Submit(L"action_placeholder.htm", L"anysource_placeholder.htm",
        { { L"JobsList", L"Macbeth" }, { L"Decision", L"Change To Job" } }, L"Macbeth: Alternate"));
    ASSERT_TRUE(StartApp(true, L"startlearning.htm"));
    ASSERT_TRUE(Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, L"Macbeth: Alternate"))
        << "a restart reopens the job viewed last";
}

// Codes tried too often: the server stops checking them for a while, and the member is
// told so.
TEST_F(Jobs, CodesTriedTooOftenMeetTheServersLimit)
{
    // Three failed code checks a minute here.
    std::ofstream(m_serverRoot.Native("server.conf"), std::ios::app) << "ratelimit.codechecks.per.minute = 3\n";
    ASSERT_EQ(m_server->Stop(), 0);
    StartServer();
    RegisterAs(kMember, L"Ben");
    ASSERT_TRUE(Act(L"I am an Actor", L"Register For Job"));
    ASSERT_TRUE(Act(L"Register For Job", L"name=\"CrewCode\""));
    for (int attempt = 0; attempt < 3; ++attempt)
        ASSERT_TRUE(Accept(L"P99999999", L"C999999999", L"Please check your you have entered the P and C code"));
    ASSERT_TRUE(Accept(L"P99999999", L"C999999999", L"Too many wrong codes have been tried from here"));
}

// The member sends his role to the director: packed, it is larger than one part and goes
// in two. With the server refusing the second part, or down, he is told so and the role is
// as it was; the next try goes through, the role is dated and dispatched, the director is
// mailed and the server holds the update for him.
TEST_F(Jobs, AMemberSendsHisRoleToTheDirectorInParts)
{
    // The account may keep less than the role.
    ASSERT_EQ(m_server->Stop(), 0);
    std::ofstream(m_serverRoot.Native("server.conf"), std::ios::app) << "limits.account.bytes = 4500000\n";
    StartServer();
    CommitAndSwitchToTheMember();
    ASSERT_TRUE(Accept(m_groupedProductionCode, m_groupedCrewCode, L"Miranda: Principal"));
    const std::filesystem::path recordings = Recordings();
    const std::filesystem::path role = recordings / (ToUTF8(m_productionCode) + "_Miranda.xml");
    // Forty-five takes of ten seconds of noise, which compresses poorly.
    std::uint32_t state = 12345;
    RecordTakes(45, 160000, [&](int, std::size_t) {
        state = state * 1664525u + 1013904223u;
        return static_cast<short>(state >> 16);
    });
    OpenTheRecordingPage(45);
    const auto before = std::filesystem::last_write_time(role);
    auto submit = [&](const wchar_t* message) { SubmitTheRole(message); };

    // The server refusing the second part, then the server down: each time the member is
    // told, and the role is as it was.
    submit(L"There was a problem uploading your recordings.");
    std::string logged;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_harness->UserData())) {
        if (entry.path().extension() == ".log") {
            std::ifstream in(entry.path());
            logged += std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    EXPECT_NE(logged.find("take all the room this server keeps for one account"), std::string::npos)
        << "the first part fits the account, the second does not: " << logged;
    ASSERT_EQ(m_server->Stop(), 0);
    submit(L"There was a problem uploading your recordings.");
    EXPECT_EQ(std::filesystem::last_write_time(role), before) << "a failed upload leaves the role as it was";
    String status;
    String date;
    app().Data().GetRecordingStatus(L"Miranda", m_productionCode, status, date);
    EXPECT_EQ(status, L"In Progress");
    EXPECT_TRUE(date.IsEmpty());

    std::ofstream(m_serverRoot.Native("server.conf")) << "mail.from = cuemora@example.org\n";
    StartServer();
    submit(L"Miranda: upload successful.");
    const std::uintmax_t sent = std::filesystem::file_size(recordings / "transfer.dat");
    EXPECT_GT(sent, kTransferPartBytes) << "one part would do";
    // The please-wait page's last progress line: the second part, all of the bytes.
    String progress = L"Sending part 2 / 2: ";
    progress << static_cast<unsigned long>(sent / 1024) << L" / " << static_cast<unsigned long>(sent / 1024) << L" KB";
    EXPECT_EQ(app().WaitPage().GetOverridableMsge(), progress);
    app().Data().GetRecordingStatus(L"Miranda", m_productionCode, status, date);
    EXPECT_EQ(status, L"Dispatched");
    EXPECT_FALSE(date.IsEmpty());
    const std::string mail = WaitForMail(kDirector, "A recording is newly available.");
    EXPECT_NE(mail.find("The Tempest, Miranda, The ship"), std::string::npos) << mail;

    // The director's status for the role: an update to collect.
    SwitchUser("ben", "dana");
    ASSERT_TRUE(StartApp(true, L"startlearning.htm"));
    NamedValues statuses;
    ASSERT_EQ(QueryRecordings(app().Exchanges(), app().Profile().Identity(), L"The Tempest", statuses), nullptr);
    const auto miranda
        = std::find_if(statuses.begin(), statuses.end(), [](const auto& entry) { return entry.first == L"Miranda"; });
    ASSERT_NE(miranda, statuses.end());
    EXPECT_NE(miranda->second, L"0") << "the recording is still outstanding";
    EXPECT_NE(miranda->second, L"n");
}

} // namespace

namespace {

// The director collects what a member sent: his recordings page shows the role as an
// update and the others outstanding; collecting it writes the role's XML and one playable
// WAV per line into the production's mix folder, the same audio as the member's takes,
// and reminders reach exactly the principals of the ticked outstanding roles, the stage
// manager's recording its stage manager. The role is then collected and up to date, until
// the member sends it again.
TEST_F(Jobs, TheDirectorCollectsARoleAndRemindsTheOthers)
{
    CommitAndSwitchToTheMember();
    ASSERT_TRUE(Accept(m_groupedProductionCode, m_groupedCrewCode, L"Miranda: Principal"));
    auto tone = [](int take, std::size_t i) {
        return static_cast<short>(6000 * std::sin(2 * M_PI * (300 + 100 * take) * static_cast<double>(i) / 16000));
    };
    RecordTakes(3, 16000, tone);
    OpenTheRecordingPage(3);
    SubmitTheRole(L"Miranda: upload successful.");

    SwitchUser("ben", "dana");
    ASSERT_TRUE(StartApp(true, L"startlearning.htm"));
    ASSERT_TRUE(Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, kOfficeReport));
    const auto page = Act(L"Get Recordings And Send Reminders", L"<div id=\"updates\">");
    ASSERT_TRUE(page);
    const String& html = page->content;
    EXPECT_NE(html.Find(L"name=\"updated1\" value=\"Miranda\" CHECKED />"), -1) << ToUTF8(html);
    EXPECT_NE(html.Find(L"No recordings collected yet."), -1);
    // The outstanding roles, sorted: Ariel, Caliban, Prospero, Stage Manager.
    const wchar_t* const outstanding[] = { L"Ariel", L"Caliban", L"Prospero", L"Stage Manager" };
    for (int i = 0; i < 4; ++i) {
        String box = L"name=\"outstanding";
        box << i + 1 << L"\" value=\"" << outstanding[i] << L"\" />";
        EXPECT_NE(html.Find(box), -1) << ToUTF8(box);
    }
    EXPECT_NE(html.Find(L"Some required recordings for the production have not been supplied."), -1);

    // Collect Miranda; remind Caliban's principal and the stage manager, not Ariel's.
    const std::size_t shown = ui().PageCount();
    ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(L"action_placeholder.htm", L"anysource_placeholder.htm",
        { { L"updated1", L"Miranda" }, { L"outstanding2", L"Caliban" }, { L"outstanding4", L"Stage Manager" },
            { L"Decision", L"Update Recordings And Reminders" } }));
    ASSERT_TRUE(ui().WaitForPage(L"All recording retrievals and / or reminders done.", shown, 60000));
    ASSERT_TRUE(ui().AnswerAskBox(L"OK", ui().PageCount() - 1, 10000));

    const std::filesystem::path mix = m_harness->UserData() / "Mixings" / ToUTF8(m_productionCode);
    const std::string stem = ToUTF8(m_productionCode) + "_Miranda";
    ASSERT_TRUE(std::filesystem::exists(mix / (stem + ".xml")));
    for (int take = 1; take <= 3; ++take) {
        SCOPED_TRACE("take " + std::to_string(take));
        WavFile line(1, 16000);
        ASSERT_EQ(line.ReadIn(FromUTF8((mix / (stem + "_" + std::to_string(take) + ".wav")).string())), nullptr);
        ASSERT_EQ(line.Frames(), 16000u);
        double signal = 0;
        double noise = 0;
        for (std::size_t i = 0; i < 16000; ++i) {
            const double error = line.SampleAt(i) - tone(take, i);
            signal += static_cast<double>(tone(take, i)) * tone(take, i);
            noise += error * error;
        }
        EXPECT_GT(10 * std::log10(signal / noise), 25.0) << "the line is not the member's take";
    }
    for (const char* reminded : { "cy@example.org", "dee@example.org" }) {
        const std::string mail = WaitForMail(reminded, "A script recording is required from you");
        EXPECT_FALSE(mail.empty()) << reminded;
    }
    EXPECT_FALSE(WaitForOutboxMail(
        Outbox(), "ann@example.org", "A script recording is required from you", std::chrono::milliseconds(500)))
        << "Ariel's principal was not ticked";

    const auto again = Act(L"Get Recordings And Send Reminders", L"<div id=\"updates\">");
    ASSERT_TRUE(again);
    EXPECT_NE(again->content.Find(L"name=\"collected1\" value=\"Miranda\" DISABLED />"), -1);
    EXPECT_NE(again->content.Find(L"No updates currently available"), -1);

    // The member sends the role again: it is an update again.
    SwitchUser("dana", "ben");
    ASSERT_TRUE(StartApp(true, L"startlearning.htm"));
    ASSERT_TRUE(Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, L"Acting Roles"));
    // The Audio tab opens at the scene and character recorded last.
    ASSERT_TRUE(Act(L"Audio", L"Lines recorded in this scene: 3"));
    SubmitTheRole(L"Miranda: upload successful.");
    SwitchUser("ben", "dana");
    ASSERT_TRUE(StartApp(true, L"startlearning.htm"));
    ASSERT_TRUE(Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, kOfficeReport));
    const auto updated = Act(L"Get Recordings And Send Reminders", L"<div id=\"updates\">");
    ASSERT_TRUE(updated);
    EXPECT_NE(updated->content.Find(L"name=\"updated1\" value=\"Miranda\" CHECKED />"), -1);
    EXPECT_NE(updated->content.Find(L"No recordings collected yet."), -1);
}

} // namespace

namespace {

// A member downloads the director's mix into the job: not ready before the director sends
// one, and the page that offers to get it; then the mix's XML and playable lines in the
// playback folder, the date of the download kept, and the player's choice of role and
// scene; with the server down a new attempt fails and the mix obtained before stays whole
// and playable, and the next attempt succeeds.
TEST_F(Jobs, AMemberDownloadsTheDirectorsMix)
{
    CommitAndSwitchToTheMember();
    ASSERT_TRUE(Accept(m_groupedProductionCode, m_groupedCrewCode, L"Miranda: Principal"));
    auto getMix = [&](const wchar_t* message, const wchar_t* next) {
        const std::size_t shown = ui().PageCount();
        ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(
            L"action_placeholder.htm", L"anysource_placeholder.htm", { { L"Decision", L"Get Job Mixed Audio" } }));
        ASSERT_TRUE(ui().WaitForPage(message, shown, 60000));
        ASSERT_TRUE(ui().AnswerAskBox(L"OK", ui().PageCount() - 1, 10000));
        ASSERT_TRUE(ui().WaitForPage(next, ui().PageCount() - 1, 10000));
    };
    const wchar_t* const missing = L"value=\"getmissingmix.htm\"";
    const wchar_t* const choice = L"value=\"playerselection.htm\"";
    getMix(L"The audio mix for this production is not ready yet.", missing);
    EXPECT_FALSE(app().Data().IsLocalMixForJob());

    // The director sends a mix of two lines, packed as the mixer packs it.
    SwitchUser("ben", "dana");
    ASSERT_TRUE(StartApp(true, L"startlearning.htm"));
    const std::filesystem::path sending = m_harness->UserData() / "sending";
    std::filesystem::create_directories(sending);
    std::vector<TransferEntry> entries;
    for (int line = 1; line <= 2; ++line) {
        WavFile wav(1, 16000);
        std::vector<short> samples(8000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short>(5000 * std::sin(2 * M_PI * 250 * line * static_cast<double>(i) / 16000));
        wav.AppendAudio(samples.data(), static_cast<unsigned long>(samples.size() * sizeof(short)));
        ASSERT_EQ(wav.WriteOut(FromUTF8((sending / "line.wav").string())), nullptr);
        ASSERT_EQ(WavFile::Compress(
                      FromUTF8((sending / "line.wav").string()), FromUTF8((sending / "compressed.wav").string())),
            nullptr);
        String name = L"Miranda_";
        name << line;
        TransferEntry entry { name, {} };
        ASSERT_EQ(ReadFileBytes(FromUTF8((sending / "compressed.wav").string()), entry.data), nullptr);
        entries.push_back(std::move(entry));
    }
    unsigned long size = 0;
    ASSERT_EQ(PackTransferFiles(FromUTF8(sending.string()), L"<Mix>The ship</Mix>", entries, size), nullptr);
    ASSERT_EQ(SendMix(app().Exchanges(), app().Profile().Identity(), FromUTF8(sending.string()), m_productionCode,
                  L"The Tempest", m_productionCode, L"A mix is ready. Production name: ", L"Collect it.", nullptr),
        nullptr);

    SwitchUser("dana", "ben");
    ASSERT_TRUE(StartApp(true, L"startlearning.htm"));
    ASSERT_TRUE(Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, L"Acting Roles"));
    getMix(L"The audio mix has been sucessfully downloaded", choice);
    EXPECT_TRUE(app().Data().IsLocalMixForJob());
    EXPECT_FALSE(app().Audio().RecordingTheScript()) << "the member rehearses now";
    const std::filesystem::path playback = m_harness->UserData() / "Playbacks" / ToUTF8(m_productionCode);
    const std::string code = ToUTF8(m_productionCode);
    for (const std::string& file : { code + ".xml", code + "_Miranda_1.wav", code + "_Miranda_2.wav" })
        EXPECT_TRUE(std::filesystem::exists(playback / file)) << file;
    EXPECT_FALSE(WavFile::IsCorrupt(FromUTF8((playback / (code + "_Miranda_2.wav")).string())));
    const VArray<String> obtained = app().MixUpdates().MixUpdates();
    ASSERT_EQ(obtained.Count(), 1u);
    EXPECT_EQ(obtained[0].Find(m_productionCode), 0) << ToUTF8(obtained[0]);

    const auto before = std::filesystem::last_write_time(playback / (code + "_Miranda_1.wav"));
    ASSERT_EQ(m_server->Stop(), 0);
    getMix(L"There was a problem. Please check your Internet connection.", choice);
    EXPECT_TRUE(app().Data().IsLocalMixForJob()) << "the mix obtained before is gone";
    EXPECT_EQ(std::filesystem::last_write_time(playback / (code + "_Miranda_1.wav")), before);
    StartServer();
    getMix(L"The audio mix has been sucessfully downloaded", choice);
}

} // namespace
