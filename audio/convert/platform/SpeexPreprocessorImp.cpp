/*
 * Runs speexdsp preprocessing with one state per channel, each given the same suppression level
 * and denoise and dereverb flags. Initialise must come before PreprocessAudio; until then, or for
 * a channel whose state could not be made, the audio is left unchanged. Each Initialise and the
 * destructor free earlier states through DestroyStates.
 */
#include "audio/convert/platform/SpeexPreprocessorImp.h"

#include <speex/speex_preprocess.h>

namespace Orvex {

namespace {

    constexpr int kNoiseSuppressionDb = -25;

    // The library's voice detection (off unless asked for) is a placeholder and is never
    // turned on: voices are detected elsewhere.
    void Configure(SpeexPreprocessState* state, bool denoise, bool removeReverb)
    {
        int suppression = kNoiseSuppressionDb;
        int denoiseFlag = denoise ? 1 : 0;
        int reverbFlag = removeReverb ? 1 : 0;
        speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppression);
        speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_DENOISE, &denoiseFlag);
        speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_DEREVERB, &reverbFlag);
    }

} // namespace

SpeexPreprocessorImp::~SpeexPreprocessorImp() { DestroyStates(); }

void SpeexPreprocessorImp::DestroyStates()
{
    if (m_first)
        speex_preprocess_state_destroy(m_first);
    if (m_second)
        speex_preprocess_state_destroy(m_second);
    m_first = nullptr;
    // Nulling both lets DestroyStates run again, from Initialise and then the destructor, without
    // destroying a state twice.
    m_second = nullptr;
}

void SpeexPreprocessorImp::Initialise(int channels)
{
    DestroyStates();
    // The product is taken in double, so 16000 × 20.0 / 1000 gives exactly 320 samples per frame.
    m_frameSize = static_cast<int>(m_sampleRate * m_frameDurationMs / 1000);
    m_first = speex_preprocess_state_init(m_frameSize, m_sampleRate);
    if (m_first)
        Configure(m_first, m_denoise, m_removeReverb);
    if (channels == 2) {
        m_second = speex_preprocess_state_init(m_frameSize, m_sampleRate);
        if (m_second)
            Configure(m_second, m_denoise, m_removeReverb);
    }
}

void SpeexPreprocessorImp::PreprocessAudio(short* first, short* second)
{
    // With both flags off, the library is not run at all and the samples stay as they were.
    if (!m_denoise && !m_removeReverb)
        return;
    if (m_first && first)
        speex_preprocess_run(m_first, first);
    if (m_second && second)
        speex_preprocess_run(m_second, second);
}

std::unique_ptr<SpeexPreprocessorImpInterface> MakeSpeexPreprocessorImp()
{
    return std::make_unique<SpeexPreprocessorImp>();
}

} // namespace Orvex
