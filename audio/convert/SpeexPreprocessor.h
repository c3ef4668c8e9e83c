#pragma once

#include "audio/convert/platform/SpeexPreprocessorImp.h"

#include <memory>

namespace Orvex {

// Removes background noise from frames of 20 ms (320 samples) of 16 kHz speech, through
// the speexdsp preprocessor it owns. One thread at a time.
class SpeexPreprocessor {
public:
    SpeexPreprocessor();
    // Runs on `imp` instead of the real preprocessor; takes ownership.
    explicit SpeexPreprocessor(std::unique_ptr<SpeexPreprocessorImpInterface> imp);

    void Initialise(int channels) { m_imp->Initialise(channels); }
    bool DenoiserOn() const { return m_imp->DenoiserOn(); }
    bool ReverbRemovalOn() const { return m_imp->ReverbRemovalOn(); }
    // One frame per channel, in place; `second` may be null.
    void PreprocessAudio(short* first, short* second) { m_imp->PreprocessAudio(first, second); }

private:
    std::unique_ptr<SpeexPreprocessorImpInterface> m_imp;
};

} // namespace Orvex
