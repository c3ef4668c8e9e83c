#pragma once

#include "audio/wav/WavHeaders.h"
#include "foundation/ErrorInfo.h"
#include "foundation/String.h"

#include <cstdint>
#include <vector>

namespace Orvex {

// The in-memory image of a 16-bit PCM WAV file: a take being recorded by a file sink, or
// a file read back. Owns its samples (interleaved, little-endian). One thread at a time;
// the static operations work on files only and may run on any thread.
class WavFile {
public:
    WavFile(unsigned short channels, unsigned int rate);
    ~WavFile() = default;

    WavFile(const WavFile&) = delete;
    WavFile& operator=(const WavFile&) = delete;

    unsigned short Channels() const { return m_channels; }
    unsigned int SampleRate() const { return m_rate; }
    unsigned short BitsPerSample() const { return m_bits; }
    std::uint64_t DataLength() const { return m_data.size(); }
    const unsigned char* Data() const { return m_data.data(); }
    // Whole frames of the data; a trailing part frame is not counted.
    std::uint64_t Frames() const;
    // The sample at `index` over all channels; `index` must be below DataLength() / 2.
    std::int16_t SampleAt(std::uint64_t index) const;

    void AppendAudio(const short* samples, unsigned long bytes);
    // Appends bytes / 4 samples as 16-bit values: × 32767, truncated toward zero, held
    // within the 16-bit range.
    void AppendAudio(const float* samples, unsigned long bytes);

    // Writes the header and the data to `path`. The image is empty afterwards whatever
    // the outcome.
    [[nodiscard]] ErrorInfo* WriteOut(String path);
    // Replaces the image with the WAV file at `path`, after checking its header against
    // the file's length; on an error the image is left as it was.
    [[nodiscard]] ErrorInfo* ReadIn(String path);

    // Scales each channel so that its peak reaches full scale; a silent channel is kept.
    void Normalise();
    // Cubic fade over the first third of `frames` frames; nothing for 2 frames or fewer.
    void ApplyFadeIn(unsigned long frames);
    // Removes the last `ms` milliseconds (all of the audio when it is shorter).
    void ApplyFadeOut(unsigned int ms);

    // WAV file → compressed transfer form.
    [[nodiscard]] static ErrorInfo* Compress(String wavPath, String compressedPath);
    // Compressed transfer form → WAV file. Every size field is checked against the file
    // and the others before anything is decoded.
    [[nodiscard]] static ErrorInfo* Decompress(String compressedPath, String wavPath);
    // True when the file cannot be read, is shorter than a header, or its length after
    // the header differs from the header's data length.
    static bool IsCorrupt(String path);

private:
    void SetSampleAt(std::uint64_t index, std::int16_t value);

    unsigned short m_channels;
    unsigned int m_rate;
    unsigned short m_bits = 16;
    std::vector<unsigned char> m_data;
};

} // namespace Orvex
