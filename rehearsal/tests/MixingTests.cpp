// The director mixes a scene from recordings two members sent, against the real server:
// Ben records Miranda's lines and Ann Prospero's, each sends the role, the director
// collects both, takes their lines in speaking order through the mixer's pages, changes
// the mix, and distributes it; every member is mailed, and Ben's download of the mix is
// the director's mix, line for line.
#include "rehearsal/testing/MixerTest.h"

#include "audio/wav/WavFile.h"

#include <cmath>
#include <fstream>
#include <iterator>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

std::string FileText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using Mixer = MixerTest;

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
    // Nothing mixed yet: nothing to play or send.
    std::size_t shown = ui().PageCount();
    ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(L"audioactions_placeholder.htm", L"mixaudioselection.htm",
        { { L"ChosenScene", L"The ship" }, { L"Decision", L"Play And Distribute Mixed Lines" } }));
    ASSERT_TRUE(ui().WaitForPage(L"No mix has been created yet.", shown, 10000));
    ASSERT_TRUE(ui().AnswerAskBox(L"OK", ui().PageCount() - 1, 10000));
    ASSERT_TRUE(ui().WaitForPage(kSelection, ui().PageCount() - 1, 10000));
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
    shown = ui().PageCount();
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
