#pragma once

#include "storage/testing/TestFolder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Orvex::Testing {

// Rate of espeak-ng's speech.
constexpr int kSpeechRate = 22050;

// Room noise: deterministic uniform noise within ±kAmplitude, RMS about 50.
class Noise {
public:
    static constexpr int kAmplitude = 87;

    short Next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return static_cast<short>(static_cast<int>(m_state >> 16) % (2 * kAmplitude + 1) - kAmplitude);
    }

private:
    std::uint32_t m_state = 12345;
};

// `text` spoken by espeak-ng: 16-bit mono samples at kSpeechRate; empty when it could not
// be made. Uses the file "spoken.wav" of `folder`.
std::vector<short> Synthesise(const TestFolder& folder, const std::string& text);

// Writes one channel of 16-bit samples as a WAV file; false on an error.
bool WriteWav(const std::string& path, const std::vector<short>& samples, int rate);

// The samples of a one-channel WAV file; empty when it cannot be read.
std::vector<short> ReadWav(const std::string& path, int rate);

// Where sound is in `samples` at `rate`: the start of the first and the end of the last
// 10 ms frame whose RMS is above `threshold`, in seconds; both -1 when there is none.
std::pair<double, double> SoundExtent(const std::vector<short>& samples, int rate, double threshold);

// `samples` at `from` Hz as samples at `to` Hz, by linear interpolation.
std::vector<short> Resample(const std::vector<short>& samples, int from, int to);

// The share, from 0 to 1, of the energy of `count` samples from `start` that lies at
// `frequency` Hz (a pure tone there gives about 1); 0 for silence.
double ToneShare(const std::vector<short>& samples, std::size_t start, std::size_t count, double frequency, int rate);

// The normalised correlation of `a` with `b` shifted by `lag` samples, over `count`
// samples of `a` from `from`.
double Correlation(
    const std::vector<short>& a, const std::vector<short>& b, std::size_t from, std::size_t count, long lag);

} // namespace Orvex::Testing
