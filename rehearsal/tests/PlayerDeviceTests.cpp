// A member rehearses a scene of the director's distributed mix on real sound devices: a
// private sound server with a null sink whose monitor is the program's microphone. The
// test plays the member: it listens on the monitor, finds each line of the mix where it is
// heard by correlation with the line's audio, and answers its own cues by speaking into
// the sink after the bell.
#include "rehearsal/testing/PlayerTest.h"

#include "audio/testing/VirtualAudioEnvironment.h"

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

constexpr int kRate = LineActor::kRate;
// Each line of the mix lasts 1.2 s: long enough to press a button while it plays.
constexpr std::size_t kLineFrames = kRate * 12 / 10;
// The scene: Prospero's lines P1 to P4 and Miranda's M1 to M3, Miranda being Ben's role.
const std::vector<std::string> kScene { "P1", "P2", "M1", "P3", "P4", "M2", "M3" };

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new VirtualAudioEnvironment);

std::size_t Seconds(double seconds) { return static_cast<std::size_t>(seconds * kRate); }

class PlayerOnDevices : public PlayerTest {
protected:
    PlayerOnDevices() { m_devices = {}; }

    // Ben answers each of his cues: after each bell he takes a breath and speaks, or, at
    // the turns in `silentAt` (counted from 0), says nothing. Answers where each bell
    // ended, once the scene is over.
    std::vector<std::size_t> Answer(LineActor& actor, std::size_t from, std::size_t turns,
        const std::vector<std::size_t>& silentAt = {})
    {
        std::vector<std::size_t> bells;
        for (std::size_t turn = 0; turn < turns; ++turn) {
            SCOPED_TRACE("Ben's turn " + std::to_string(turn + 1));
            const std::optional<std::size_t> bell = actor.WaitForBell(from, 30000);
            EXPECT_TRUE(bell) << "no bell was heard";
            if (!bell)
                return bells;
            bells.push_back(*bell);
            if (std::find(silentAt.begin(), silentAt.end(), turn) != silentAt.end()) {
                // The player gives up after five seconds and goes on.
                from = *bell + Seconds(5);
                actor.Pause(5000);
                continue;
            }
            actor.Pause(700);
            EXPECT_TRUE(actor.Speak(m_answer));
            from = actor.Heard();
        }
        return bells;
    }

    // A scene played from "Start Scene" to its end, Ben answering his cues; answers where
    // the monitor stood at the start and where each bell ended.
    std::pair<std::size_t, std::vector<std::size_t>> Rehearse(LineActor& actor, std::size_t turns,
        const std::vector<std::size_t>& silentAt = {}, const wchar_t* question = nullptr)
    {
        actor.Pause(300);
        const std::size_t from = actor.Heard();
        const std::size_t shown = ui().PageCount();
        Press(L"Start Scene");
        if (question) {
            EXPECT_TRUE(ui().WaitForPage(question, shown, 10000)) << "no question";
            EXPECT_TRUE(ui().AnswerAskBox(L"Yes", shown, 10000));
        }
        std::vector<std::size_t> bells = Answer(actor, from, turns, silentAt);
        EXPECT_TRUE(WaitForTheEnd(shown, 60000)) << "the scene did not end";
        // What was played last has been heard.
        actor.Pause(500);
        return { from, bells };
    }

    TestFolder m_folder;
    std::vector<short> m_answer;
};

