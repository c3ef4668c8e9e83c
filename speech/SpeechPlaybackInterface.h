#pragma once

namespace Orvex {

// Where the speech bridge sends each synthesised utterance: 16-bit mono samples at
// `sampleRate` frames a second. The audio output manager is to implement it and play the
// samples on the output device the user chose; until then the bridge uses a
// CollectingSpeechPlayback, which plays nothing.
//
// Called on the speech thread, with the bridge's lock held: copy what is needed and return
// at once, never waiting for the sound to be heard. The samples belong to the caller.
class SpeechPlaybackInterface {
public:
    virtual ~SpeechPlaybackInterface() = default;

    virtual void PlaySpeech(const short* samples, unsigned long sampleCount, int sampleRate) = 0;
};

} // namespace Orvex
