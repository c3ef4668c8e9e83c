/*
 * Wraps each utterance in an in-memory WAV image (a header for 16-bit mono at the given rate,
 * followed by the raw samples) and hands that image to the deck to play. A refusal from the deck
 * is logged, not returned.
 */
#include "speech/DeckSpeechPlayback.h"

#include "audio/deck/RecordingDeck.h"
#include "audio/wav/WavHeaders.h"
#include "foundation/ErrorLog.h"

#include <cstring>

namespace Orvex {

void DeckSpeechPlayback::PlaySpeech(const short* samples, unsigned long sampleCount, int sampleRate)
{
    WAVEHeader header;
    header.channels = 1;
    header.sampleRate = static_cast<std::uint32_t>(sampleRate);
    header.bitsPerSample = 16;
    // Two bytes a sample: 16000 samples give a data length of 32000 bytes.
    header.dataLength = static_cast<std::uint32_t>(sampleCount * sizeof(short));
    unsigned char headerBytes[WAVEHeader::kBytes];
    header.Write(headerBytes);

    // The samples are little-endian already: this platform is.
    std::vector<unsigned char> image(WAVEHeader::kBytes + header.dataLength);
    std::memcpy(image.data(), headerBytes, WAVEHeader::kBytes);
    // Skipped for an empty utterance, so memcpy is never handed the caller's pointer when it may
    // be null.
    if (sampleCount > 0)
        std::memcpy(image.data() + WAVEHeader::kBytes, samples, header.dataLength);

    SafeItem<ErrorInfo> error = m_deck.StartPlaybackOfImage(std::move(image), nullptr);
    if (error) {
        ErrorInfo* logged = new ErrorInfo(String(L"Speech could not be played: ") + error->Text());
        LogAndResetError(logged);
    }
}

} // namespace Orvex