// Ben rehearses Miranda in each selection, speaking after each bell. Full plays Prospero's
// lines with a bell at each of Miranda's; Cuelines keeps one cue before each of her lines,
// and when Ben stays silent his own recording of the line is played as the prompt before
// the scene goes on; Mathetic plays the last exchange, then the whole selection. No bell
// rings for Prospero, and no line of the selection is missing or out of its place.
TEST_F(PlayerOnDevices, TheMemberAnswersHisCuesInEachSelection)
{
    ASSERT_NO_FATAL_FAILURE(MixDistributeAndDownload(kScene, kLineFrames, 4));
    m_answer = Resample(Synthesise(m_folder, "Yes, father."), kSpeechRate, kRate);
    ASSERT_FALSE(m_answer.empty()) << "espeak-ng could not speak the answer";
    ASSERT_NO_FATAL_FAILURE(GoToPlayer(L"Miranda"));
    Set(L"Bell", L"Yes");
    Set(L"SpeakNames", L"No");
    LineActor actor(m_folder);
    ASSERT_TRUE(actor.Listening()) << "nothing comes from the sink's monitor";

    {
        SCOPED_TRACE("Full, without prompts");
        Set(L"PlaybackMode", L"Full");
        Set(L"Prompt", L"No");
        const auto [from, bells] = Rehearse(actor, 3);
        ASSERT_EQ(bells.size(), 3u);
        const std::vector<short> heard = actor.Samples();
        const std::vector<long> at = ExpectHeardInOrder(heard, from, { "P1", "P2", "P3", "P4" }, Seconds(12));
        ASSERT_EQ(at.size(), 4u);
        // A bell for each of Miranda's lines, in its place: after P2, after P4, and again
        // for M3, which follows M2 at once.
        EXPECT_LT(static_cast<std::size_t>(at[1]), bells[0]);
        EXPECT_GT(static_cast<std::size_t>(at[2]), bells[0]);
        EXPECT_LT(static_cast<std::size_t>(at[3]), bells[1]);
        for (const char* own : { "M1", "M2", "M3" })
            EXPECT_FALSE(HeardBetween(heard, own, from, heard.size())) << own << " was played without a prompt";
    }
    {
        SCOPED_TRACE("Cuelines 1, prompts on, silent at the first cue");
        Set(L"PlaybackMode", L"Cuelines");
        Set(L"Cuelines", L"1");
        Set(L"Prompt", L"Yes");
        const auto [from, bells] = Rehearse(actor, 3, { 0 });
        ASSERT_EQ(bells.size(), 3u);
        const std::vector<short> heard = actor.Samples();
        EXPECT_FALSE(HeardBetween(heard, "P1", from, heard.size())) << "P1 cues no line of Miranda's";
        EXPECT_FALSE(HeardBetween(heard, "P3", from, heard.size())) << "P3 cues no line of Miranda's";
        const std::vector<long> at = ExpectHeardInOrder(heard, from, { "P2", "M1", "P4", "M2", "M3" }, Seconds(12));
        ASSERT_EQ(at.size(), 5u);
        // Silent after the first bell: the prompt comes about five seconds later.
        const double wait = static_cast<double>(static_cast<std::size_t>(at[1]) - bells[0]) / kRate;
        EXPECT_GT(wait, 4.5);
        EXPECT_LT(wait, 7.0);
        // Each prompt follows its bell.
        EXPECT_GT(static_cast<std::size_t>(at[3]), bells[1]);
        EXPECT_GT(static_cast<std::size_t>(at[4]), bells[2]);
    }
    {
        SCOPED_TRACE("Mathetic, one cue");
        Set(L"PlaybackMode", L"Mathetic");
        Set(L"Prompt", L"No");
        const auto [from, bells]
            = Rehearse(actor, 5, {}, L"Are you sure you want to set Mathetic Mode");
        ASSERT_EQ(bells.size(), 5u);
        const std::vector<short> heard = actor.Samples();
        // The groups are P2 M1 and P4 M2 M3: the last, then both.
        const std::vector<long> at = ExpectHeardInOrder(heard, from, { "P4", "P2", "P4" }, Seconds(20));
        ASSERT_EQ(at.size(), 3u);
        EXPECT_LT(static_cast<std::size_t>(at[0]), bells[0]);
        EXPECT_GT(static_cast<std::size_t>(at[1]), bells[1]) << "the whole selection comes after the last group";
        EXPECT_LT(static_cast<std::size_t>(at[1]), bells[2]);
        EXPECT_GT(static_cast<std::size_t>(at[2]), bells[2]);
        EXPECT_FALSE(HeardBetween(heard, "P1", from, heard.size()));
        EXPECT_FALSE(HeardBetween(heard, "P3", from, heard.size()));
    }
}

