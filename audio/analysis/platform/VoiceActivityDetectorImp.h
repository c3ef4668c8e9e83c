#pragma once

#include <memory>

struct WebRtcVadInst;

namespace Orvex {

// What VoiceActivityDetector asks of the detector under it; a test may pass its own.
class VoiceActivityDetectorImpInterface {
public:
    virtual ~VoiceActivityDetectorImpInterface() = default;

    // Forgets all history and sets the aggressiveness (0 to 3); false on failure.
    virtual bool Reset(int mode) = 0;
    // Whether one frame of `samples` samples at `rate` Hz holds voice; false on failure.
    virtual bool IsVoice(int rate, const short* frame, int samples) = 0;
};

// The audio-processing library's voice detector: one instance, made by the constructor
// and freed by the destructor. One thread at a time.
class VoiceActivityDetectorImp final : public VoiceActivityDetectorImpInterface {
public:
    VoiceActivityDetectorImp();
    ~VoiceActivityDetectorImp() override;

    VoiceActivityDetectorImp(const VoiceActivityDetectorImp&) = delete;
    VoiceActivityDetectorImp& operator=(const VoiceActivityDetectorImp&) = delete;

    bool Reset(int mode) override;
    bool IsVoice(int rate, const short* frame, int samples) override;

private:
    WebRtcVadInst* m_instance = nullptr;
    // The library refuses to process before its first initialisation.
    bool m_ready = false;
};

std::unique_ptr<VoiceActivityDetectorImpInterface> MakeVoiceActivityDetectorImp();

} // namespace Orvex
