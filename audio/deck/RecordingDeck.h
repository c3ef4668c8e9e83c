#pragma once

#include "audio/analysis/CaptureAnalyser.h"
#include "audio/chain/FlagEvent.h"
#include "audio/managers/AudioBundle.h"
#include "audio/managers/AudioCaptureManager.h"
#include "audio/managers/AudioFileSink.h"
#include "audio/managers/AudioFileSource.h"
#include "audio/managers/AudioOutputManager.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Orvex {

// The one object through which the application records a spoken line to a WAV file and
// plays a WAV file back. It owns the capture chain's file sink (and, once asked for, the
// capture analyser between the capture manager and the sink) and the playback chain's
// file source, and starts and stops the devices through two bundles. It is idle,
// recording or playing, never recording and playing at once.
//
// Borrows the two managers and the thread pool, which must outlive it. Its operations
// come from the application's audio thread; the one exception is speech, which may start
// a playback from the speech thread: a lock makes the starts and stops one at a time. The
// analyser's callbacks run on the capture device's thread and must only signal.
class RecordingDeck {
public:
    RecordingDeck(AudioCaptureManager* capture, AudioOutputManager* output, ThreadPool& pool);
    virtual ~RecordingDeck();

    RecordingDeck(const RecordingDeck&) = delete;
    RecordingDeck& operator=(const RecordingDeck&) = delete;

    // After a take has been written (or its write failed) to `path`.
    virtual void AfterFileWritten(String path);

    // `channels` 1 records one channel, any other count two.
    void SetRecordingFormat(std::type_index type, double rate, int frames, int channels);
    // Playback always carries two interleaved channels.
    void SetPlaybackFormat(std::type_index type, double rate, int frames, int channels);
    void SetOutputVolume(int percent) { m_outputVolume = percent; }
    void SetNormaliseOnWrite(bool normalise) { m_normaliseOnWrite = normalise; }

    void EnsureChainedCaptureAnalyser();
    void ResetCaptureAnalysisSettings();
    // `cb` is called once, on the capture thread, when no voice has been heard `ms`
    // milliseconds after calibration; with `keepOpening`, the half second heard before
    // the voice starts the take.
    void SetFlagOpeningSilence(int ms, CaptureAnalyser::Callback cb, void* user, bool keepOpening);
    // `cb` is called once, on the capture thread, after `ms` milliseconds without voice
    // once the voice has started; nothing more reaches the take after it.
    void SetFlagTrailingSilence(int ms, CaptureAnalyser::Callback cb, void* user);

    // Blocks until the microphone delivers audio or fails.
    SafeItem<ErrorInfo> StartRecording(String path);
    // Plays the WAV file at `path`; `done` (borrowed, may be null) is set once the device
    // has played its last sample, so that what starts then does not cut the file's end (a
    // stop before that sets it at once). Blocks until the speaker plays or fails.
    SafeItem<ErrorInfo> StartPlayback(String path, Event* done);
    // The same for a WAV image in memory (synthesised speech).
    SafeItem<ErrorInfo> StartPlaybackOfImage(std::vector<unsigned char> image, Event* done);
    // Stops what runs. A take is written unless `discard` or the stop failed; the write
    // error, if any, is returned.
    SafeItem<ErrorInfo> StopRunning(bool discard);

    void TakedownAudioOnPause();
    void ReinstateAudioOnResume();
    VArray<String> GetMicrophones() { return m_capture->GetMicrophones(); }
    VArray<String> GetSpeakers() { return m_output->GetSpeakers(); }
    bool PreemptiveMicrophonePermissionGranted(bool& flag)
    {
        return m_capture->PreemptiveMicrophonePermissionGranted(flag);
    }
    void DebuggingHook() { }

    bool Recording() const { return m_recording; }
    bool Playing() const { return m_playing; }
    CaptureAnalyser* Analyser() const { return m_analyser.get(); }
    const AudioPushFileSink& Sink() const { return m_sink; }

private:
    void CaptureStarting(
        std::type_index type, double rate, int frames, int channels, AudioBuffersFormat fmt, double durationMs);
    void OutputStarting(
        std::type_index type, double rate, int frames, int channels, AudioBuffersFormat fmt, double durationMs);
    SafeItem<ErrorInfo> StartLoadedPlayback(ErrorInfo* loadError, Event* done);
    SafeItem<ErrorInfo> StopLocked(bool discard);

    std::recursive_mutex m_lock;
    ThreadPool& m_pool;
    AudioCaptureManager* m_capture;
    AudioOutputManager* m_output;
    AudioBundle m_recordingBundle;
    AudioBundle m_playbackBundle;
    std::unique_ptr<CaptureAnalyser> m_analyser;
    AudioPushFileSink m_sink;
    AudioPullFileSource m_source;

    std::type_index m_recordingType = typeid(short);
    double m_recordingRate = 16000.0;
    int m_recordingFrames = 310;
    int m_recordingChannels = 2;
    double m_recordingDurationMs = 19.375;
    std::type_index m_playbackType = typeid(float);
    double m_playbackRate = 48000.0;
    int m_playbackFrames = 2880;
    int m_playbackChannels = 2;
    double m_playbackDurationMs = 60.0;

    int m_outputVolume = 100;
    // Read by any thread.
    std::atomic<bool> m_recording { false };
    std::atomic<bool> m_playing { false };
    String m_recordingPath;
    String m_playbackPath;
    bool m_normaliseOnWrite = false;
    FlagEvent m_fileEnded;
};

} // namespace Orvex
