// The director mixes a scene from recordings two members sent, against the real server:
// Ben records Miranda's lines and Ann Prospero's, each sends the role, the director
// collects both, takes their lines in speaking order through the mixer's pages, changes
// the mix, and distributes it; every member is mailed, and Ben's download of the mix is
// the director's mix, line for line.
#include "rehearsal/testing/MemberRecordingTest.h"

#include "foundation/XML.h"
#include "storage/FileBytes.h"

#include <cmath>
#include <fstream>
#include <iterator>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

constexpr const char* kPrincipalOfProspero = "ann@example.org";
const wchar_t* const kSelection = L"value=\"mixaudioselection.htm\"";
const wchar_t* const kCharacterMenu = L"value=\"mixcharacterselection.htm\"";
const wchar_t* const kInsertMenu = L"name=\"editing\" value=\"yes\"";
const wchar_t* const kLineMixer = L"value=\"mixspokenline.htm\"";
const wchar_t* const kMixedLines = L"value=\"mixplaylines.htm\"";

using Line = std::pair<std::string, std::string>;

// The lines of a scene in a mix file: character and line file, by attribute position.
std::vector<Line> MixedLines(const std::filesystem::path& file, const wchar_t* scene)
{
    std::vector<Line> lines;
    XML mix(L"mix");
    if (ErrorInfo* error = mix.ReadFile(FromUTF8(file.string()))) {
        delete error;
        return lines;
    }
    XMLTag* scenes = mix.GetRoot()->FindNestedTag(L"Scenes");
    XMLTag* found = scenes ? scenes->FindNestedTagOnAttrValue(scene, 0) : nullptr;
    for (unsigned long i = 0; found && i < found->GetNestedCount(); ++i) {
        XMLTag* line = found->GetNestedTag(i);
        lines.emplace_back(ToUTF8(line->GetAttrValue(0)), ToUTF8(line->GetAttrValue(1)));
    }
    return lines;
}

std::string FileText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Mixer : public MemberRecordingTest {
protected:
    // A distinct tone per character and take, so that every line is told from the others.
    static short Tone(int character, int take, std::size_t i)
    {
        const double pitch = 200.0 + 150 * character + 40 * take;
        return static_cast<short>(6000 * std::sin(2 * M_PI * pitch * static_cast<double>(i) / 16000));
    }

    // Each member records three lines of his character in the first scene and sends the
    // role; the director then collects both roles from his recordings page.
    void CollectTwoRoles()
    {
        CommitAndSwitchToTheMember();
        ASSERT_TRUE(Accept(m_groupedProductionCode, m_groupedCrewCode, L"Miranda: Principal"));
        RecordTakes(3, 8000, [](int take, std::size_t i) { return Tone(0, take, i); });
        OpenTheRecordingPage(3);
        SubmitTheRole(L"Miranda: upload successful.");

        SwitchUser("ben", "ann");
        RegisterAs(kPrincipalOfProspero, L"Ann");
        const auto [production, crew] = MailedCodes(kPrincipalOfProspero, "The Tempest");
        ASSERT_TRUE(Accept(production, crew, L"Prospero: Principal"));
        ASSERT_TRUE(app().AppSettings().Write(Settings::kApplication, L"AudioScene", L"The ship"));
        ASSERT_TRUE(app().AppSettings().Write(Settings::kApplication, L"AudioCharacter", L"Prospero"));
        RecordTakes(3, 8000, [](int take, std::size_t i) { return Tone(1, take, i); });
        OpenTheRecordingPage(3, L"Prospero");
        SubmitTheRole(L"Prospero: upload successful.");

        SwitchUser("ann", "dana");
        ASSERT_TRUE(StartApp(true, L"startlearning.htm"));
        ASSERT_TRUE(Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, kOfficeReport));
        ASSERT_TRUE(Act(L"Get Recordings And Send Reminders", L"name=\"updated2\""));
        const std::size_t shown = ui().PageCount();
        ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(L"action_placeholder.htm", L"anysource_placeholder.htm",
            { { L"updated1", L"Miranda" }, { L"updated2", L"Prospero" },
                { L"Decision", L"Update Recordings And Reminders" } }));
        ASSERT_TRUE(ui().WaitForPage(L"All recording retrievals and / or reminders done.", shown, 60000));
        ASSERT_TRUE(ui().AnswerAskBox(L"OK", ui().PageCount() - 1, 10000));
    }

    // A decision on a mixer page, and the page after it that holds `text`.
    std::optional<HeadlessProxyAppImp::Page> Mix(
        const wchar_t* page, const String& decision, const wchar_t* text, Fields fields = {})
    {
        fields.emplace_back(L"Decision", decision);
        return Submit(L"audioactions_placeholder.htm", page, fields, text);
    }

    // A playback decision: the page stays; the handler has played the line once the UI
    // thread has posted what the queue gave it.
    void Play(const wchar_t* decision)
    {
        ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(
            L"audioactions_placeholder.htm", L"mixplaylines.htm", { { L"Decision", decision } }));
        ASSERT_TRUE(
            ui().WaitUntil([&] { return app().Data().MixLineIndex() >= 0 && !app().Audio().PlayingAll(); }, 10000));
    }

    // The character speaks next: his line offered is played and then taken.
    void Take(const wchar_t* character)
    {
        ASSERT_TRUE(Mix(L"mixcharacterselection.htm", character, L"value=\"Use Line\"")) << ToUTF8(character);
        ASSERT_TRUE(Mix(L"mixspokenline.htm", L"Use Line", kCharacterMenu));
    }

    std::filesystem::path MixFolder() const { return m_harness->UserData() / "Mixings" / ToUTF8(m_productionCode); }
    std::filesystem::path MixFile() const { return MixFolder() / (ToUTF8(m_productionCode) + "_mix.xml"); }
};

