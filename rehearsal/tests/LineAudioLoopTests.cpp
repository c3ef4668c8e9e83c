// The line audio loop as a state machine: a fake deck logs what the loop asks of it, and
// each step of a table plays one event (the end of a playback, the member's silence after
// a line, nobody speaking, a pause or a playback request) and names what the loop must do
// next, in order.
#include "rehearsal/audio/LineAudioLoop.h"

#include "foundation/TextUtilities.h"
#include "foundation/testing/JoinedPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

using Log = std::vector<std::string>;

// Stands in for the loop's audio devices: every request the loop makes is appended to m_log as a
// short text under m_lock, and the test plays device events back into the loop through
// PlaybackEnds, MemberFallsSilent and NobodySpeaks. A step's expected entries are compared with
// the tail of this log, so the order of Add calls is the order the loop is checked against.
class FakeDeck final : public LineAudioLoop::Client {
public:
    // Stores the callbacks and the user pointer before it looks at m_failTakes, so even a failing
    // take leaves them armed. The log entry carries the path, e.g. "take 1.wav" or "take fails
    // 1.wav".
    SafeItem<ErrorInfo> StartTake(
        const String& path, CaptureAnalyser::Callback opening, CaptureAnalyser::Callback trailing, void* user) override
    {
        std::lock_guard lock(m_lock);
        m_opening = opening;
        m_trailing = trailing;
        m_user = user;
        if (m_failTakes)
            return Add("take fails " + ToUTF8(path), MakeError(L"No microphone"));
        return Add("take " + ToUTF8(path), nullptr);
    }
    SafeItem<ErrorInfo> StartPlayback(const String& path, Event* done) override
    {
        std::lock_guard lock(m_lock);
        if (path == L"missing.wav")
            return Add("play fails " + ToUTF8(path), MakeError(L"No such file"));
        m_done = done;
        return Add("play " + ToUTF8(path), nullptr);
    }
    // Logs "discard" when the take is to be thrown away and "stop" otherwise; the tables expect
    // one of these before nearly every new request.
    SafeItem<ErrorInfo> StopRunning(bool discard) override
    {
        std::lock_guard lock(m_lock);
        return Add(discard ? "discard" : "stop", nullptr);
    }
    String BellPath() override { return L"bell"; }
    bool AutoPlayback() override { return m_auto; }
    // Numbers takes from 1 per deck, so the first take of a case is "1.wav", the second "2.wav".
    // It logs nothing, so only StartTake's entry shows the path.
    String NextTakePath() override
    {
        String path;
        path << ++m_takes << L".wav";
        return path;
    }
    // An empty error logs plain "ended"; a failed take logs e.g. "ended No microphone".
    void LoopEndedByItself(const String& error) override
    {
        std::lock_guard lock(m_lock);
        (void)Add("ended" + (error.IsEmpty() ? std::string() : " " + ToUTF8(error)), nullptr);
    }
    PlayerSettings ReadPlayerSettings() override { return m_player; }
    void SpeakCharacterName(const String& name) override
    {
        std::lock_guard lock(m_lock);
        (void)Add("say " + ToUTF8(name), nullptr);
    }
    String ListeningPath() override { return L"listening.wav"; }
    // Logs e.g. "not played missing.wav: No such file", which the stage-business case expects
    // right after the failed playback.
    void LineNotPlayed(const PlaybackLine& line, const String& error) override
    {
        std::lock_guard lock(m_lock);
        (void)Add("not played " + ToUTF8(line.path) + ": " + ToUTF8(error), nullptr);
    }

    // Device events, as the output manager and the analyser give them.
    void PlaybackEnds()
    {
        std::lock_guard lock(m_lock);
        if (m_done)
            m_done->Set();
    }
    // The trailing callback stands for a member who spoke and then fell silent; Act::Speaks drives
    // this one.
    void MemberFallsSilent() { Call(m_trailing); }
    // The opening callback stands for silence with nobody speaking; Act::Silent drives this one.
    void NobodySpeaks() { Call(m_opening); }

