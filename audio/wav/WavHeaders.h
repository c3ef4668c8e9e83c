#pragma once

#include <cstdint>

namespace Orvex {

// The canonical 44-byte header of a 16-bit PCM WAV file. Readers of this system take the
// samples to start right after it and use only the channels, rate, bits and data length.
struct WAVEHeader {
    static constexpr unsigned long kBytes = 44;

    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t bitsPerSample = 16;
    std::uint32_t dataLength = 0;

    // Every field of the header, the unused ones made from the four above.
    void Write(unsigned char (&bytes)[kBytes]) const;
    // Takes the four used fields; the rest of the bytes are not looked at.
    static WAVEHeader Read(const unsigned char (&bytes)[kBytes]);
};

// The first 32 bytes of a compressed WAV file: the ADPCM stream's own header. Its byte
// image holds the magic words "adp " and "data" around these fields.
struct ADPCMHeader {
    static constexpr unsigned long kBytes = 32;

    std::uint32_t codeBytesPlus24 = 24;
    std::uint32_t channels = 0;
    // Samples over all channels.
    std::uint32_t sampleCount = 0;
    std::int16_t firstSample[2] = { 0, 0 };
    std::int16_t firstStepIndex[2] = { 0, 0 };
    std::uint32_t codeBytes = 0;

    void Write(unsigned char (&bytes)[kBytes]) const;
    // The magic words are not looked at.
    static ADPCMHeader Read(const unsigned char (&bytes)[kBytes]);
};

} // namespace Orvex