// The audience hears every line and no bell; the buttons move through the scene while it
// plays: Pause and Continue play the line cut short again from its start; three quick
// Skip Line presses resume once, passing over two more lines; Jump Back plays the line
// cut short and the one before it. With names on, each line is announced.
TEST_F(PlayerOnDevices, TheButtonsMoveThroughTheScene)
{
    ASSERT_NO_FATAL_FAILURE(MixDistributeAndDownload(kScene, kLineFrames, 4));
    ASSERT_NO_FATAL_FAILURE(GoToPlayer(L"Audience"));
    Set(L"PlaybackMode", L"Full");
    Set(L"SpeakNames", L"No");
    Set(L"SpeakBusiness", L"Yes");
    LineActor actor(m_folder);
    ASSERT_TRUE(actor.Listening()) << "nothing comes from the sink's monitor";
    actor.Pause(300);
    const std::size_t from = actor.Heard();
    const std::size_t shown = ui().PageCount();
    auto heardAfter = [&](std::size_t at) {
        const std::vector<short> heard = actor.Samples();
        return std::vector<short>(heard.begin() + static_cast<long>(std::min(at, heard.size())), heard.end());
    };
    // Waits for sound from `at` on; answers where it starts.
    auto onset = [&](std::size_t at) -> std::size_t {
        std::optional<std::size_t> start;
        EXPECT_TRUE(ui().WaitUntil(
            [&] {
                const double found = SoundExtent(heardAfter(at), kRate, 300).first;
                if (found >= 0)
                    start = at + Seconds(found);
                return start.has_value();
            },
            10000));
        return start.value_or(at);
    };

    Press(L"Start Scene");
    // Half a second into P1: Pause, and Continue a second later.
    const std::size_t p1 = onset(from);
    actor.Pause(static_cast<int>((p1 + Seconds(0.5) - std::min(p1 + Seconds(0.5), actor.Heard())) * 1000 / kRate));
    Press(L"Pause Scene");
    actor.Pause(1000);
    const std::size_t paused = actor.Heard();
    Press(L"Continue Scene");
    // P1 again from its start, then P2: half a second into P2, three presses 0.2 s apart.
    const std::size_t again = onset(paused);
    actor.Pause(static_cast<int>(kLineFrames * 1000 / kRate) + 500);
    for (int press = 0; press < 3; ++press) {
        Press(L"Skip Line");
        actor.Pause(200);
    }
    const std::size_t skipped = actor.Heard();
    // The scene goes on at P4: half a second into it, Jump Back.
    const std::size_t p4 = onset(skipped + Seconds(0.2));
    actor.Pause(static_cast<int>((p4 + Seconds(0.5) - std::min(p4 + Seconds(0.5), actor.Heard())) * 1000 / kRate));
    Press(L"Jump Back");
    const std::size_t jumped = actor.Heard();
    EXPECT_TRUE(WaitForTheEnd(shown, 30000)) << "the scene did not end";
    actor.Pause(500);

    const std::vector<short> heard = actor.Samples();
    EXPECT_GT(FindLine(Audio("P1"), heard, again - Seconds(0.1), again + Seconds(0.3)).correlation, 0.8)
        << "Continue did not play P1 again from its start";
    // Nothing between the pause and Continue.
    EXPECT_LT(SoundExtent(std::vector<short>(heard.begin() + static_cast<long>(paused - Seconds(0.6)),
                              heard.begin() + static_cast<long>(paused)),
                  kRate, 300)
                  .first,
        0)
        << "the scene played on after Pause";
    const std::vector<long> skip = ExpectHeardInOrder(heard, again, { "P1", "P2", "P4" }, Seconds(2.5));
    ASSERT_EQ(skip.size(), 3u);
    // One resume, 0.8 s after the last press (a little more through the devices).
    const double resumed = static_cast<double>(static_cast<std::size_t>(skip[2]) - skipped) / kRate;
    EXPECT_GT(resumed, 0.3);
    EXPECT_LT(resumed, 1.5);
    EXPECT_FALSE(HeardBetween(heard, "M1", from, heard.size())) << "M1 was not passed over";
    const std::vector<long> back = ExpectHeardInOrder(heard, jumped, { "P3", "P4", "M2", "M3" }, Seconds(2.5));
    EXPECT_EQ(back.size(), 4u);
    EXPECT_FALSE(actor.WaitForBellStart(from, 20)) << "a bell rang for the audience";

    // Names on: each line follows its character's name, spoken in the prompt voice.
    ASSERT_TRUE(Submit(L"action_placeholder.htm", L"anysource_placeholder.htm",
        { { L"Decision", L"Change Prompt Voice" } }, L"value=\"voices.htm\""));
    ASSERT_FALSE(app().Voices().GetChoiceForLanguage(L"English").IsEmpty());
    ASSERT_NO_FATAL_FAILURE(GoToPlayer(L"Audience"));
    Set(L"SpeakNames", L"Yes");
    actor.Pause(300);
    const std::size_t named = actor.Heard();
    const std::size_t start = ui().PageCount();
    Press(L"Start Scene");
    EXPECT_TRUE(WaitForTheEnd(start, 60000)) << "the scene did not end";
    actor.Pause(500);
    const std::vector<short> all = actor.Samples();
    const std::vector<long> lines = ExpectHeardInOrder(all, named, kScene, Seconds(4));
    ASSERT_EQ(lines.size(), kScene.size());
    std::size_t before = named;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(kScene[i]);
        const std::size_t line = static_cast<std::size_t>(lines[i]);
        // Between the line before and this one, a name of at least 0.3 s.
        const auto [nameStart, nameEnd] = SoundExtent(
            std::vector<short>(all.begin() + static_cast<long>(before), all.begin() + static_cast<long>(line)), kRate,
            300);
        EXPECT_GE(nameStart, 0) << "no name before the line";
        EXPECT_GT(nameEnd - nameStart, 0.3) << "no name before the line";
        before = line + kLineFrames;
    }
}

