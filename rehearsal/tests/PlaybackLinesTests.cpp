// The lines the rehearsal player plays, as the data manager builds them from the member's
// downloaded mix: Ben Day holds Miranda in the Tempest (P12345678), and the mix is a real
// playback document in the job's playback folder.
#include "rehearsal/LimelitApp.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/testing/MemberJob.h"
#include "rehearsal/testing/RegisteredUser.h"
#include "rehearsal/testing/TestAudioDevices.h"

#include "foundation/TextUtilities.h"
#include "foundation/XML.h"
#include "frame/testing/AppHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

std::string U(const String& text) { return ToUTF8(text); }

// A scene as its title and its lines, each a character and a label.
using Scene = std::pair<const wchar_t*, std::vector<std::pair<String, String>>>;

class PlaybackLines : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteRegisteredUser(m_harness.UserData());
        WriteMemberJob(m_harness.UserData(), TempestJob());
        m_harness.Start();
        ASSERT_TRUE(m_harness.ui().WaitForPage(L"startlearning.htm"));
        ASSERT_EQ(TextOf(data().LoadJob(L"The Tempest")), "");
        ASSERT_EQ(U(data().MakePlaybackXMLFolderpath()), m_folder.string());
        std::filesystem::create_directories(m_folder);
    }

    DataManager& data() { return m_harness.app().Data(); }

    // The mix as a download leaves it: "Scenes", a "Scene" per scene named first, a "Line"
    // per line naming its character, then its label.
    void WriteMix(const std::vector<Scene>& scenes)
    {
        XML mix(L"P12345678_mix");
        XMLTag* list = mix.GetRoot()->NestTag(L"Scenes");
        for (const auto& [title, lines] : scenes) {
            XMLTag* scene = list->NestTag(L"Scene", String(), L"Name", title);
            for (const auto& [character, label] : lines) {
                XMLTag* line = scene->NestTag(L"Line");
                line->AddAttr(L"Character", character);
                line->AddAttr(L"File", label);
            }
        }
        ASSERT_EQ(TextOf(mix.Write(FromUTF8(m_document.string()))), "");
    }

    // "character/label" for each of `lines`, its audio file checked against the name the mix
    // download gives it: code, compressed character, label.
    std::vector<std::string> Described(const std::vector<PlaybackLine>& lines)
    {
        std::vector<std::string> described;
        for (const PlaybackLine& line : lines) {
            const std::string character = U(line.character);
            const std::string compressed = character == "Stage Manager" ? "StageManager" : character;
            const std::string prefix = (m_folder / ("P12345678_" + compressed + "_")).string();
            const std::string path = U(line.path);
            EXPECT_EQ(path.rfind(prefix, 0), 0u) << path;
            EXPECT_EQ(path.substr(path.size() - 4), ".wav") << path;
            described.push_back(character + "/" + path.substr(prefix.size(), path.size() - prefix.size() - 4));
        }
        return described;
    }

    void SetWriteTime(std::filesystem::file_time_type time) { std::filesystem::last_write_time(m_document, time); }

    AppHarness<LimelitApp> m_harness { TestAudioDevices::Factory() };
    const std::filesystem::path m_folder = m_harness.UserData() / "Playbacks" / "P12345678";
    const std::filesystem::path m_document = m_folder / "P12345678.xml";
};

enum class Mode { Full, Cuelines, Mathetic };

