#pragma once

#include "audio/convert/SpeexPreprocessor.h"

namespace Orvex {

// Cleans captured speech before it is written: the capture analyser hands it 20 ms frames
// (320 samples at 16 kHz) of each channel. Owns its preprocessor; used by the capture
// callback thread only.
class AudioPreprocessingManager {
public:
    AudioPreprocessingManager() = default;
    virtual ~AudioPreprocessingManager() = default;

    AudioPreprocessingManager(const AudioPreprocessingManager&) = delete;
    AudioPreprocessingManager& operator=(const AudioPreprocessingManager&) = delete;

    // Starts afresh for `channels` channels (1 or 2).
    void Initialise(int channels) { m_preprocessor.Initialise(channels); }
    bool DenoiserOn() const { return m_preprocessor.DenoiserOn(); }
    // Denoises one frame of `first` and, when it is not null, one of `second`, in place.
    virtual void PreprocessAudio(short* first, short* second) { m_preprocessor.PreprocessAudio(first, second); }

private:
    SpeexPreprocessor m_preprocessor;
};

} // namespace Orvex
