#pragma once

#include "audio/analysis/CaptureAnalyser.h"
#include "audio/chain/FlagEvent.h"
#include "audio/device/DeferredEventSetter.h"
#include "foundation/ErrorInfo.h"
#include "foundation/SafeItem.h"
#include "foundation/String.h"
#include "foundation/VArray.h"

#include <deque>
#include <mutex>

namespace Orvex {
class ThreadPool;
}

// The line audio loop: one pool task that records a member's lines one after another and
// plays recordings back, driven by events. A recording run is: bell, take, (silence after
// the speech) save, [play the take back], bell, next take, until a stop request. Nobody
// speaking within the opening time-out throws the take away and rings again. In player
// mode the loop rings no bell and plays the files it is asked to play.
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
        // The loop ended by itself: a single recording is done, or a take could not be
        // started or saved (`error`, else empty). Runs on the loop's thread.
        virtual void LoopEndedByItself(const Orvex::String& error) = 0;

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

private:
    // The order of the wait list: WaitOnEvents answers the lowest signalled index.
    enum Signal : int { kQuit, kStopRequest, kTrailingSilence, kPlaybackDone, kOpeningSilence, kPlayAll, kPlaySingle };

    static void Task(void* self, Orvex::Event* quit);
    static void OpeningSilenceCallback(void* self);
    static void TrailingSilenceCallback(void* self);
    void Run(Orvex::Event* quit);
    void RingBell();
    // Plays `path`; when it cannot be played the loop goes on as if it had ended.
    void Play(const Orvex::String& path);
    Orvex::SafeItem<Orvex::ErrorInfo> StartRecording();
    // Plays the next file of a play-all; false when none is left.
    bool PlayNextOfAll();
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

    Orvex::FlagEvent m_playbackDone;
    Orvex::FlagEvent m_trailingSilence;
    Orvex::FlagEvent m_stopRequest;
    Orvex::FlagEvent m_openingSilence;
    Orvex::FlagEvent m_loopFinished;
    Orvex::FlagEvent m_playAllEvent;
    Orvex::FlagEvent m_playSingleEvent;
    // The analyser's callbacks must not lock: they hand their event over.
    Orvex::DeferredEventSetter m_openingSetter;
    Orvex::DeferredEventSetter m_trailingSetter;
};
