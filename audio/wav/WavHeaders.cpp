/*
 * Turns the two fixed-size headers into little-endian bytes and back, one byte at a time, so the
 * result does not depend on host byte order. WAVEHeader::Write lays out a RIFF/WAVE header with a
 * 16-byte fmt chunk and works out the byte rate and block alignment from the stored fields. Its
 * Read takes back only channels, rate, bits and data length. ADPCMHeader round-trips every field
 * it stores.
 */
#include "audio/wav/WavHeaders.h"

#include <cstring>

namespace Orvex {

namespace {

    void Put16(unsigned char* at, std::uint16_t value)
    {
        at[0] = static_cast<unsigned char>(value & 0xFF);
        at[1] = static_cast<unsigned char>(value >> 8);
    }

    void Put32(unsigned char* at, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            at[i] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
    }

    // at[1] is promoted to int before the shift, and the result is then narrowed to 16 bits.
    std::uint16_t Get16(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

    std::uint32_t Get32(const unsigned char* at)
    {
        return std::uint32_t { at[0] } | (std::uint32_t { at[1] } << 8) | (std::uint32_t { at[2] } << 16)
            | (std::uint32_t { at[3] } << 24);
    }

} // namespace

void WAVEHeader::Write(unsigned char (&bytes)[kBytes]) const
{
    std::memcpy(bytes, "RIFF", 4);
    // The RIFF size counts everything after this field: the remaining 36 header bytes plus the
    // data.
    Put32(bytes + 4, dataLength + 36);
    std::memcpy(bytes + 8, "WAVEfmt ", 8);
    Put32(bytes + 16, 16);
    // Format tag 1 is plain PCM in the WAV format.
    Put16(bytes + 20, 1);
    Put16(bytes + 22, channels);
    Put32(bytes + 24, sampleRate);
    // For 44100 Hz stereo 16-bit this gives 176400 bytes a second and 4 bytes a frame; the product
    // is computed in 32 bits.
    Put32(bytes + 28, sampleRate * bitsPerSample * channels / 8);
    Put16(bytes + 32, static_cast<std::uint16_t>(channels * bitsPerSample / 8));
    Put16(bytes + 34, bitsPerSample);
    std::memcpy(bytes + 36, "data", 4);
    Put32(bytes + 40, dataLength);
}

WAVEHeader WAVEHeader::Read(const unsigned char (&bytes)[kBytes])
{
    WAVEHeader header;
    header.channels = Get16(bytes + 22);
    header.sampleRate = Get32(bytes + 24);
    header.bitsPerSample = Get16(bytes + 34);
    header.dataLength = Get32(bytes + 40);
    return header;
}

void ADPCMHeader::Write(unsigned char (&bytes)[kBytes]) const
{
    std::memcpy(bytes, "adp ", 4);
    Put32(bytes + 4, codeBytesPlus24);
    Put32(bytes + 8, channels);
    Put32(bytes + 12, sampleCount);
    // Signed values go out as their 16-bit two's-complement pattern and Read casts them back, so
    // -1 is stored as 0xFFFF and returns as -1.
    Put16(bytes + 16, static_cast<std::uint16_t>(firstSample[0]));
    Put16(bytes + 18, static_cast<std::uint16_t>(firstStepIndex[0]));
    Put16(bytes + 20, static_cast<std::uint16_t>(firstSample[1]));
    Put16(bytes + 22, static_cast<std::uint16_t>(firstStepIndex[1]));
    std::memcpy(bytes + 24, "data", 4);
    Put32(bytes + 28, codeBytes);
}

ADPCMHeader ADPCMHeader::Read(const unsigned char (&bytes)[kBytes])
{
    ADPCMHeader header;
    header.codeBytesPlus24 = Get32(bytes + 4);
    header.channels = Get32(bytes + 8);
    header.sampleCount = Get32(bytes + 12);
    header.firstSample[0] = static_cast<std::int16_t>(Get16(bytes + 16));
    header.firstStepIndex[0] = static_cast<std::int16_t>(Get16(bytes + 18));
    header.firstSample[1] = static_cast<std::int16_t>(Get16(bytes + 20));
    header.firstStepIndex[1] = static_cast<std::int16_t>(Get16(bytes + 22));
    header.codeBytes = Get32(bytes + 28);
    return header;
}

} // namespace Orvex