    // Waits until the log holds `count` entries, then answers it.
    Log WaitForLog(std::size_t count)
    {
        std::unique_lock lock(m_lock);
        m_grown.wait_for(lock, std::chrono::seconds(10), [&] { return m_log.size() >= count; });
        return m_log;
    }

    // Read by the loop through AutoPlayback; set from Case::autoPlayback before the loop is built.
    bool m_auto = false;
    bool m_failTakes = false;
    PlayerSettings m_player;

private:
    // Callers already hold m_lock. notify_all wakes WaitForLog; a null `error` gives an empty
    // SafeItem, which the loop takes as success.
    SafeItem<ErrorInfo> Add(std::string entry, ErrorInfo* error)
    {
        m_log.push_back(std::move(entry));
        m_grown.notify_all();
        return SafeItem<ErrorInfo>(error);
    }
    // Copies the callback and user pointer under the lock and calls them outside it: the loop's
    // reaction calls back into StopRunning or StartTake, which lock the non-recursive m_lock
    // again. The ASSERT leaves this function at once when no take has armed the callback yet.
    void Call(CaptureAnalyser::Callback& which)
    {
        CaptureAnalyser::Callback callback = nullptr;
        void* user = nullptr;
        {
            std::lock_guard lock(m_lock);
            callback = which;
            user = m_user;
        }
        ASSERT_NE(callback, nullptr) << "no take is armed";
        callback(user);
    }

    std::mutex m_lock;
    std::condition_variable m_grown;
    Log m_log;
    Event* m_done = nullptr;
    CaptureAnalyser::Callback m_opening = nullptr;
    CaptureAnalyser::Callback m_trailing = nullptr;
    void* m_user = nullptr;
    int m_takes = 0;
};

// One value per kind of step; the switch in the test maps each to the loop call or device event it
// plays.
enum class Act {
    Record,
    Listen,
    PlaybackEnds,
    Speaks,
    Silent,
    Pause,
    Single,
    PlayOne,
    PlayAll,
    Interrupt,
    // Rehearsing a scene: a start, and the handler's restarts after a pause.
    Rehearse,
    Continue,
    SkipThree,
    JumpBack,
    PromptNow,
};

// `next` lists the entries this step alone must append to the log, in order; an empty list checks
// only `running`.
struct Step {
    Act act;
    Log next;
    // Whether the loop still runs after the step.
    bool running = true;
};

// `autoPlayback` becomes the deck's AutoPlayback answer, deciding whether a saved take is played
// back before the next bell.
struct Case {
    const char* name;
    bool autoPlayback;
    std::vector<Step> steps;
    // Rehearsals only: Miranda's settings, and the scene.
    LineAudioLoop::Client::PlayerSettings player {};
    std::vector<PlaybackLine> lines {};
};

// Builds the settings for the member Miranda, with the flags in the order of the aggregate's
// fields; the test reads speakBusiness directly for skips and jump-backs.
LineAudioLoop::Client::PlayerSettings Miranda(bool bell, bool prompt, bool speakNames, bool speakBusiness)
{
    return { L"Miranda", bell, prompt, speakNames, speakBusiness };
}

// Alternates between Prospero and Miranda, so with Miranda as the member the loop plays p1, rings
// the bell, listens instead of playing m1, then plays p2, and so on.
const std::vector<PlaybackLine> kExchange { { L"Prospero", L"p1.wav" }, { L"Miranda", L"m1.wav" },
    { L"Prospero", L"p2.wav" }, { L"Miranda", L"m2.wav" }, { L"Prospero", L"p3.wav" } };
// Every line is Prospero's, so none is the member's and the loop never listens; this keeps the
// restart cases to plain playback positions.
const std::vector<PlaybackLine> kSpeech { { L"Prospero", L"p1.wav" }, { L"Prospero", L"p2.wav" },
    { L"Prospero", L"p3.wav" }, { L"Prospero", L"p4.wav" }, { L"Prospero", L"p5.wav" } };

