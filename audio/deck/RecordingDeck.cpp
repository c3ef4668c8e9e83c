/*
 * Wires a capture chain (capture manager to file sink, with an optional analyser between them) and
 * a playback chain (file source to output manager), and starts and stops them through two bundles.
 * Every start first stops whatever runs, with m_lock held, so the deck is never recording and
 * playing at once. Stopping a recording writes the sink's take to the stored path unless it is
 * discarded or the stop failed, then calls the virtual AfterFileWritten. The managers' start
 * callbacks, set in the constructor and cleared in the destructor, initialise the analyser, sink
 * and source with the format before audio flows.
 */
#include "audio/deck/RecordingDeck.h"

namespace Orvex {

RecordingDeck::RecordingDeck(AudioCaptureManager* capture, AudioOutputManager* output, ThreadPool& pool)
    : m_pool(pool)
    , m_capture(capture)
    , m_output(output)
    , m_sink(pool)
    , m_source(pool)
{
    // Capture feeds the sink directly until EnsureChainedCaptureAnalyser puts the analyser between
    // them.
    m_capture->LinkToFollowing(&m_sink);
    m_source.LinkToFollowing(m_output);
    m_capture->SetTraceName(L"MIC CAPTURE");
    m_sink.SetTraceName(L"FILE SINK");
    // The last second of a take is the silence that ended it.
    m_sink.SetEndTrim(1000);
    m_recordingBundle.AddCaptureIface(m_capture);
    m_playbackBundle.AddOutputIface(m_output);
    m_capture->SetStartCallback(
        [this](std::type_index type, double rate, int frames, int channels, AudioBuffersFormat fmt, double durationMs) {
            CaptureStarting(type, rate, frames, channels, fmt, durationMs);
        });
    m_output->SetStartCallback(
        [this](std::type_index type, double rate, int frames, int channels, AudioBuffersFormat fmt, double durationMs) {
            OutputStarting(type, rate, frames, channels, fmt, durationMs);
        });
}

RecordingDeck::~RecordingDeck()
{
    (void)StopRunning(true);
    // Cleared after the stop above, so that no later device start calls back into a destroyed
    // deck.
    m_capture->SetStartCallback(nullptr);
    m_output->SetStartCallback(nullptr);
    // The managers outlive the deck: they must not reach its links any more.
    m_capture->LinkToFollowing(nullptr);
    m_output->LinkToPreceeding(nullptr);
}

// Does nothing here; a derived deck can override it to act on each written take.
void RecordingDeck::AfterFileWritten(String) { }

void RecordingDeck::SetRecordingFormat(std::type_index type, double rate, int frames, int channels)
{
    m_recordingType = type;
    m_recordingRate = rate;
    m_recordingFrames = frames;
    m_recordingChannels = channels;
    // The length of one buffer; rate must be non-zero. With the defaults, 310 frames at 16000 Hz
    // give 310 * 1000 / 16000 = 19.375 ms.
    m_recordingDurationMs = frames * 1000.0 / rate;
    // Any channel count other than 1 is enforced as two interleaved channels.
    m_capture->SetEnforcedCaptureParameters(
        channels == 1 ? OneChannel : TwoChannelsInterleaved, type, rate, m_recordingDurationMs);
}

void RecordingDeck::SetPlaybackFormat(std::type_index type, double rate, int frames, int channels)
{
    m_playbackType = type;
    m_playbackRate = rate;
    m_playbackFrames = frames;
    m_playbackChannels = channels;
    // For example, 2880 frames at 48000 Hz give 60 ms.
    m_playbackDurationMs = frames * 1000.0 / rate;
    m_output->SetEnforcedOutputParameters(TwoChannelsInterleaved, type, rate, m_playbackDurationMs);
}

void RecordingDeck::EnsureChainedCaptureAnalyser()
{
    // A second call keeps the existing analyser and links.
    if (m_analyser)
        return;
    m_analyser = std::make_unique<CaptureAnalyser>(m_pool);
    // Relinking capture to the analyser, and the analyser to the sink, places the analyser in the
    // middle of the chain for the rest of the deck's life.
    m_capture->LinkToFollowing(m_analyser.get());
    m_analyser->LinkToFollowing(&m_sink);
    m_analyser->SetTraceName(L"CAPTURE ANALYSER");
}

void RecordingDeck::ResetCaptureAnalysisSettings()
{
    EnsureChainedCaptureAnalyser();
    m_analyser->ResetCaptureAnalysisSettings();
}

void RecordingDeck::SetFlagOpeningSilence(int ms, CaptureAnalyser::Callback cb, void* user, bool keepOpening)
{
    EnsureChainedCaptureAnalyser();
    m_analyser->SetFlagOpeningSilence(ms, cb, user, keepOpening);
}

void RecordingDeck::SetFlagTrailingSilence(int ms, CaptureAnalyser::Callback cb, void* user)
{
    EnsureChainedCaptureAnalyser();
    m_analyser->SetFlagTrailingSilence(ms, cb, user);
}

SafeItem<ErrorInfo> RecordingDeck::StartRecording(String path)
{
    std::lock_guard lock(m_lock);
    // A running take is stopped with discard, so it is not written when a new start replaces it.
    if (m_recording || m_playing)
        (void)StopLocked(true);
    m_recordingPath = path;
    SafeItem<ErrorInfo> error = m_recordingBundle.StartAudio();
    // The flag is set only when the bundle started without error.
    m_recording = !error;
    return error;
}

SafeItem<ErrorInfo> RecordingDeck::StartPlayback(String path, Event* done)
{
    std::lock_guard lock(m_lock);
    if (m_recording || m_playing)
        (void)StopLocked(true);
    m_playbackPath = path;
    // If loading fails, StartLoadedPlayback returns the load error and the device is not started.
    return StartLoadedPlayback(m_source.SetSourceFile(path, &m_fileEnded), done);
}

SafeItem<ErrorInfo> RecordingDeck::StartPlaybackOfImage(std::vector<unsigned char> image, Event* done)
{
    std::lock_guard lock(m_lock);
    if (m_recording || m_playing)
        (void)StopLocked(true);
    // Cleared so that it does not keep naming an earlier file.
    m_playbackPath = String();
    return StartLoadedPlayback(m_source.SetSourceImage(std::move(image), &m_fileEnded), done);
}

SafeItem<ErrorInfo> RecordingDeck::StartLoadedPlayback(ErrorInfo* loadError, Event* done)
{
    // Reset before any early return, so a set left from an earlier playback is not taken as this
    // one's end.
    if (done)
        done->Reset();
    if (loadError)
        return SafeItem<ErrorInfo>(loadError);
    // The output manager receives both events: m_fileEnded, which the source signals, and done,
    // which it sets once the device has played the last sample.
    m_output->SetFileSourceEvents(&m_fileEnded, done);
    m_output->SetOutputVolume(m_outputVolume);
    SafeItem<ErrorInfo> error = m_playbackBundle.StartAudio();
    m_playing = !error;
    return error;
}

SafeItem<ErrorInfo> RecordingDeck::StopRunning(bool discard)
{
    std::lock_guard lock(m_lock);
    return StopLocked(discard);
}

SafeItem<ErrorInfo> RecordingDeck::StopLocked(bool discard)
{
    if (m_recording) {
        SafeItem<ErrorInfo> error = m_recordingBundle.StopAudio();
        m_recording = false;
        // A failed stop returns the stop's error, and a discard returns an empty result; nothing
        // is written in either case.
        if (error || discard)
            return error;
        SafeItem<ErrorInfo> written(m_sink.WriteFile(m_recordingPath, m_normaliseOnWrite));
        // Called whether or not the write succeeded.
        AfterFileWritten(m_recordingPath);
        return written;
    }
    if (m_playing) {
        // Cleared before the stop, so the flag reads false even if StopAudio fails.
        m_playing = false;
        return m_playbackBundle.StopAudio();
    }
    return {};
}

void RecordingDeck::TakedownAudioOnPause()
{
    // Stops the hardware directly rather than through the bundles, and no take is written.
    std::lock_guard lock(m_lock);
    (void)m_capture->StopAudioInputHardware();
    if (m_output->Devices().OutputDeviceStarted())
        (void)m_output->StopAudioOutputHardware(nullptr);
    // The devices are gone: a take in progress is lost with them.
    m_recording = false;
    m_playing = false;
}

void RecordingDeck::ReinstateAudioOnResume()
{
    std::lock_guard lock(m_lock);
    m_capture->Devices().CancelAudioManagerImpOnResume(m_capture, m_output);
    m_output->ReinstateOnResume();
}

void RecordingDeck::CaptureStarting(std::type_index type, double rate, int, int channels, AudioBuffersFormat, double)
{
    // The analyser is initialised only when it has been chained, and it takes the format set by
    // SetRecordingFormat. The sink takes the format the device reported.
    if (m_analyser)
        m_analyser->Initialise(m_recordingType, m_recordingRate, m_recordingChannels);
    m_sink.Initialise(type, rate, channels);
}

void RecordingDeck::OutputStarting(
    std::type_index type, double rate, int, int, AudioBuffersFormat fmt, double durationMs)
{
    m_source.Initialise(type, fmt, rate, durationMs);
}

} // namespace Orvex
