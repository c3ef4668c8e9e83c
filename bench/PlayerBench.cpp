// The rehearsal player, timed where a member feels it, on the virtual sound devices and
// against the real server program on loopback, over a distributed mix of 20 lines of
// 0.5 s, Miranda's and Prospero's in turn (M1 P1 M2 P2 ... M10 P10), each a test tone that
// sounds from its first 10 ms: the recordings hold no silence of their own.
//
// Gaps: the audience hears the whole scene in Full mode, names off; each line is found on
// the sink's monitor by correlation with its audio, and the gap is the next line's start
// less this line's start and length. Goal: under 50 ms. Both ends are on the monitor, so
// its own delay cancels out.
//
// Member to next line: the member rehearses Miranda in Full mode with the bell and without
// prompts; after each bell the bench speaks a short phrase into the sink. From the end of
// the phrase's sound on the monitor to the start of Prospero's line that follows it, less
// the configured trailing silence (3 s). Goal: at most 100 ms. The figure holds the
// program's capture delay as well as its output delay: all that the member waits.
//
// Bell to listening: during the member's run a thread of the bench polls the recording
// deck every millisecond; from its playback stopping after the bell (the output device
// having played the bell's last sample) to its recording starting, which the deck says
// once the microphone's first 60 ms buffer has come: the microphone has kept what it
// heard from 60 ms before. Goal: under 50 ms to the first sound kept. Listening makes no
// sound, so this one is timed in the program only.
//
// Built on the application tests' fixture; not part of the test command.
#include "audio/testing/SoundMeasures.h"
#include "audio/testing/VirtualAudioEnvironment.h"
#include "rehearsal/testing/PlayerTest.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

constexpr int kRate = LineActor::kRate;
constexpr int kTakes = 10;
// Half a second keeps every line's tone below 1.1 kHz, well under the bell's notes, so
// that no line is taken for a bell.
constexpr std::size_t kLineFrames = kRate / 2;
constexpr double kTrailingSilenceMs = 3000;
constexpr double kGapGoalMs = 50;
constexpr double kTurnGoalMs = 100;
constexpr double kListeningGoalMs = 50;
// The microphone delivers 60 ms buffers (16 kHz, 960 frames).
constexpr double kFirstBufferMs = 60;

const char* const kAnswers[] = {
    "Yes, father.",
    "Alack, for pity!",
    "Do you love me?",
    "Your tale, sir, would cure deafness.",
    "I do not know one of my sex.",
};

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new VirtualAudioEnvironment);

std::size_t Seconds(double seconds) { return static_cast<std::size_t>(seconds * kRate); }

double Ms(long samples) { return 1000.0 * static_cast<double>(samples) / kRate; }

// Prints each figure, then its median, worst and count beside the goal, and what the
// figure holds.
void Report(const char* what, std::vector<double> figures, double goal, const char* holds)
{
    std::printf("  each (ms):");
    for (double figure : figures)
        std::printf(" %.0f", figure);
    std::printf("\n");
    if (figures.empty()) {
        std::printf("%s (goal < %.0f ms): nothing measured\n", what, goal);
        return;
    }
    std::sort(figures.begin(), figures.end());
    const std::size_t n = figures.size();
    const double median = n % 2 == 1 ? figures[n / 2] : (figures[n / 2 - 1] + figures[n / 2]) / 2;
    std::printf("%s (goal < %.0f ms): median %.0f ms, worst %.0f ms, %zu measured: %s\n", what, goal, median,
        figures.back(), n, figures.back() < goal ? "within" : "OVER");
    std::printf("  holds: %s\n", holds);
}

// Watches the recording deck from a thread of its own, every millisecond, and keeps the
// time from each end of a playback to the start of the recording that follows it. In the
// player only the member's lines are recorded, each after its bell.
class DeckWatch {
public:
    explicit DeckWatch(const RecordingDeck& deck)
        : m_deck(deck)
        , m_thread([this](std::stop_token stop) { Watch(stop); })
    {
    }

