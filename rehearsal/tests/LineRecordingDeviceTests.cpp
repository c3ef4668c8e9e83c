// A member records a scene's lines by voice on real sound devices: a private sound server
// with a null sink whose monitor is the microphone. The test plays the member: it listens
// for the bell on the monitor, waits as an actor would, and speaks each line into the sink.
#include "rehearsal/LimelitApp.h"

#include "audio/testing/VirtualAudioEnvironment.h"
#include "foundation/TextUtilities.h"
#include "frame/testing/AppHarness.h"
#include "rehearsal/testing/LineActor.h"
#include "rehearsal/testing/MemberJob.h"
#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

constexpr int kRate = LineActor::kRate;

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new VirtualAudioEnvironment);

class LineRecording : public ::testing::Test {
protected:
    // Ben has registered and holds his job in the Tempest; he chooses the sound server's
    // devices and starts.
    void SetUp() override
    {
        WriteMemberJob(m_harness.UserData(), TempestJob(), { { L"Opening Screen", L"6" }, { L"LineLabelNo", L"41" } });
        m_harness.ui().SetBrowserSize(624, 875);
        m_harness.Start();
        ASSERT_TRUE(ui().WaitForPage(L"value=\"audiodevices.htm\""));
        const VArray<String> microphones = app().Audio().Deck().GetMicrophones();
        const VArray<String> speakers = app().Audio().Deck().GetSpeakers();
        ASSERT_FALSE(microphones.IsEmpty());
        ASSERT_FALSE(speakers.IsEmpty());
        ASSERT_TRUE(ui().Submit(L"voices.htm", L"audiodevices.htm",
            { { L"Microphones", microphones[0] }, { L"Speakers", speakers[0] }, { L"Decision", L"Use These Devices" } },
            L"startlearning.htm"));
        ASSERT_TRUE(ui().Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, L"The Tempest"));
    }

    HeadlessProxyAppImp& ui() { return m_harness.ui(); }
    LimelitApp& app() { return m_harness.app(); }

    std::optional<HeadlessProxyAppImp::Page> Record(const wchar_t* decision, const wchar_t* text)
    {
        return ui().Submit(
            L"audioactions_placeholder.htm", L"line_record.htm", { { L"Decision", decision } }, text, 30000);
    }

    std::filesystem::path Takes() const { return m_harness.UserData() / "Recordings" / "P12345678"; }

    // A line of Miranda's spoken by espeak-ng, at the monitor's rate.
    std::vector<short> Line(const std::string& text)
    {
        return Resample(Synthesise(m_folder, text), kSpeechRate, kRate);
    }

    // The lines of the scene in the role's file, in order.
    std::vector<String> RecordedLines()
    {
        std::vector<String> recorded;
        XML recording(L"RoleRecording");
        if (recording.ReadFile(FromUTF8((Takes() / "P12345678_Miranda.xml").string())))
            return recorded;
        XMLTag* scenes = recording.GetRoot()->FindNestedTag(L"Scenes");
        XMLTag* scene = scenes ? scenes->FindNestedTagOnAttrValue(L"Act 1 Scene 2", 0) : nullptr;
        for (unsigned long i = 0; scene && i < scene->GetNestedCount(); ++i)
            recorded.push_back(scene->GetNestedTag(i)->GetValue());
        return recorded;
    }

    // Whether `line` is heard on the monitor from `from` on.
    static bool HeardAfter(const std::vector<short>& heard, std::size_t from, const std::vector<short>& line)
    {
        const std::vector<short> after(heard.begin() + static_cast<long>(std::min(from, heard.size())), heard.end());
        const double onset = SoundExtent(after, kRate, 300).first;
        const double lineOnset = SoundExtent(line, kRate, 300).first;
        if (onset < 0 || lineOnset < 0)
            return false;
        const std::vector<short> voice(line.begin() + static_cast<long>(lineOnset * kRate), line.end());
        return BestCorrelation(voice, after, static_cast<long>(onset * kRate), kRate / 20).first > 0.8;
    }

    TestFolder m_folder;
    AppHarness<LimelitApp> m_harness;
};