// Replace records into "7.wav"; PlayOne plays "3.wav", PlayAll "1.wav" then "2.wav".
const std::vector<Case> kCases {
    { "a run of lines: bell, take, save, bell, next take; silence throws a take away", false,
        {
            { Act::Record, { "play bell" } },
            { Act::PlaybackEnds, { "stop", "take 1.wav" } },
            { Act::Speaks, { "stop", "play bell" } },
            { Act::PlaybackEnds, { "stop", "take 2.wav" } },
            { Act::Silent, { "discard", "play bell" } },
            { Act::PlaybackEnds, { "stop", "take 3.wav" } },
            { Act::Speaks, { "stop", "play bell" } },
            { Act::PlaybackEnds, { "stop", "take 4.wav" } },
            { Act::Pause, { "discard" }, false },
        } },
    { "with playback each saved take is played before the bell", true,
        {
            { Act::Record, { "play bell" } },
            { Act::PlaybackEnds, { "stop", "take 1.wav" } },
            { Act::Speaks, { "stop", "play 1.wav" } },
            { Act::PlaybackEnds, { "stop", "play bell" } },
            { Act::PlaybackEnds, { "stop", "take 2.wav" } },
            { Act::Pause, { "discard" }, false },
        } },
    { "a single recording ends the loop once its take is saved", false,
        {
            { Act::Single, { "stop", "play bell" } },
            { Act::PlaybackEnds, { "stop", "take 7.wav" } },
            { Act::Silent, { "discard", "play bell" } },
            { Act::PlaybackEnds, { "stop", "take 7.wav" } },
            { Act::Speaks, { "stop", "ended" }, false },
        } },
    { "with playback a single recording ends once its take is played", true,
        {
            { Act::Single, { "stop", "play bell" } },
            { Act::PlaybackEnds, { "stop", "take 7.wav" } },
            { Act::Speaks, { "stop", "play 7.wav" } },
            { Act::PlaybackEnds, { "stop", "ended" }, false },
        } },
    { "playback: one line, all lines in order, and an interruption", false,
        {
            { Act::Listen, {} },
            { Act::PlayOne, { "stop", "play 3.wav" } },
            { Act::PlaybackEnds, { "stop" } },
            { Act::PlayAll, { "stop", "play 1.wav" } },
            { Act::PlaybackEnds, { "stop", "play 2.wav" } },
            { Act::PlaybackEnds, { "stop" } },
            { Act::PlayAll, { "stop", "play 1.wav" } },
            { Act::Interrupt, { "stop" } },
            { Act::Pause, { "discard" }, false },
        } },
    { "a scene: the bell before the member's line, listening, the prompt after it, the end", false,
        {
            { Act::Rehearse, { "stop", "play p1.wav" } },
            { Act::PlaybackEnds, { "stop", "stop", "play bell" } },
            { Act::PlaybackEnds, { "stop", "stop", "take listening.wav" } },
            { Act::Speaks, { "discard", "play m1.wav" } },
            { Act::PlaybackEnds, { "stop", "stop", "play p2.wav" } },
            { Act::PlaybackEnds, { "stop", "stop", "play bell" } },
            { Act::PlaybackEnds, { "stop", "stop", "take listening.wav" } },
            { Act::Silent, { "discard", "play m2.wav" } },
            { Act::PlaybackEnds, { "stop", "stop", "play p3.wav" } },
            { Act::PlaybackEnds, { "stop", "stop", "ended" }, false },
        },
        Miranda(true, true, false, true), kExchange },
    { "without bell or prompt: a bell only before the first line, and no prompt", false,
        {
            { Act::Rehearse, { "stop", "play p1.wav" } },
            { Act::PlaybackEnds, { "stop", "stop", "play bell" } },
            { Act::PlaybackEnds, { "stop", "stop", "take listening.wav" } },
            { Act::Speaks, { "discard", "stop", "play p2.wav" } },
            { Act::PlaybackEnds, { "stop", "stop", "take listening.wav" } },
            { Act::Pause, { "discard" }, false },
            // A restart rings the bell again; the line cut short is listened for again.
            { Act::Continue, { "stop", "play bell" } },
            { Act::PlaybackEnds, { "stop", "stop", "take listening.wav" } },
            { Act::Pause, { "discard" }, false },
        },
        Miranda(false, false, false, true), kExchange },
    { "a pause and Continue play the line cut short again; three skips pass over two more", false,
        {
            { Act::Rehearse, { "stop", "play p1.wav" } },
            { Act::PlaybackEnds, { "stop", "stop", "play p2.wav" } },
            { Act::Pause, { "discard" }, false },
            { Act::Continue, { "stop", "play p2.wav" } },
            { Act::Pause, { "discard" }, false },
            { Act::SkipThree, { "stop", "play p5.wav" } },
            { Act::Pause, { "discard" }, false },
        },
        Miranda(true, true, false, true), kSpeech },
    { "Jump Back plays the line cut short and the one before it", false,
        {
            { Act::Rehearse, { "stop", "play p1.wav" } },
            { Act::PlaybackEnds, { "stop", "stop", "play p2.wav" } },
            { Act::PlaybackEnds, { "stop", "stop", "play p3.wav" } },
            { Act::Pause, { "discard" }, false },
            { Act::JumpBack, { "stop", "play p2.wav" } },
            { Act::PlaybackEnds, { "stop", "stop", "play p3.wav" } },
            { Act::Pause, { "discard" }, false },
        },
        Miranda(true, true, false, true), kSpeech },
    { "Prompt Now plays the member's line at once, under the name Prompt", false,
        {
            { Act::Rehearse, { "stop", "play bell" } },
            { Act::PlaybackEnds, { "stop", "stop", "take listening.wav" } },
            { Act::Pause, { "discard" }, false },
            { Act::PromptNow, { "stop", "say Prompt", "play m1.wav" } },
            { Act::PlaybackEnds, { "stop", "stop", "say Prospero", "play p2.wav" } },
            { Act::Pause, { "discard" }, false },
        },
        Miranda(true, true, true, true), { { L"Miranda", L"m1.wav" }, { L"Prospero", L"p2.wav" } } },
    { "stage business unspoken is passed over; a line without audio is told and passed over", false,
        {
            { Act::Rehearse,
                { "stop", "play fails missing.wav", "not played missing.wav: No such file", "stop", "stop",
                    "play p1.wav" } },
            { Act::PlaybackEnds, { "stop", "stop", "ended" }, false },
        },
        Miranda(true, true, false, false),
        { { L"Stage Manager", L"s1.wav" }, { L"Stage Manager", L"s2.wav" }, { L"Prospero", L"missing.wav" },
            { L"Stage Manager", L"s3.wav" }, { L"Prospero", L"p1.wav" } } },
};

