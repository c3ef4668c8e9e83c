/*
 * Records each utterance under one lock: the count grows by one per call, while the samples and
 * rate of the latest replace the earlier ones, and each getter returns a copy taken under the same
 * lock.
 */
#include "speech/CollectingSpeechPlayback.h"

namespace Orvex {

void CollectingSpeechPlayback::PlaySpeech(const short* samples, unsigned long sampleCount, int sampleRate)
{
    CritSectionLock lock(&m_section);
    m_last.assign(samples, samples + sampleCount);
    m_sampleRate = sampleRate;
    ++m_utterances;
}

unsigned long CollectingSpeechPlayback::UtteranceCount() const
{
    CritSectionLock lock(&m_section);
    return m_utterances;
}

std::vector<short> CollectingSpeechPlayback::LastUtterance() const
{
    CritSectionLock lock(&m_section);
    return m_last;
}

int CollectingSpeechPlayback::LastSampleRate() const
{
    CritSectionLock lock(&m_section);
    return m_sampleRate;
}

} // namespace Orvex
