#pragma once

#include "audio/analysis/CaptureAnalyser.h"
#include "audio/chain/FlagEvent.h"
#include "audio/device/DeferredEventSetter.h"
#include "foundation/ErrorInfo.h"
#include "foundation/SafeItem.h"
#include "foundation/String.h"
#include "foundation/VArray.h"
#include "rehearsal/audio/PlaybackLine.h"

#include <deque>
#include <mutex>
#include <vector>

namespace Orvex {
class ThreadPool;
}

// The line audio loop: one pool task that records a member's lines one after another and
// plays recordings back, driven by events. A recording run is: bell, take, (silence after
// the speech) save, [play the take back], bell, next take, until a stop request. Nobody
// speaking within the opening time-out throws the take away and rings again. In player
// mode the loop rings no bell and plays the files it is asked to play, or rehearses a
// scene with the member: the other characters' lines are played, and at each of the
// member's lines a bell rings (always before the first after a start) and the loop
// listens until the member has spoken and fallen silent, or has said nothing; then the
// member's own recording may be played as a prompt, and the scene goes on.
//
// The rehearsal keeps two lists under the lock: the lines still to come, and those played
// or started, most recent first. A stop keeps both, so that a restart goes on from there.
//
// The analyser's callbacks come from the capture device thread and only hand their event
// to a setter thread; the end of a playback comes from the output manager. Everything
// else, the deck's starts and stops included, happens on the loop's own thread, so
// PauseRecording hands the stop to the loop and waits for it. The flags and the play list
// are guarded by one lock, never held while waiting. Any thread may call the public
// operations; the owner destroys the loop only once it has ended (PauseRecording).
class LineAudioLoop {
public:
    // What the loop drives and asks; implemented by the audio controller (and by tests).
    class Client {
    public:
        // Arms the analyser (opening time-out with the opening audio kept, trailing
        // silence) and starts recording a take to `path`.
        virtual Orvex::SafeItem<Orvex::ErrorInfo> StartTake(const Orvex::String& path,
            Orvex::CaptureAnalyser::Callback opening, Orvex::CaptureAnalyser::Callback trailing, void* user)
            = 0;
        virtual Orvex::SafeItem<Orvex::ErrorInfo> StartPlayback(const Orvex::String& path, Orvex::Event* done) = 0;
        // Stops what runs; a take is written (and added to the role) unless `discard`.
        virtual Orvex::SafeItem<Orvex::ErrorInfo> StopRunning(bool discard) = 0;
        virtual Orvex::String BellPath() = 0;
        // Whether every saved take is played back before the next bell.
        virtual bool AutoPlayback() = 0;
        // The file of the next new take, numbered when the take starts.
        virtual Orvex::String NextTakePath() = 0;
        // The loop ended by itself: a single recording is done, a scene was played to its
        // end, or a take could not be started or saved (`error`, else empty). Runs on the
        // loop's thread.
        virtual void LoopEndedByItself(const Orvex::String& error) = 0;

        // The rehearsal's settings, read as each line comes.
        struct PlayerSettings {
            Orvex::String character;
            bool bell = true;
            bool prompt = true;
            bool speakNames = false;
            bool speakBusiness = true;
        };
        virtual PlayerSettings ReadPlayerSettings() = 0;
        // Speaks a character's name and returns once it has been spoken.
        virtual void SpeakCharacterName(const Orvex::String& name) = 0;
        // Where the member is heard while rehearsing; nothing is ever kept there.
        virtual Orvex::String ListeningPath() = 0;
        // A line of the scene could not be played and was passed over.
        virtual void LineNotPlayed(const PlaybackLine& line, const Orvex::String& error) = 0;

    protected:
        ~Client() = default;
    };

    static constexpr int kOpeningSilenceMs = 5000;
    static constexpr int kTrailingSilenceMs = 3000;
    static constexpr int kPauseWaitMs = 5000;

    LineAudioLoop(Client& client, Orvex::ThreadPool& pool);
    ~LineAudioLoop();

    LineAudioLoop(const LineAudioLoop&) = delete;
    LineAudioLoop& operator=(const LineAudioLoop&) = delete;

    // Starts the loop on the pool (task "recordingloop") unless it runs; answers whether
    // it started it.
    bool KickOffLineAudioLoop(bool playerMode);
    bool RecordingLoopActive() const;
    bool PlayerMode() const;
    // Asks the loop to stop (a take in progress is thrown away) and waits for it, at most
    // kPauseWaitMs. Returns at once when no loop runs.
    void PauseRecording();

    // The next take goes to `path` (an existing line re-recorded, or a blank put in), and
    // the loop ends once it is saved.
    void RequestSingleRecording(const Orvex::String& path);
    Orvex::String SingleRecordingPath() const;
    // The take being recorded or recorded last.
    Orvex::String CurrentTakePath() const;

