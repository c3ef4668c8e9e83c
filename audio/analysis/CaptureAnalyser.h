#pragma once

#include "audio/analysis/VoiceActivityDetector.h"
#include "audio/chain/InternalPushLink.h"
#include "audio/chain/RotatingFixedBuffers.h"
#include "audio/convert/AudioPreprocessingManager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <typeindex>

namespace Orvex {

// The capture chain's analyser, between the capture manager and the file sink: it learns
// the background noise level in the first half second, waits for the voice (reporting
// when it does not come within the opening time-out), keeps the half second heard before
// the voice so that the first syllable reaches the file, denoises what it hands on, and
// reports a long silence after the voice, after which it hands nothing more on.
//
// A synchronous push link: it processes in the pushing thread, the capture device's
// callback thread, and calls its callbacks there, so they must only signal. Settings,
// Initialise and the observers belong to the owner's thread while capture is stopped.
class CaptureAnalyser final : public InternalPushLink {
public:
    using Callback = void (*)(void*);
    using MillisecondClock = std::function<std::uint32_t()>;

    enum class Phase {
        WaitingForVoice = 0,
        CapturingSound = 1,
        Finished = 2,
    };

    // A frame counts as voice only when its RMS exceeds this factor times the noise level.
    static constexpr int kLoudnessFactor = 3;

    // Analyses with the real detector and denoiser, timing silences in the sound heard.
    explicit CaptureAnalyser(ThreadPool& pool);
    // Analyses with the given parts (tests pass fakes); takes ownership of them. The clock
    // must read, while a buffer is analysed, the time at the end of that buffer (an empty
    // clock counts the sound heard).
    CaptureAnalyser(ThreadPool& pool, std::unique_ptr<VoiceActivityDetectorImpInterface> detector,
        std::unique_ptr<AudioPreprocessingManager> preprocessor, MillisecondClock clock);
    ~CaptureAnalyser() override;

    // At every capture start, once the preceding link's ring is sized: starts the take
    // afresh (calibration, phase, detector, denoiser), sizes the own ring like the
    // preceding one and, when opening audio is kept, makes the opening ring. Only 16-bit
    // mono buffers at 16000 Hz of at least 60 ms are analysed; others are handed on as
    // they are, and only the opening time-out can then be reported.
    void Initialise(std::type_index type, double rate, int channels);

    // Clears both callbacks, both durations and the keeping of opening audio.
    void ResetCaptureAnalysisSettings();
    // Calls `cb(user)` once when no voice has been found `ms` milliseconds after the first
    // buffer of the take; with `keepOpening`, the buffers heard in the half second before
    // the voice are handed on ahead of it.
    void SetFlagOpeningSilence(int ms, Callback cb, void* user, bool keepOpening);
    // Calls `cb(user)` once when the sound has had no voice for `ms` milliseconds; nothing
    // is handed on after that.
    void SetFlagTrailingSilence(int ms, Callback cb, void* user);

    // Analyses every buffer waiting in the preceding ring as far as the own ring has room,
    // and pushes the following link once for each buffer handed on.
    void Process() override;
    // The push-link stop, then frees the opening ring.
    void StopLinkedProcessing() override;

    Phase CurrentPhase() const { return m_phase; }
    bool Calibrating() const { return m_calibrating; }
    // RMS of the background noise learned in calibration, in 16-bit sample units.
    double NoiseLevel() const { return m_noiseLevel; }
    // Buffers in the first half second, which calibrate the noise level.
    int CalibrationBuffers() const { return m_calibrationBuffers; }
    // Samples of opening audio handed on ahead of the voice: the file sink fades them in.
    unsigned long OpeningSamples() const { return m_openingSamples; }
    // Whether the format given to Initialise is one the detector can analyse.
    bool Analysing() const { return m_analysable; }

private:
    void AnalyseOpeningSilence(RotatingFixedBuffers& prev, RotatingFixedBuffers& own, int& handedOn);
    void AnalyseSoundCapture(RotatingFixedBuffers& prev, RotatingFixedBuffers& own, int& handedOn);
    // Whether the buffer at `slot` holds voice (after calibration); denoises it in place.
    bool VoiceActive(unsigned char** slot, unsigned long bytes);
    // Moves the kept opening buffers, oldest first, into the own ring as far as it has
    // room; true when none is left.
    bool TransferPreliminarySilence(RotatingFixedBuffers& own, int& handedOn);
    // Puts the preceding ring's readable buffer into the own ring by exchange.
    static void HandOn(RotatingFixedBuffers& prev, RotatingFixedBuffers& own, int& handedOn);
    // Whether `ms` milliseconds have passed since the current silence began (starting it
    // now when none had).
    bool SilenceLasted(int ms);
    int BytesPerSample() const;

    std::unique_ptr<VoiceActivityDetector> m_detector;
    std::unique_ptr<AudioPreprocessingManager> m_preprocessor;
    MillisecondClock m_clock;

    Phase m_phase = Phase::WaitingForVoice;
    std::type_index m_sampleType;
    bool m_analysable = false;

    bool m_keepOpeningAudio = false;
    std::unique_ptr<RotatingFixedBuffers> m_openingRing;
    // Most opening buffers kept, buffers in the opening ring, and whether they are being
    // handed on (the voice was found).
    int m_openingCapacity = 0;
    int m_openingHeld = 0;
    bool m_transferring = false;
    unsigned long m_openingSamples = 0;

    int m_openingTimeOutMs = 0;
    Callback m_openingCallback = nullptr;
    void* m_openingUser = nullptr;
    int m_trailingSilenceMs = 0;
    Callback m_trailingCallback = nullptr;
    void* m_trailingUser = nullptr;

    bool m_calibrating = true;
    double m_noiseLevel = 0;
    // A clock value may be 0, so whether a silence is being timed is kept apart.
    bool m_timingSilence = false;
    std::uint32_t m_silenceStart = 0;
    // Milliseconds of sound taken from the capture ring since Initialise, and of one buffer.
    std::uint32_t m_heardMs = 0;
    std::uint32_t m_bufferMs = 0;
    int m_calibrationBuffers = 1;
    int m_buffersAnalysed = 0;
};

} // namespace Orvex