// Six lines in turn, A B A B A B: the mix lists them in speaking order and each
// character's next line moves on; a line inserted before the first and after the last
// and the third removed; another scene and back keeps the scene's mix; the distributed
// mix reaches every member by mail, and a member's download is the same mix with the
// same lines.
TEST_F(Mixer, TheDirectorMixesAndDistributesAScene)
{
    ASSERT_NO_FATAL_FAILURE(CollectTwoRoles());

    const auto selection = Act(L"Audio", kSelection);
    ASSERT_TRUE(selection);
    EXPECT_NE(selection->content.Find(L"<option selected>The ship"), -1) << ToUTF8(selection->content);
    const auto menu
        = Mix(L"mixaudioselection.htm", L"Mix Scene Audio", kCharacterMenu, { { L"ChosenScene", L"The ship" } });
    ASSERT_TRUE(menu);
    EXPECT_NE(menu->content.Find(L"value=\"Miranda\""), -1);
    EXPECT_NE(menu->content.Find(L"value=\"Prospero\""), -1);
    EXPECT_NE(menu->content.Find(L"No lines mixed yet in this scene."), -1);

    // No line can be taken before one has been heard.
    const auto offered = Mix(L"mixcharacterselection.htm", L"Prospero", kLineMixer);
    ASSERT_TRUE(offered);
    EXPECT_NE(offered->content.Find(L"Play Lines, Character: Prospero"), -1);
    EXPECT_NE(offered->content.Find(L"value=\"Use Line\""), -1) << "the first line was played";
    ASSERT_TRUE(Mix(L"mixspokenline.htm", L"Change Character", kCharacterMenu));

    for (int turn = 0; turn < 3; ++turn) {
        Take(L"Prospero");
        Take(L"Miranda");
    }
    const std::vector<Line> inTurn { { "Prospero", "1" }, { "Miranda", "1" }, { "Prospero", "2" }, { "Miranda", "2" },
        { "Prospero", "3" }, { "Miranda", "3" } };
    EXPECT_EQ(MixedLines(MixFile(), L"The ship"), inTurn);
    // At the last line, the last line stays offered.
    EXPECT_EQ(FileText(MixFolder() / "nextlines.cfg"), "The ship+++Miranda+++2\r\nThe ship+++Prospero+++2\r\n");

    // Before the first line, after the last, and the third out.
    ASSERT_TRUE(Mix(L"mixcharacterselection.htm", L"Edit / Distribute", kMixedLines));
    Play(L"First");
    ASSERT_TRUE(Mix(L"mixplaylines.htm", L"Add Before", kInsertMenu));
    ASSERT_TRUE(
        Mix(L"mixcharacterselection.htm", L"Miranda", L"value=\"Insert This Line\"", { { L"editing", L"yes" } }));
    ASSERT_TRUE(Mix(L"mixspokenline.htm", L"Insert This Line", kMixedLines));
    Play(L"Last");
    ASSERT_TRUE(Mix(L"mixplaylines.htm", L"Add After", kInsertMenu));
    ASSERT_TRUE(
        Mix(L"mixcharacterselection.htm", L"Prospero", L"value=\"Insert This Line\"", { { L"editing", L"yes" } }));
    ASSERT_TRUE(Mix(L"mixspokenline.htm", L"Insert This Line", kMixedLines));
    Play(L"First");
    Play(L"Next");
    Play(L"Next");
    std::size_t shown = ui().PageCount();
    ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(
        L"audioactions_placeholder.htm", L"mixplaylines.htm", { { L"Decision", L"Remove" } }));
    ASSERT_TRUE(ui().AnswerAskBox(L"Yes", shown, 10000));
    ASSERT_TRUE(ui().WaitForPage(L"Line 3 / 7", ui().PageCount() - 1, 10000));
    const std::vector<Line> changed { { "Miranda", "3" }, { "Prospero", "1" }, { "Prospero", "2" }, { "Miranda", "2" },
        { "Prospero", "3" }, { "Miranda", "3" }, { "Prospero", "3" } };
    EXPECT_EQ(MixedLines(MixFile(), L"The ship"), changed);

    // Another scene has its own mix; back in the first, its mix is as it was.
    ASSERT_TRUE(Mix(L"mixplaylines.htm", L"Change Scene", kSelection));
    const auto other
        = Mix(L"mixaudioselection.htm", L"Mix Scene Audio", kCharacterMenu, { { L"ChosenScene", L"The cell" } });
    ASSERT_TRUE(other);
    EXPECT_NE(other->content.Find(L"No lines mixed yet in this scene."), -1);
    ASSERT_TRUE(Mix(L"mixcharacterselection.htm", L"Change Scene", kSelection));
    const auto back
        = Mix(L"mixaudioselection.htm", L"Mix Scene Audio", kCharacterMenu, { { L"ChosenScene", L"The ship" } });
    ASSERT_TRUE(back);
    EXPECT_NE(back->content.Find(L"Lines mixed in this scene: 7"), -1);
    EXPECT_EQ(MixedLines(MixFile(), L"The ship"), changed);
    EXPECT_TRUE(MixedLines(MixFile(), L"The cell").empty());

    // Distributed: every member is told, and Ben's download is the same mix.
    ASSERT_TRUE(Mix(L"mixcharacterselection.htm", L"Edit / Distribute", kMixedLines));
    shown = ui().PageCount();
    ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(
        L"audioactions_placeholder.htm", L"mixplaylines.htm", { { L"Decision", L"Distribute Mixed Recording" } }));
    ASSERT_TRUE(ui().AnswerAskBox(L"Yes", shown, 10000));
    ASSERT_TRUE(ui().WaitForPage(L"Mix uploaded successfully.", shown, 60000));
    ASSERT_TRUE(ui().AnswerAskBox(L"OK", ui().PageCount() - 1, 10000));
    for (const char* member : { "ann@example.org", "ben@example.org", "cy@example.org", "dee@example.org" })
        EXPECT_FALSE(WaitForMail(member, "A production audio mix is newly available").empty()) << member;

    const std::filesystem::path directors = MixFolder();
    const std::filesystem::path kept = m_otherUsers.Root() / "directors-mix";
    std::filesystem::copy(directors, kept);
    SwitchUser("dana", "ben");
    ASSERT_TRUE(StartApp(true, L"startlearning.htm"));
    ASSERT_TRUE(Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, L"Acting Roles"));
    shown = ui().PageCount();
    ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(
        L"action_placeholder.htm", L"anysource_placeholder.htm", { { L"Decision", L"Get Job Mixed Audio" } }));
    ASSERT_TRUE(ui().WaitForPage(L"The audio mix has been sucessfully downloaded", shown, 60000));
    ASSERT_TRUE(ui().AnswerAskBox(L"OK", ui().PageCount() - 1, 10000));
    const std::filesystem::path playback = m_harness->UserData() / "Playbacks" / ToUTF8(m_productionCode);
    const std::string code = ToUTF8(m_productionCode);
    EXPECT_EQ(MixedLines(playback / (code + ".xml"), L"The ship"), changed);
    for (const auto& [character, file] : changed) {
        const std::string name = code + "_" + character + "_" + file + ".wav";
        SCOPED_TRACE(name);
        WavFile mine(1, 16000);
        WavFile sent(1, 16000);
        ASSERT_EQ(mine.ReadIn(FromUTF8((kept / name).string())), nullptr);
        ASSERT_EQ(sent.ReadIn(FromUTF8((playback / name).string())), nullptr);
        ASSERT_EQ(sent.Frames(), mine.Frames());
        double signal = 0;
        double noise = 0;
        for (std::size_t i = 0; i < mine.Frames(); ++i) {
            const double error = sent.SampleAt(i) - mine.SampleAt(i);
            signal += static_cast<double>(mine.SampleAt(i)) * mine.SampleAt(i);
            noise += error * error;
        }
        EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 25.0) << "not the director's line";
    }
}

} // namespace
