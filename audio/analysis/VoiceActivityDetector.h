#pragma once

#include "audio/analysis/platform/VoiceActivityDetectorImp.h"

#include <memory>

namespace Orvex {

// Tells whether a 20 ms frame of 16 kHz, 16-bit mono speech holds voice, with the
// detector's mode 1 (low aggressiveness). Owns its detector; keeps history between frames,
// so one stream at a time, on one thread at a time.
class VoiceActivityDetector {
public:
    static constexpr int kRate = 16000;
    static constexpr int kFrameSamples = 320;
    static constexpr int kMode = 1;

    VoiceActivityDetector();
    // Runs on `imp` instead of the real detector; takes ownership.
    explicit VoiceActivityDetector(std::unique_ptr<VoiceActivityDetectorImpInterface> imp);

    VoiceActivityDetector(const VoiceActivityDetector&) = delete;
    VoiceActivityDetector& operator=(const VoiceActivityDetector&) = delete;

    // Starts a new stream: forgets all history and sets mode 1. False when the detector
    // failed, after which no frame is voice.
    bool Reset();
    // `frame` holds kFrameSamples samples. False before the first successful Reset.
    bool IsVoice(const short* frame);

private:
    std::unique_ptr<VoiceActivityDetectorImpInterface> m_imp;
};

} // namespace Orvex
