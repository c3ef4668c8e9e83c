#include "audio/testing/SoundMeasures.h"

#include "audio/wav/WavFile.h"

#include <cmath>
#include <cstdlib>

namespace Orvex::Testing {

std::vector<short> Synthesise(const TestFolder& folder, const std::string& text)
{
    const std::string command = "espeak-ng -w '" + folder.Native("spoken.wav") + "' '" + text + "'";
    if (std::system(command.c_str()) != 0)
        return {};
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

} // namespace Orvex::Testing
