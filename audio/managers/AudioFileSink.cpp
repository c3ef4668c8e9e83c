/*
 * Collects capture buffers into a WAV take and writes it out with fades. The push variant moves
 * each buffer from the preceding ring into its own, then appends it; its stop appends all that
 * remains.
 */
#include "audio/managers/AudioFileSink.h"

#include "audio/analysis/CaptureAnalyser.h"

namespace Orvex {

void AudioFileSink::Initialise(std::type_index type, double rate, int channels)
{
    m_sampleType = type;
    m_wav = std::make_unique<WavFile>(static_cast<unsigned short>(channels), static_cast<unsigned int>(rate));
}

void AudioFileSink::ProcessData()
{
    RotatingFixedBuffers& own = GetOwnLinkBuffers();
    // There is no take before Initialise, and nothing to do while the ring is empty.
    if (!m_wav || !own.TestRead())
        return;
    unsigned char** slot = own.BeginRead();
    // Only float is read as float; any other type is read as short.
    if (m_sampleType == typeid(float))
        m_wav->AppendAudio(reinterpret_cast<const float*>(*slot), own.Size());
    else
        m_wav->AppendAudio(reinterpret_cast<const short*>(*slot), own.Size());
    own.EndRead();
}

ErrorInfo* AudioFileSink::WriteFile(String path, bool normalise)
{
    if (!m_wav)
        return new ErrorInfo(L"Nothing was recorded");
    if (normalise)
        m_wav->Normalise();
    if (auto* analyser = dynamic_cast<CaptureAnalyser*>(GetPrecedingLink())) {
        // The opening sample count is divided by the channels: 2000 in stereo gives 1000.
        if (analyser->OpeningSamples() > 0)
            m_wav->ApplyFadeIn(analyser->OpeningSamples() / m_wav->Channels());
    }
    if (m_endTrimMs > 0)
        m_wav->ApplyFadeOut(m_endTrimMs);
    return m_wav->WriteOut(path);
}

void AudioPushFileSink::Initialise(std::type_index type, double rate, int channels)
{
    AudioFileSink::Initialise(type, rate, channels);
    // Matching the preceding ring's count and size lets each buffer be moved across.
    if (RotatingFixedBuffers* prev = GetPrevLinkBuffers())
        GetOwnLinkBuffers().SetProperties(prev->Count(), prev->Size());
}

void AudioPushFileSink::Process()
{
    TakeBufferFromPreceding();
    ProcessData();
}

void AudioPushFileSink::StopLinkedProcessing()
{
    InternalPushLink::StopLinkedProcessing();
    ProcessData();
    while (TakeBufferFromPreceding())
        ProcessData();
}

} // namespace Orvex