// Three lines and a round of silence, with no button between them: each line's take holds
// the whole line, a take nobody spoke into is thrown away and leaves a gap in the
// numbering, and every saved take is played back before the next bell.
TEST_F(LineRecording, AMemberRecordsAScenesLinesWithNoButtonBetweenThem)
{
    const std::vector<std::vector<short>> lines { Line("O brave new world, that has such people in it."),
        Line("If by your art, my dearest father, you have put the wild waters in this roar, allay them."),
        Line("I do not know one of my sex.") };
    for (const auto& line : lines)
        ASSERT_FALSE(line.empty()) << "espeak-ng could not speak the line";

    ASSERT_TRUE(ui().Submit(L"action_placeholder.htm", L"anysource_placeholder.htm", { { L"Decision", L"Audio" } },
        L"value=\"recordingselection.htm\""));
    ASSERT_TRUE(ui().Submit(L"audioactions_placeholder.htm", L"recordingselection.htm",
        { { L"ChosenScene", L"Act 1 Scene 2" }, { L"ChosenCharacter", L"Miranda" }, { L"Decision", L"Go To Scene" } },
        L"value=\"Begin Recording\""));

    LineActor actor(m_folder);
    ASSERT_TRUE(actor.Listening()) << "nothing comes from the sink's monitor";
    ASSERT_TRUE(Record(L"Begin Recording", L"value=\"Pause\""));

    // The first line, a round in silence, then the other two.
    const std::vector<int> rounds { 0, -1, 1, 2 };
    std::vector<std::size_t> spokenAt(lines.size());
    std::size_t from = 0;
    for (int round : rounds) {
        SCOPED_TRACE(round < 0 ? "silent round" : "line " + std::to_string(round + 1));
        const std::optional<std::size_t> bellEnded = actor.WaitForBell(from, 30000);
        ASSERT_TRUE(bellEnded) << "no bell was heard";
        from = *bellEnded;
        if (round < 0)
            continue;
        // As an actor takes a breath after the bell.
        actor.Pause(1000);
        spokenAt[static_cast<std::size_t>(round)] = actor.Heard();
        ASSERT_TRUE(actor.Speak(lines[static_cast<std::size_t>(round)]));
        from = actor.Heard();
    }
    // The bell after the last line's playback: its take has started when Pause comes.
    ASSERT_TRUE(actor.WaitForBell(from, 30000));
    ASSERT_TRUE(ui().WaitUntil([&] { return app().Audio().TakeList().Count() == 5; }, 10000));
    ASSERT_TRUE(Record(L"Pause", L"value=\"Begin Recording\""));
    EXPECT_FALSE(app().Audio().RecordingLoopActive());

    // Takes 41, 43 and 44 are the lines; 42 was nobody's, 45 was paused.
    EXPECT_EQ(app().Config()->GetString(L"Application", L"LineLabelNo", L""), L"46");
    XML recording(L"RoleRecording");
    ASSERT_EQ(recording.ReadFile(FromUTF8((Takes() / "P12345678_Miranda.xml").string())), nullptr);
    XMLTag* scenes = recording.GetRoot()->FindNestedTag(L"Scenes");
    ASSERT_NE(scenes, nullptr);
    ASSERT_EQ(scenes->GetNestedCount(), 1u);
    XMLTag* scene = scenes->GetNestedTag(0);
    EXPECT_EQ(scene->GetAttrValue(0), L"Act 1 Scene 2");
    std::vector<String> recorded;
    for (unsigned long i = 0; i < scene->GetNestedCount(); ++i)
        recorded.push_back(scene->GetNestedTag(i)->GetValue());
    EXPECT_EQ(recorded, (std::vector<String> { L"41", L"43", L"44" }));
    EXPECT_FALSE(std::filesystem::exists(Takes() / "42.wav"));
    EXPECT_FALSE(std::filesystem::exists(Takes() / "45.wav"));

    const std::vector<short> heard = actor.Samples();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        const std::vector<short>& line = lines[i];
        const std::vector<short> take = ReadWav((Takes() / (ToUTF8(recorded[i]) + ".wav")).string(), kRate);
        const auto [lineStart, lineEnd] = SoundExtent(line, kRate, 300);
        const auto [takeStart, takeEnd] = SoundExtent(take, kRate, 300);
        ASSERT_GE(takeStart, 0) << "the take holds no speech";
        // The take holds the whole line, its first and last syllables included.
        const auto [whole, lag]
            = BestCorrelation(line, take, static_cast<long>((takeStart - lineStart) * kRate), kRate / 10);
        const auto syllable = static_cast<std::size_t>(0.3 * kRate);
        const double first = Correlation(line, take, static_cast<std::size_t>(lineStart * kRate), syllable, lag);
        const double last
            = Correlation(line, take, static_cast<std::size_t>(lineEnd * kRate) - syllable, syllable, lag);
        std::printf("line %zu: take %.2f s, voice at %.2f s, correlation %.3f (first %.3f, last %.3f)\n", i + 1,
            static_cast<double>(take.size()) / kRate, takeStart, whole, first, last);
        EXPECT_GT(whole, 0.9);
        EXPECT_GT(first, 0.9);
        EXPECT_GT(last, 0.9);
        EXPECT_GE(takeStart, 0.1) << "the take starts at the voice: the first syllable may be cut";

        // Played back: after the line and the silence that ends it, the take is heard.
        const std::size_t spokenEnd = spokenAt[i] + line.size();
        const std::vector<short> after(heard.begin() + static_cast<long>(spokenEnd + kRate), heard.end());
        const double playedStart = SoundExtent(after, kRate, 300).first;
        ASSERT_GE(playedStart, 0) << "nothing was heard after the line";
        const std::vector<short> voice(take.begin() + static_cast<long>(takeStart * kRate), take.end());
        const auto [played, playedLag]
            = BestCorrelation(voice, after, static_cast<long>(playedStart * kRate), kRate / 20);
        EXPECT_GT(played, 0.8) << "the take was not played back";
    }
}