// Every selection from one document. The speak-business flag changes nothing, so each case
// runs with it both ways.
TEST_F(PlaybackLines, EachModeSelectsTheLinesToPlay)
{
    // Act 1 Scene 2 is A B M D M E with Miranda as M.
    const std::vector<std::pair<String, String>> exchange { { L"Prospero", L"1" }, { L"Ferdinand", L"1" },
        { L"Miranda", L"1" }, { L"Prospero", L"2" }, { L"Miranda", L"2" }, { L"Ferdinand", L"2" } };
    WriteMix({ { L"Act 1 Scene 2", exchange },
        { L"Act 3 Scene 1",
            { { L"Stage Manager", L"1" }, { L"Prospero", L"3" }, { L"Miranda", L"3" }, { L"Miranda", L"4" },
                { L"Ferdinand", L"3" }, { L"Stage Manager", L"2" }, { L"Miranda", L"5" }, { L"Prospero", L"4" },
                { L"Stage Manager", L"3" } } },
        { L"Act 5 Scene 1", { { L"Prospero", L"5" }, { L"Ferdinand", L"4" } } } });
    const std::vector<std::string> wholeFirst { "Prospero/1", "Ferdinand/1", "Miranda/1", "Prospero/2", "Miranda/2",
        "Ferdinand/2" };
    const std::vector<std::string> wholeThird { "Stage Manager/1", "Prospero/3", "Miranda/3", "Miranda/4",
        "Ferdinand/3", "Stage Manager/2", "Miranda/5", "Prospero/4", "Stage Manager/3" };
    const std::vector<std::string> none;

    const struct {
        const char* name;
        const wchar_t* scene;
        const wchar_t* character;
        Mode mode;
        int cues;
        std::vector<std::string> expected;
    } cases[] = {
        { "full", L"Act 1 Scene 2", L"Miranda", Mode::Full, 0, wholeFirst },
        { "cue count 0 is the whole scene", L"Act 1 Scene 2", L"Miranda", Mode::Cuelines, 0, wholeFirst },
        { "one cue", L"Act 1 Scene 2", L"Miranda", Mode::Cuelines, 1,
            { "Ferdinand/1", "Miranda/1", "Prospero/2", "Miranda/2" } },
        { "two cues", L"Act 1 Scene 2", L"Miranda", Mode::Cuelines, 2,
            { "Prospero/1", "Ferdinand/1", "Miranda/1", "Prospero/2", "Miranda/2" } },
        { "mathetic, one cue", L"Act 1 Scene 2", L"Miranda", Mode::Mathetic, 1,
            { "Prospero/2", "Miranda/2", "Ferdinand/1", "Miranda/1", "Prospero/2", "Miranda/2" } },
        { "mathetic has at least one cue", L"Act 1 Scene 2", L"Miranda", Mode::Mathetic, 0,
            { "Prospero/2", "Miranda/2", "Ferdinand/1", "Miranda/1", "Prospero/2", "Miranda/2" } },
        { "stage business stays in full", L"Act 3 Scene 1", L"Miranda", Mode::Full, 0, wholeThird },
        { "stage business goes with cues and does not count as one", L"Act 3 Scene 1", L"Miranda", Mode::Cuelines, 1,
            { "Prospero/3", "Miranda/3", "Miranda/4", "Ferdinand/3", "Miranda/5" } },
        { "mathetic, a run of own lines ends one group", L"Act 3 Scene 1", L"Miranda", Mode::Mathetic, 1,
            { "Ferdinand/3", "Miranda/5", "Prospero/3", "Miranda/3", "Miranda/4", "Ferdinand/3", "Miranda/5" } },
        { "audience, full", L"Act 3 Scene 1", L"Audience", Mode::Full, 0, wholeThird },
        { "audience, cues", L"Act 3 Scene 1", L"Audience", Mode::Cuelines, 1, none },
        { "audience, mathetic", L"Act 3 Scene 1", L"Audience", Mode::Mathetic, 1, none },
        { "not in the scene, full", L"Act 5 Scene 1", L"Miranda", Mode::Full, 0, { "Prospero/5", "Ferdinand/4" } },
        { "not in the scene, cues", L"Act 5 Scene 1", L"Miranda", Mode::Cuelines, 2, none },
        { "not in the scene, mathetic", L"Act 5 Scene 1", L"Miranda", Mode::Mathetic, 2, none },
        { "a scene not in the mix", L"Epilogue", L"Miranda", Mode::Full, 0, none },
    };
    for (const auto& c : cases) {
        for (const bool speakBusiness : { true, false }) {
            SCOPED_TRACE(std::string(c.name) + (speakBusiness ? ", speaking business" : ""));
            EXPECT_EQ(Described(data().GetPlaybackLines(
                          c.scene, c.character, speakBusiness, c.cues, c.mode == Mode::Mathetic)),
                c.expected);
        }
    }
}