    std::vector<double> PlaybackEndToRecording()
    {
        m_thread.request_stop();
        m_thread.join();
        return m_delays;
    }

private:
    // The deck's two flags are written on the loop's thread; they are only read here, to
    // time their changes.
    void Watch(std::stop_token stop)
    {
        using Clock = std::chrono::steady_clock;
        bool playing = m_deck.Playing();
        bool recording = m_deck.Recording();
        // The end of the last playback not yet followed by a recording.
        Clock::time_point playbackEnded;
        bool ended = false;
        while (!stop.stop_requested()) {
            const bool playingNow = m_deck.Playing();
            const bool recordingNow = m_deck.Recording();
            const Clock::time_point now = Clock::now();
            if (playing && !playingNow) {
                playbackEnded = now;
                ended = true;
            }
            if (!recording && recordingNow && ended) {
                m_delays.push_back(std::chrono::duration<double, std::milli>(now - playbackEnded).count());
                ended = false;
            }
            playing = playingNow;
            recording = recordingNow;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    const RecordingDeck& m_deck;
    std::vector<double> m_delays;
    std::jthread m_thread;
};

class PlayerBench : public PlayerTest {
protected:
    PlayerBench()
    {
        m_devices = {};
        setvbuf(stdout, nullptr, _IONBF, 0);
    }

    TestFolder m_folder;
};

TEST_F(PlayerBench, GapsAndTurns)
{
    std::vector<std::string> scene;
    for (int take = 1; take <= kTakes; ++take) {
        scene.push_back("M" + std::to_string(take));
        scene.push_back("P" + std::to_string(take));
    }
    const auto setUp = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(MixDistributeAndDownload(scene, kLineFrames, kTakes));
    std::vector<std::vector<short>> answers;
    for (const char* text : kAnswers) {
        answers.push_back(Resample(Synthesise(m_folder, text), kSpeechRate, kRate));
        ASSERT_FALSE(answers.back().empty()) << "espeak-ng could not speak " << text;
    }
    std::printf("a mix of %zu lines of %.1f s distributed and downloaded in %.0f s\n", scene.size(),
        static_cast<double>(kLineFrames) / kRate,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - setUp).count());
    LineActor actor(m_folder);
    ASSERT_TRUE(actor.Listening()) << "nothing comes from the sink's monitor";

    // The audience hears every line, one after another.
    {
        ASSERT_NO_FATAL_FAILURE(GoToPlayer(L"Audience"));
        Set(L"PlaybackMode", L"Full");
        Set(L"SpeakNames", L"No");
        actor.Pause(300);
        const std::size_t from = actor.Heard();
        const std::size_t shown = ui().PageCount();
        Press(L"Start Scene");
        ASSERT_TRUE(WaitForTheEnd(shown, 60000)) << "the scene did not end";
        actor.Pause(500);
        const std::vector<short> heard = actor.Samples();
        const std::vector<long> starts = ExpectHeardInOrder(heard, from, scene, Seconds(2));
        ASSERT_EQ(starts.size(), scene.size());
        std::vector<double> gaps;
        for (std::size_t i = 1; i < starts.size(); ++i)
            gaps.push_back(Ms(starts[i] - starts[i - 1] - static_cast<long>(Audio(scene[i - 1]).size())));
        std::printf("audience, Full, names off: %zu lines on the monitor\n", starts.size());
        Report("gap between one line's end and the next one's start (negative: the line before was cut)", gaps,
            kGapGoalMs,
            "the stop of the line's playback once the program counts it played, the next line's start and the "
            "output delay of its stream; both ends are on the monitor, so the monitor's own delay cancels out");
    }

    // The member answers each cue; Prospero's line follows each answer.
    ASSERT_NO_FATAL_FAILURE(GoToPlayer(L"Miranda"));
    Set(L"PlaybackMode", L"Full");
    Set(L"Bell", L"Yes");
    Set(L"Prompt", L"No");
    Set(L"SpeakNames", L"No");
    actor.Pause(300);
    std::size_t from = actor.Heard();
    const std::size_t shown = ui().PageCount();
    std::vector<std::size_t> bells;
    std::vector<std::size_t> spokenAt;
    std::vector<double> bellToListening;
    {
        DeckWatch watch(app().Audio().Deck());
        Press(L"Start Scene");
        for (int turn = 0; turn < kTakes; ++turn) {
            const std::optional<std::size_t> bell = actor.WaitForBell(from, 30000);
            ASSERT_TRUE(bell) << "no bell was heard at Miranda's line " << turn + 1;
            bells.push_back(*bell);
            actor.Pause(700);
            spokenAt.push_back(actor.Heard());
            ASSERT_TRUE(actor.Speak(answers[static_cast<std::size_t>(turn) % answers.size()]));
            from = actor.Heard();
        }
        EXPECT_TRUE(WaitForTheEnd(shown, 60000)) << "the scene did not end";
        actor.Pause(500);
        bellToListening = watch.PlaybackEndToRecording();
    }
    const std::vector<short> heard = actor.Samples();
    std::vector<double> turns;
    for (int turn = 0; turn < kTakes; ++turn) {
        const std::string next = "P" + std::to_string(turn + 1);
        const std::size_t spoken = spokenAt[static_cast<std::size_t>(turn)];
        const Heard found = FindLine(Audio(next), heard, spoken, spoken + Seconds(10));
        ASSERT_GT(found.correlation, 0.8) << next << " was not heard after Miranda's answer";
        const std::size_t bell = bells[static_cast<std::size_t>(turn)];
        ASSERT_GT(static_cast<std::size_t>(found.at), bell);
        const std::vector<short> answer(heard.begin() + static_cast<long>(bell), heard.begin() + found.at);
        const double end = SoundExtent(answer, kRate, 300).second;
        ASSERT_GE(end, 0) << "Miranda's answer " << turn + 1 << " was not heard";
        const double speechEnd = static_cast<double>(bell) + end * kRate;
        turns.push_back(1000.0 * (static_cast<double>(found.at) - speechEnd) / kRate - kTrailingSilenceMs);
    }
    std::printf("Miranda, Full, bell on, prompts off: %d answers\n", kTakes);
    Report("the answer's end to the next line's start on the monitor, beyond the 3000 ms silence", turns, kTurnGoalMs,
        "the capture delay, the analyser's timing of the silence in 60 ms buffers, the stop of the listening, the "
        "next line's start and its output delay: all the member waits; the answer and the line reach the monitor "
        "alike");
    Report("the bell's end to the recording said started, in the program", bellToListening, kListeningGoalMs + 60,
        "the stop of the bell's playback once the program counts its last sound played, and the microphone's start "
        "up to its first 60 ms buffer delivered");
    std::vector<double> firstKept = bellToListening;
    for (double& delay : firstKept)
        delay -= kFirstBufferMs;
    Report("the bell's end to the first sound the microphone keeps (less the first buffer's 60 ms)", firstKept,
        kListeningGoalMs,
        "the same less the first buffer, whose sound is kept and analysed; listening makes no sound, so the "
        "monitor cannot show it");
    EXPECT_EQ(bellToListening.size(), static_cast<std::size_t>(kTakes)) << "a bell not followed by listening";
}

} // namespace
