#pragma once

#include <memory>

struct SpeexPreprocessState_;

namespace Orvex {

// What SpeexPreprocessor asks of the denoiser under it; a test may pass its own.
class SpeexPreprocessorImpInterface {
public:
    virtual ~SpeexPreprocessorImpInterface() = default;

    virtual void Initialise(int channels) = 0;
    virtual bool DenoiserOn() const = 0;
    virtual bool ReverbRemovalOn() const = 0;
    // Frames of 320 samples of 16 kHz speech, in place; `second` may be null.
    virtual void PreprocessAudio(short* first, short* second) = 0;
};

// The speexdsp preprocessor: one state per channel, noise suppression at -25 dB, no
// reverberation removal, and never the library's voice detection. One thread at a time.
class SpeexPreprocessorImp final : public SpeexPreprocessorImpInterface {
public:
    SpeexPreprocessorImp() = default;
    ~SpeexPreprocessorImp() override;

    SpeexPreprocessorImp(const SpeexPreprocessorImp&) = delete;
    SpeexPreprocessorImp& operator=(const SpeexPreprocessorImp&) = delete;

    // Makes one state, or two for two channels, replacing any earlier ones.
    void Initialise(int channels) override;
    bool DenoiserOn() const override { return m_denoise; }
    bool ReverbRemovalOn() const override { return m_removeReverb; }
    // Nothing when both flags are off; a channel without a state (before Initialise, or a
    // second channel after Initialise(1)) is left as it is.
    void PreprocessAudio(short* first, short* second) override;

    int FrameSize() const { return m_frameSize; }

private:
    void DestroyStates();

    double m_frameDurationMs = 20.0;
    int m_sampleRate = 16000;
    SpeexPreprocessState_* m_first = nullptr;
    SpeexPreprocessState_* m_second = nullptr;
    bool m_denoise = true;
    bool m_removeReverb = false;
    int m_frameSize = 0;
};

std::unique_ptr<SpeexPreprocessorImpInterface> MakeSpeexPreprocessorImp();

} // namespace Orvex
