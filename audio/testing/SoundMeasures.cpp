/*
 * Measures and converts 16-bit mono sample vectors for audio tests. Synthesise runs espeak-ng
 * through the shell into a WAV file of the test folder and reads it back with ReadWav. The other
 * functions are pure computations: RMS-based extent of sound in 10 ms frames, normalised
 * correlation at a lag, linear resampling and a single-frequency Goertzel energy share.
 */
#include "audio/testing/SoundMeasures.h"

#include "audio/wav/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Orvex::Testing {

std::vector<short> Synthesise(const TestFolder& folder, const std::string& text)
{
    const std::string command = "espeak-ng -w '" + folder.Native("spoken.wav") + "' '" + text + "'";
    // A nonzero shell status, including a missing espeak-ng, gives an empty vector.
    if (std::system(command.c_str()) != 0)
        return {};
    // ReadWav rejects a file at any rate other than kSpeechRate, which also yields an empty
    // vector.
    return ReadWav(folder.Native("spoken.wav"), kSpeechRate);
}

bool WriteWav(const std::string& path, const std::vector<short>& samples, int rate)
{
    WavFile wav(1, static_cast<unsigned int>(rate));
    wav.AppendAudio(samples.data(), static_cast<unsigned long>(samples.size() * sizeof(short)));
    return TextOf(wav.WriteOut(FromUTF8(path))).empty();
}

std::vector<short> ReadWav(const std::string& path, int rate)
{
    WavFile wav(1, static_cast<unsigned int>(rate));
    // An error text, more than one channel or a different rate all give an empty vector.
    if (!TextOf(wav.ReadIn(FromUTF8(path))).empty() || wav.Channels() != 1
        || wav.SampleRate() != static_cast<unsigned int>(rate))
        return {};
    std::vector<short> samples(static_cast<std::size_t>(wav.Frames()));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = wav.SampleAt(i);
    return samples;
}

std::pair<double, double> SoundExtent(const std::vector<short>& samples, int rate, double threshold)
{
    // 10 ms frames: 160 samples at 16000 Hz; a final partial frame is never measured.
    const std::size_t frame = static_cast<std::size_t>(rate / 100);
    double first = -1;
    double last = -1;
    for (std::size_t start = 0; start + frame <= samples.size(); start += frame) {
        double sum = 0;
        for (std::size_t i = start; i < start + frame; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        if (std::sqrt(sum / static_cast<double>(frame)) > threshold) {
            if (first < 0)
                first = static_cast<double>(start) / rate;
            last = static_cast<double>(start + frame) / rate;
        }
    }
    return { first, last };
}

double Correlation(
    const std::vector<short>& a, const std::vector<short>& b, std::size_t from, std::size_t count, long lag)
{
    double ab = 0;
    double aa = 0;
    double bb = 0;
    // Pairs whose index in `b` falls outside it are skipped, and the energies sum only the pairs
    // used, so the result stays within -1 to 1; it is 0 when either side is silent.
    for (std::size_t i = from; i < from + count && i < a.size(); ++i) {
        const long j = static_cast<long>(i) + lag;
        if (j < 0 || j >= static_cast<long>(b.size()))
            continue;
        const double x = a[i];
        const double y = b[static_cast<std::size_t>(j)];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

std::vector<short> Resample(const std::vector<short>& samples, int from, int to)
{
    if (samples.empty())
        return {};
    const double step = static_cast<double>(from) / to;
    // 22051 samples from 22050 to 16000 Hz: step 1.378125, count 16000 + 1 = 16001, so the last
    // output lands on the last input.
    const auto count = static_cast<std::size_t>(static_cast<double>(samples.size() - 1) / step) + 1;
    std::vector<short> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double at = static_cast<double>(i) * step;
        const auto left = static_cast<std::size_t>(at);
        // Clamped so the final point reads no further than the last sample.
        const std::size_t right = std::min(left + 1, samples.size() - 1);
        const double share = at - static_cast<double>(left);
        out[i] = static_cast<short>(std::lround(samples[left] * (1 - share) + samples[right] * share));
    }
    return out;
}

double ToneShare(const std::vector<short>& samples, std::size_t start, std::size_t count, double frequency, int rate)
{
    // Goertzel's recurrence for one frequency.
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / rate);
    double previous = 0;
    double beforePrevious = 0;
    double energy = 0;
    for (std::size_t i = start; i < start + count && i < samples.size(); ++i) {
        const double x = samples[i];
        energy += x * x;
        const double current = x + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // Silence returns 0 rather than dividing by zero.
    if (energy <= 0)
        return 0;
    const double power
        = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    // For a sine of amplitude A over N samples, energy is about N·A²/2 and the bin's power about
    // (N·A/2)², so the ratio is about 1.
    return power / (static_cast<double>(count) / 2 * energy);
}

} // namespace Orvex::Testing