// Each case gets its own pool, deck and loop, so take numbering and armed callbacks never carry
// from one case to the next.
TEST(LineAudioLoop, RunsEachEventToItsNextStepInOrder)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        JoinedPool pool("Line loop test pool");
        FakeDeck deck;
        deck.m_auto = c.autoPlayback;
        deck.m_player = c.player;
        LineAudioLoop loop(deck, pool);
        // Running total of log entries the steps so far must have produced; e.g. after the first
        // two steps of the first case it is 1 + 2 = 3.
        std::size_t expected = 0;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            switch (step.act) {
            case Act::Record:
                EXPECT_TRUE(loop.KickOffLineAudioLoop(false));
                // While a loop runs, a second kick-off is refused.
                EXPECT_FALSE(loop.KickOffLineAudioLoop(false)) << "a second loop was started";
                break;
            case Act::Listen:
                EXPECT_TRUE(loop.KickOffLineAudioLoop(true));
                break;
            case Act::PlaybackEnds:
                deck.PlaybackEnds();
                break;
            case Act::Speaks:
                deck.MemberFallsSilent();
                break;
            case Act::Silent:
                deck.NobodySpeaks();
                break;
            case Act::Pause:
                loop.PauseRecording();
                break;
            case Act::Single:
                // The single recording is requested before the loop starts, so the loop records
                // into "7.wav" instead of a numbered take and ends once that take is saved.
                loop.RequestSingleRecording(L"7.wav");
                EXPECT_TRUE(loop.KickOffLineAudioLoop(false));
                break;
            case Act::PlayOne:
                loop.PlaySingleRecording(L"3.wav");
                break;
            case Act::PlayAll: {
                VArray<String> paths;
                paths.Add(L"1.wav");
                paths.Add(L"2.wav");
                loop.PlayAllRecording(paths);
                EXPECT_TRUE(loop.PlayingAll());
                break;
            }
            case Act::Interrupt:
                loop.InterruptAnyPlayback();
                EXPECT_FALSE(loop.PlayingAll());
                break;
            case Act::Rehearse:
                // A rehearsal starts the loop in listening mode and then hands it the whole scene.
                EXPECT_TRUE(loop.KickOffLineAudioLoop(true));
                loop.PlayAllFinalMix(c.lines);
                break;
            case Act::Continue:
            case Act::SkipThree:
            case Act::JumpBack:
            case Act::PromptNow:
                // Each restart first moves the scene position (replay, skip three, back one, or
                // prompt the current line), then starts the loop again and resumes the scene.
                if (step.act == Act::Continue)
                    loop.ReplayInterruptedLine();
                else if (step.act == Act::SkipThree)
                    loop.SkipFinalMixLines(3, c.player.speakBusiness);
                else if (step.act == Act::JumpBack)
                    loop.ReinstateFinalMixLines(1, c.player.speakBusiness);
                else
                    loop.MakeCurrentLineImmediatelySpeakable();
                EXPECT_TRUE(loop.KickOffLineAudioLoop(true));
                loop.ResumePlayAllFinalMix();
                break;
            }
            // Comparing only the last `step.next.size()` entries checks that this step appended
            // exactly these entries, while the size check catches extra or missing ones.
            expected += step.next.size();
            const Log log = deck.WaitForLog(expected);
            ASSERT_EQ(log.size(), expected);
            EXPECT_EQ(Log(log.end() - static_cast<long>(step.next.size()), log.end()), step.next);
            // A pause waits for the loop, and a loop ending by itself tells its client last.
            EXPECT_EQ(loop.RecordingLoopActive(), step.running);
        }
        // Stops any loop still running at the end of a case before the loop, deck and pool go out
        // of scope.
        loop.PauseRecording();
    }
}

// A take that cannot start ends the loop with the device's error, for the page to show.
TEST(LineAudioLoop, ATakeThatCannotStartEndsTheLoopWithItsError)
{
    // Every take fails, so the loop should end after its first attempt to record.
    JoinedPool pool("Line loop test pool");
    FakeDeck deck;
    deck.m_failTakes = true;
    LineAudioLoop loop(deck, pool);
    ASSERT_TRUE(loop.KickOffLineAudioLoop(false));
    // Waits for the bell to start so that m_done is armed before its end is signalled.
    deck.WaitForLog(1);
    deck.PlaybackEnds();
    // The expected order: bell, its stop, the failed take, then the loop reports its end with the
    // device's message.
    const Log log = deck.WaitForLog(4);
    EXPECT_EQ(log, (Log { "play bell", "stop", "take fails 1.wav", "ended No microphone" }));
    EXPECT_FALSE(loop.RecordingLoopActive());
}

} // namespace
