#pragma once

namespace Orvex {

// Where the speech bridge sends each synthesised utterance: 16-bit mono samples at
// `sampleRate` frames a second. DeckSpeechPlayback plays them on the output device the
// user chose; CollectingSpeechPlayback only keeps them.
//
// Called on the speech thread, with the bridge's lock held: copy what is needed and return
// once the sound is on its way (starting the device may take a moment), never waiting for
// it to be heard. The samples belong to the caller.
class SpeechPlaybackInterface {
public:
    virtual ~SpeechPlaybackInterface() = default;

    virtual void PlaySpeech(const short* samples, unsigned long sampleCount, int sampleRate) = 0;
};

} // namespace Orvex