    // Playback in player mode: one file, or files one after another. Each replaces what
    // plays or waits to play.
    void PlaySingleRecording(const Orvex::String& path);
    void PlayAllRecording(const Orvex::VArray<Orvex::String>& paths);
    // Whether files of a play-all are still to be played, the one playing included.
    bool PlayingAll() const;
    void InterruptAnyPlayback();

    // Rehearsing a scene, in player mode.
    static constexpr const wchar_t* kStageManager = PlaybackLine::kStageManager;
    static constexpr const wchar_t* kPrompt = PlaybackLine::kPrompt;
    // A fresh start on `lines`, with nothing played yet.
    void PlayAllFinalMix(std::vector<PlaybackLine> lines);
    // Goes on with the next line to come.
    void ResumePlayAllFinalMix();
    // Passes over `n` lines, the interrupted one counting as the first; stage business
    // counts only when it is spoken. Call while the loop is stopped.
    void SkipFinalMixLines(int n, bool speakBusiness);
    // Takes `n` lines back, the interrupted one not counting.
    void ReinstateFinalMixLines(int n, bool speakBusiness);
    // A line stopped before its end (or the member's line stopped before the member had
    // finished it, or before its prompt had been heard) goes first again.
    void ReplayInterruptedLine();
    // Whether the line last started is the member's (`character`'s).
    bool CurrentLineForActor(const Orvex::String& character) const;
    // The line last started goes first again, as "Prompt": played at once, not listened for.
    void MakeCurrentLineImmediatelySpeakable();
    // Whether a rehearsal stopped before the end of its scene.
    bool RehearsalUnfinished() const;
    // The lines still to come and those played or started, most recent first.
    std::vector<PlaybackLine> PendingLines() const;
    std::vector<PlaybackLine> PlayedLines() const;

private:
    // The order of the wait list: WaitOnEvents answers the lowest signalled index.
    enum Signal : int {
        kQuit,
        kStopRequest,
        kTrailingSilence,
        kPlaybackDone,
        kOpeningSilence,
        kPlayAll,
        kPlaySingle,
        kPlayFinal
    };

    // Where a rehearsal stands, on the loop's thread.
    struct Rehearsal {
        bool inPlayer = false;
        bool bellPending = false;
        bool firstMemberLine = true;
        bool speakNames = false;
        Orvex::String promptPath;
    };

    static void Task(void* self, Orvex::Event* quit);
    static void OpeningSilenceCallback(void* self);
    static void TrailingSilenceCallback(void* self);
    void Run(Orvex::Event* quit);
    void RingBell();
    // Plays `path`; when it cannot be played the loop goes on as if it had ended, and the
    // error's text is answered (else empty).
    Orvex::String Play(const Orvex::String& path);
    Orvex::SafeItem<Orvex::ErrorInfo> StartRecording();
    // Plays the next file of a play-all; false when none is left.
    bool PlayNextOfAll();
    // The next step of a rehearsal; false when the scene is over, or with `error` when
    // the member cannot be heard.
    bool PlayNextFinalLine(Rehearsal& rehearsal, Orvex::String& error);
    // The member has spoken the line, or said nothing: the prompt, or the next line.
    void AfterMemberLine(Rehearsal& rehearsal);
    // Moves `n` lines from the front of `from` to the front of `to`, counting as the
    // skips do. Under the lock.
    static void MoveLines(std::deque<PlaybackLine>& from, std::deque<PlaybackLine>& to, int n, bool speakBusiness);
    void Finish();

    Client& m_client;
    Orvex::ThreadPool& m_pool;

    mutable std::mutex m_lock;
    bool m_active = false;
    bool m_playerMode = false;
    Orvex::String m_singleRecordingPath;
    Orvex::String m_currentTakePath;
    Orvex::String m_singlePlayPath;
    // The files of a play-all asked for, and those the loop still has to play.
    std::deque<Orvex::String> m_playAllRequest;
    std::deque<Orvex::String> m_playAll;
    bool m_playingAll = false;
    // The rehearsal's lines to come, those played or started (most recent first), and the
    // audio of the other character's line last started.
    std::deque<PlaybackLine> m_pending;
    std::deque<PlaybackLine> m_played;
    Orvex::String m_currentLinePath;
    bool m_lineUnfinished = false;

    Orvex::FlagEvent m_playbackDone;
    Orvex::FlagEvent m_trailingSilence;
    Orvex::FlagEvent m_stopRequest;
    Orvex::FlagEvent m_openingSilence;
    Orvex::FlagEvent m_loopFinished;
    Orvex::FlagEvent m_playAllEvent;
    Orvex::FlagEvent m_playSingleEvent;
    Orvex::FlagEvent m_playFinalEvent;
    // The analyser's callbacks must not lock: they hand their event over.
    Orvex::DeferredEventSetter m_openingSetter;
    Orvex::DeferredEventSetter m_trailingSetter;
};
