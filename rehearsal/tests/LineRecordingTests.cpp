// The recording pages' rules that need no sound: what stops a running recording, and the
// recording file's edits as the data manager makes them.
#include "rehearsal/LimelitApp.h"

#include "audio/wav/WavFile.h"
#include "foundation/PathUtilities.h"
#include "foundation/TextUtilities.h"
#include "foundation/XML.h"
#include "frame/testing/AppHarness.h"
#include "rehearsal/testing/MemberJob.h"
#include "rehearsal/testing/RegisteredUser.h"
#include "rehearsal/testing/TestAudioDevices.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

class Recording : public ::testing::Test {
protected:
    // Ben, registered, holds his job in the Tempest and opens its recording page.
    void SetUp() override
    {
        WriteRegisteredUser(m_harness.UserData());
        WriteMemberJob(m_harness.UserData(), TempestJob());
        m_harness.Start();
        ASSERT_TRUE(ui().WaitForPage(L"startlearning.htm"));
        ASSERT_TRUE(ui().Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, L"The Tempest"));
        ASSERT_TRUE(Act(L"Audio", L"value=\"recordingselection.htm\""));
        ASSERT_TRUE(ui().Submit(L"audioactions_placeholder.htm", L"recordingselection.htm",
            { { L"ChosenScene", L"Act 1 Scene 2" }, { L"ChosenCharacter", L"Miranda" },
                { L"Decision", L"Go To Scene" } },
            L"value=\"Begin Recording\""));
    }

    HeadlessProxyAppImp& ui() { return m_harness.ui(); }
    LimelitApp& app() { return m_harness.app(); }

    std::optional<HeadlessProxyAppImp::Page> Act(const wchar_t* decision, const wchar_t* text)
    {
        return ui().Submit(
            L"action_placeholder.htm", L"anysource_placeholder.htm", { { L"Decision", decision } }, text);
    }
    std::optional<HeadlessProxyAppImp::Page> Record(const wchar_t* decision, const wchar_t* text)
    {
        return ui().Submit(L"audioactions_placeholder.htm", L"line_record.htm", { { L"Decision", decision } }, text);
    }

    AppHarness<LimelitApp> m_harness { TestAudioDevices::Factory() };
};

// A recording runs only while its page is in view: another tab stops it (Help among them,
// before its page shows), and so does the end of the program, which may then go on.
TEST_F(Recording, AnotherTabOrQuittingStopsARunningRecordingFirst)
{
    AudioManager& audio = app().Audio();
    const struct {
        Tab tab;
        const wchar_t* shown;
    } tabs[] = { { Tab::Help, L"Decision=FAQs" }, { Tab::Office, L"Acting Roles" }, { Tab::More, L"Record Roles" } };
    for (const auto& tab : tabs) {
        SCOPED_TRACE(ToUTF8(tab.shown));
        ASSERT_TRUE(Act(L"Audio", L"value=\"Begin Recording\""));
        ASSERT_TRUE(Record(L"Begin Recording", L"value=\"Pause\""));
        EXPECT_TRUE(audio.RecordingLoopActive());
        // As the window's tab button does.
        const std::size_t shown = ui().PageCount();
        app().OnTabButton(static_cast<int>(tab.tab));
        ASSERT_TRUE(ui().WaitForPage(tab.shown, shown));
        EXPECT_FALSE(audio.RecordingLoopActive()) << "the next page came before the recording stopped";
    }
    ASSERT_TRUE(Act(L"Audio", L"value=\"Begin Recording\"")) << "the recording page, not running";
    ASSERT_TRUE(Record(L"Begin Recording", L"value=\"Pause\""));
    EXPECT_TRUE(app().AppCanExit());
    EXPECT_FALSE(audio.RecordingLoopActive());
}

// The choice names the role's file: a scene or a character that is not the member's (a
// typed address) leaves the choice as it was.
TEST_F(Recording, OnlyTheMembersScenesAndRolesCanBeChosen)
{
    const std::filesystem::path takes = m_harness.UserData() / "Recordings" / "P12345678";
    ASSERT_TRUE(Record(L"Change Scene or Character", L"value=\"recordingselection.htm\""));
    ASSERT_TRUE(ui().Submit(L"audioactions_placeholder.htm", L"recordingselection.htm",
        { { L"ChosenScene", L"The masque" }, { L"ChosenCharacter", L"Prospero" }, { L"Decision", L"Go To Scene" } },
        L"Act 1 Scene 2, Miranda"));
    EXPECT_EQ(app().Config()->GetString(L"Application", L"AudioCharacter", L""), L"Miranda");
    EXPECT_FALSE(std::filesystem::exists(takes / "P12345678_Prospero.xml"));
}

// The edits as the data manager makes them on the role's file: a take joins its scene
// once, a blank line is put in place and stands until a take is recorded into it, and a
// deleted line takes its take with it.
TEST_F(Recording, TheRoleFileFollowsEachEdit)
{
    DataManager& data = app().Data();
    const std::filesystem::path takes = m_harness.UserData() / "Recordings" / "P12345678";
    auto take = [&](const char* name) { return FromUTF8((takes / name).string()); };
    auto lines = [&] {
        std::vector<String> names;
        const VArray<String> paths = data.GetLinesFromRecordingXml();
        for (unsigned long i = 0; i < paths.Count(); ++i) {
            String extension;
            names.push_back(RemoveExtension(RemoveLeadPath(paths[i]), extension));
        }
        return names;
    };
    for (const char* name : { "1.wav", "2.wav" }) {
        WavFile wav(1, 16000);
        const std::vector<short> samples(1600, 1000);
        wav.AppendAudio(samples.data(), static_cast<unsigned long>(samples.size() * sizeof(short)));
        ASSERT_EQ(wav.WriteOut(take(name)), nullptr);
    }
    data.AddRecordedLine(L"1");
    data.AddRecordedLine(L"2");
    data.AddRecordedLine(L"1");
    EXPECT_EQ(lines(), (std::vector<String> { L"1", L"2" })) << "a take re-recorded is not a second line";

    data.InsertBlankLineIntoRecordingXmlBefore(1, take("3.wav"));
    data.InsertBlankLineIntoRecordingXmlBefore(3, take("4.wav"));
    EXPECT_EQ(lines(), (std::vector<String> { L"1", L"3", L"2", L"4" }));
    EXPECT_FALSE(DataManager::TakeIsUsable(take("3.wav"))) << "a blank holds no audio";
    // A pause with places never recorded into: they go.
    EXPECT_EQ(data.RemoveUnusableLines(false), 2);
    EXPECT_EQ(lines(), (std::vector<String> { L"1", L"2" }));
    EXPECT_FALSE(std::filesystem::exists(takes / "3.wav"));

    int index = 1;
    EXPECT_TRUE(data.DeleteLineFromCharacterRecording(index));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(lines(), (std::vector<String> { L"1" }));
    EXPECT_FALSE(std::filesystem::exists(takes / "2.wav"));
    index = 5;
    EXPECT_FALSE(data.DeleteLineFromCharacterRecording(index));

    // The file, read afresh, says the same.
    XML role(L"RoleRecording");
    ASSERT_EQ(role.ReadFile(FromUTF8((takes / "P12345678_Miranda.xml").string())), nullptr);
    XMLTag* scene = role.GetRoot()->FindNestedTag(L"Scenes")->FindNestedTagOnAttrValue(L"Act 1 Scene 2", 0);
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->GetNestedCount(), 1u);
    EXPECT_EQ(scene->GetNestedTag(0)->GetValue(), L"1");
}

} // namespace