// A newer mix downloaded under the same code is played, whether it differs from the one
// read before in its time or only in its size.
TEST_F(PlaybackLines, ANewerDownloadIsReadAgain)
{
    WriteMix({ { L"Act 1 Scene 2", { { L"Prospero", L"1" }, { L"Miranda", L"1" } } } });
    const auto written = std::filesystem::last_write_time(m_document);
    EXPECT_EQ(Described(data().GetPlaybackLines(L"Act 1 Scene 2", L"Miranda", true, 0, false)),
        (std::vector<std::string> { "Prospero/1", "Miranda/1" }));

    WriteMix({ { L"Act 1 Scene 2", { { L"Prospero", L"2" }, { L"Miranda", L"1" } } } });
    SetWriteTime(written + std::chrono::seconds(2));
    EXPECT_EQ(Described(data().GetPlaybackLines(L"Act 1 Scene 2", L"Miranda", true, 0, false)),
        (std::vector<std::string> { "Prospero/2", "Miranda/1" }))
        << "the same size, a later time";

    WriteMix({ { L"Act 1 Scene 2", { { L"Prospero", L"22" }, { L"Miranda", L"1" } } } });
    SetWriteTime(written + std::chrono::seconds(2));
    EXPECT_EQ(Described(data().GetPlaybackLines(L"Act 1 Scene 2", L"Miranda", true, 0, false)),
        (std::vector<std::string> { "Prospero/22", "Miranda/1" }))
        << "the same time, another size";
}

// The mix comes from the network: a line whose label or character cannot be a plain part of
// a file name in the playback folder is left out, the lines around it kept.
TEST_F(PlaybackLines, ALineNamingNoPlainFileIsLeftOut)
{
    WriteMix({ { L"Act 1 Scene 2",
        { { L"Prospero", L"1" }, { L"Prospero", L"../../Recordings/P12345678/x" }, { L"Prospero", L"a\\b" },
            { L"Prospero", L"" }, { L"Prospero", L".." }, { L"Prospero", L"a\001b" },
            { L"\x30DF\x30E9\x30F3\x30C0", L"1" }, { L"../", L"1" }, { L"Miranda", L"1" } } } });
    XML mix;
    ASSERT_EQ(TextOf(mix.ReadFile(FromUTF8(m_document.string()))), "");
    // A line without its label is left out too.
    mix.GetRoot()->FindNestedTag(L"Scenes")->GetNestedTag(0)->NestTag(L"Line")->AddAttr(L"Character", L"Prospero");
    ASSERT_EQ(TextOf(mix.Write(FromUTF8(m_document.string()))), "");

    EXPECT_EQ(Described(data().GetPlaybackLines(L"Act 1 Scene 2", L"Miranda", true, 0, false)),
        (std::vector<std::string> { "Prospero/1", "Miranda/1" }));
}

// Without a mix, with one that cannot be read, and after the mix read before is gone, there
// is nothing to play: what was read before is never played in its place.
TEST_F(PlaybackLines, NoReadableMixGivesNoLines)
{
    const auto lines = [this] { return data().GetPlaybackLines(L"Act 1 Scene 2", L"Audience", true, 0, false); };
    EXPECT_TRUE(lines().empty()) << "no mix";

    WriteMix({ { L"Act 1 Scene 2", { { L"Prospero", L"1" } } } });
    ASSERT_EQ(lines().size(), 1u);
    const std::string damaged = "<P12345678_mix>\n<Scenes>\n<Scene Name=\"Act 1 Scene 2\">\n<Line Character=\"";
    ASSERT_NE(TextOf(XML().ReadText(FromUTF8(damaged))), "");
    std::ofstream(m_document, std::ios::binary | std::ios::trunc) << damaged;
    EXPECT_TRUE(lines().empty()) << "damaged";

    WriteMix({ { L"Act 1 Scene 2", { { L"Prospero", L"1" } } } });
    ASSERT_EQ(lines().size(), 1u);
    std::filesystem::remove(m_document);
    EXPECT_TRUE(lines().empty()) << "gone";
}

} // namespace
