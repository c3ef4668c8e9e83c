#pragma once

#include "foundation/CritSection.h"
#include "speech/SpeechPlaybackInterface.h"

#include <vector>

namespace Orvex {

// The bridge's playback until the audio output manager is plugged in. It does NOT play:
// no sound reaches any device. It keeps a copy of the last utterance it was given (and
// only the last, so memory does not grow) and counts them. Any thread may call it.
class CollectingSpeechPlayback final : public SpeechPlaybackInterface {
public:
    CollectingSpeechPlayback() = default;

    CollectingSpeechPlayback(const CollectingSpeechPlayback&) = delete;
    CollectingSpeechPlayback& operator=(const CollectingSpeechPlayback&) = delete;

    void PlaySpeech(const short* samples, unsigned long sampleCount, int sampleRate) override;

    unsigned long UtteranceCount() const;
    std::vector<short> LastUtterance() const;
    // Frames a second of the last utterance; 0 before the first.
    int LastSampleRate() const;

private:
    mutable CritSection m_section { "CollectingSpeechPlayback :: section" };
    unsigned long m_utterances = 0;
    std::vector<short> m_last;
    int m_sampleRate = 0;
};

} // namespace Orvex
