#pragma once

#include "speech/SpeechPlaybackInterface.h"

namespace Orvex {

class RecordingDeck;

// Plays each synthesised utterance through the recording deck, so speech comes out of the
// speaker the user chose, like every other sound. An utterance replaces a playback still
// running. Borrows the deck, which must outlive it; called on the speech thread.
class DeckSpeechPlayback final : public SpeechPlaybackInterface {
public:
    explicit DeckSpeechPlayback(RecordingDeck& deck)
        : m_deck(deck)
    {
    }

    // Starts the playback and returns once the speaker plays; a failure is logged.
    void PlaySpeech(const short* samples, unsigned long sampleCount, int sampleRate) override;

private:
    RecordingDeck& m_deck;
};

} // namespace Orvex