// "Prompt Now" while the player listens for Ben's line plays his own recording of it at
// once, and the scene goes on.
TEST_F(PlayerOnDevices, PromptNowPlaysTheMembersLineAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(MixDistributeAndDownload(kScene, kLineFrames, 4));
    ASSERT_NO_FATAL_FAILURE(GoToPlayer(L"Miranda"));
    Set(L"PlaybackMode", L"Full");
    Set(L"Bell", L"Yes");
    Set(L"Prompt", L"No");
    Set(L"SpeakNames", L"No");
    LineActor actor(m_folder);
    ASSERT_TRUE(actor.Listening()) << "nothing comes from the sink's monitor";
    actor.Pause(300);
    const std::size_t from = actor.Heard();
    Press(L"Start Scene");
    const std::optional<std::size_t> bell = actor.WaitForBell(from, 30000);
    ASSERT_TRUE(bell) << "no bell was heard";
    actor.Pause(1000);
    Press(L"Prompt Now");
    actor.Pause(static_cast<int>(2 * kLineFrames * 1000 / kRate) + 1500);
    const std::vector<short> heard = actor.Samples();
    // Pressed a second after the bell's end: the prompt comes at once, where the player
    // would otherwise listen for five seconds more.
    const std::vector<long> at = ExpectHeardInOrder(heard, *bell, { "M1", "P3" }, Seconds(3));
    ASSERT_EQ(at.size(), 2u);
    const double after = static_cast<double>(static_cast<std::size_t>(at[0]) - *bell) / kRate;
    EXPECT_GT(after, 0.9);
    EXPECT_LT(after, 1.6) << "the prompt was not played at once";
    Press(L"Pause Scene");
}

} // namespace