// The edit page over three recorded lines: stepping plays the right take and stops at
// the ends; Replace records into the line's own file, Before and After put a new line in
// place (After on the last line appends it), and Delete removes a line and its take.
TEST_F(LineRecording, TheEditPageStepsThroughTheLinesAndChangesThem)
{
    // Three takes as the recording left them, half a second of room before each voice.
    const std::vector<std::string> texts { "O brave new world.", "I do not know one of my sex.",
        "My affections are then most humble." };
    std::vector<std::vector<short>> takes;
    std::filesystem::create_directories(Takes());
    XML recording(L"RoleRecording");
    XMLTag* root = recording.GetRoot();
    XMLTag* production = root->NestTag(L"Production");
    production->NestTag(L"Name", L"The Tempest");
    production->NestTag(L"OriginalName", L"The Tempest");
    production->NestTag(L"ProductionCode", L"P12345678");
    root->NestTag(L"Status", L"Required");
    root->NestTag(L"CharacterName", L"Miranda");
    XMLTag* scene = root->NestTag(L"Scenes")->NestTag(L"Scene", String(), L"Name", L"Act 1 Scene 2");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::vector<short> take(kRate / 2, 0);
        const std::vector<short> line = Line(texts[i]);
        ASSERT_FALSE(line.empty()) << "espeak-ng could not speak the line";
        take.insert(take.end(), line.begin(), line.end());
        const std::string name = std::to_string(i + 1);
        ASSERT_TRUE(WriteWav((Takes() / (name + ".wav")).string(), take, kRate));
        scene->NestTag(L"Line", FromUTF8(name));
        takes.push_back(take);
    }
    ASSERT_EQ(recording.Write(FromUTF8((Takes() / "P12345678_Miranda.xml").string())), nullptr);

    ASSERT_TRUE(ui().Submit(L"action_placeholder.htm", L"anysource_placeholder.htm", { { L"Decision", L"Audio" } },
        L"value=\"recordingselection.htm\""));
    ASSERT_TRUE(ui().Submit(L"audioactions_placeholder.htm", L"recordingselection.htm",
        { { L"ChosenScene", L"Act 1 Scene 2" }, { L"ChosenCharacter", L"Miranda" }, { L"Decision", L"Go To Scene" } },
        L"value=\"Begin Recording\""));
    // No playback after a take: a single recording ends as soon as it is saved.
    ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(
        L"audioactions_placeholder.htm", L"line_record.htm", { { L"RecordingPlayback", L"Off" } }));
    ASSERT_TRUE(ui().Submit(
        L"audioactions_placeholder.htm", L"line_record.htm", { { L"RecordingMode", L"Edit" } }, L"value=\"Again\""));
    EXPECT_EQ(app().Config()->GetString(L"Application", L"RecordingPlayback", L""), L"Off");

    LineActor actor(m_folder);
    ASSERT_TRUE(actor.Listening()) << "nothing comes from the sink's monitor";
    const struct {
        const wchar_t* decision;
        int line;
        bool listen;
    } steps[] = {
        { L"Again", 1, true },
        { L"Next", 2, false },
        { L"Last", 3, true },
        { L"Next", 3, false },
        { L"First", 1, false },
        { L"Previous", 1, false },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(ToUTF8(step.decision));
        const std::size_t from = actor.Heard();
        String shown = L"Line ";
        shown << step.line << L" / 3";
        ASSERT_TRUE(Record(step.decision, shown.c_str()));
        if (step.listen) {
            actor.Pause(static_cast<int>(takes[static_cast<std::size_t>(step.line - 1)].size() * 1000 / kRate) + 700);
            EXPECT_TRUE(HeardAfter(actor.Samples(), from, takes[static_cast<std::size_t>(step.line - 1)]));
        }
    }

    // Each new take is spoken after its bell; with no playback the loop ends once it is saved.
    const std::vector<short> spoken = Line("Do you love me?");
    auto recordOne = [&](const wchar_t* decision, std::size_t lines) {
        const std::size_t from = actor.Heard();
        ASSERT_TRUE(Record(decision, L"Speak the line after the bell."));
        ASSERT_TRUE(actor.WaitForBell(from, 30000)) << "no bell was heard";
        actor.Pause(1000);
        ASSERT_TRUE(actor.Speak(spoken));
        ASSERT_TRUE(ui().WaitUntil([&] { return !app().Audio().RecordingLoopActive(); }, 20000));
        EXPECT_EQ(RecordedLines().size(), lines);
    };
    // Replace at line 1: the same file, not a second line.
    recordOne(L"Replace", 3);
    EXPECT_EQ(RecordedLines(), (std::vector<String> { L"1", L"2", L"3" }));
    const std::vector<short> replaced = ReadWav((Takes() / "1.wav").string(), kRate);
    EXPECT_GT(BestCorrelation(spoken, replaced,
                  static_cast<long>(
                      (SoundExtent(replaced, kRate, 300).first - SoundExtent(spoken, kRate, 300).first) * kRate),
                  kRate / 10)
                  .first,
        0.9)
        << "line 1 was not recorded anew";
    // After on the last line appends; Before the first puts the new line first.
    ASSERT_TRUE(Record(L"Last", L"Line 3 / 3"));
    recordOne(L"After", 4);
    ASSERT_TRUE(Record(L"First", L"Line 1 / 4"));
    recordOne(L"Before", 5);
    const String labelled = app().Config()->GetString(L"Application", L"LineLabelNo", L"");
    EXPECT_EQ(RecordedLines(), (std::vector<String> { L"42", L"1", L"2", L"3", L"41" }))
        << "the new takes are numbered from LineLabelNo, now " << ToUTF8(labelled);

    // Delete the second line: its take goes with it.
    ASSERT_TRUE(Record(L"Next", L"Line 2 / 5"));
    ASSERT_TRUE(Record(L"Delete", L"Line deleted"));
    EXPECT_EQ(RecordedLines().size(), 4u);
    EXPECT_FALSE(std::filesystem::exists(Takes() / "1.wav"));
}

} // namespace
