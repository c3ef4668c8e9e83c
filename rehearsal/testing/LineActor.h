#pragma once

// A member in front of the virtual sound devices: hears what the program plays on the
// monitor of the sink (the bell among it) and speaks lines into the sink, which is the
// program's microphone.
#include "audio/testing/ChildProcess.h"
#include "audio/testing/SoundMeasures.h"
#include "storage/testing/TestFolder.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Orvex::Testing {

class LineActor {
public:
    static constexpr int kRate = 16000;
    // 20 ms frames.
    static constexpr std::size_t kFrame = kRate / 50;

    explicit LineActor(const TestFolder& folder)
        : m_folder(folder)
        , m_monitor(RecordSinkMonitor(kRate))
    {
    }

    // The monitor records.
    bool Listening() { return m_monitor->Started() && m_monitor->WaitForSamples(kRate / 10, 5000); }
    std::size_t Heard() { return m_monitor->SampleCount(); }
    std::vector<short> Samples() { return m_monitor->Samples(); }

    // Whether the 20 ms frame at `at` rings with the bell: loud, and most of its energy
    // at the bell's two notes.
    static bool BellFrame(const std::vector<short>& samples, std::size_t at)
    {
        return FrameRms(samples, at) > 300
            && ToneShare(samples, at, kFrame, 1567.98, kRate) + ToneShare(samples, at, kFrame, 1174.66, kRate) > 0.5;
    }

    static double FrameRms(const std::vector<short>& samples, std::size_t at)
    {
        double sum = 0;
        for (std::size_t i = at; i < at + kFrame && i < samples.size(); ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        return std::sqrt(sum / kFrame);
    }

    // The first frame from `from` on where the bell rings, waiting for it.
    std::optional<std::size_t> WaitForBellStart(std::size_t from, int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs; waited += 20) {
            m_monitor->WaitForSamples(m_monitor->SampleCount() + kFrame, 1000);
            const std::vector<short> samples = m_monitor->Samples();
            for (std::size_t at = from; at + kFrame <= samples.size(); at += kFrame) {
                if (BellFrame(samples, at))
                    return at;
            }
        }
        return std::nullopt;
    }

    // Waits for a bell from `from` on and for its end (200 ms of quiet after it); answers
    // where the quiet began.
    std::optional<std::size_t> WaitForBell(std::size_t from, int timeoutMs)
    {
        const std::optional<std::size_t> start = WaitForBellStart(from, timeoutMs);
        if (!start)
            return std::nullopt;
        for (int waited = 0; waited < 5000; waited += 20) {
            m_monitor->WaitForSamples(m_monitor->SampleCount() + kFrame, 1000);
            const std::vector<short> samples = m_monitor->Samples();
            std::size_t quiet = 0;
            for (std::size_t at = *start; at + kFrame <= samples.size(); at += kFrame) {
                quiet = FrameRms(samples, at) < 100 ? quiet + 1 : 0;
                if (quiet == 10)
                    return at + kFrame - 10 * kFrame;
            }
        }
        return std::nullopt;
    }

    // Waits until `ms` more milliseconds have been heard.
    void Pause(int ms) { m_monitor->WaitForSamples(m_monitor->SampleCount() + kRate * ms / 1000, ms + 5000); }

    // Plays the line (samples at kRate) into the sink and waits until it has been played.
    bool Speak(const std::vector<short>& line)
    {
        const std::string path = m_folder.Native("line.wav");
        if (!WriteWav(path, line, kRate))
            return false;
        ChildProcess player({ "paplay", "--device=vsink", path });
        return player.Started() && player.Wait() == 0;
    }

private:
    const TestFolder& m_folder;
    std::unique_ptr<ChildProcess> m_monitor;
};

// The best normalised correlation of `line` with `heard` for lags within `window` samples
// of `rough`, and the lag that gives it.
inline std::pair<double, long> BestCorrelation(
    const std::vector<short>& line, const std::vector<short>& heard, long rough, long window)
{
    double best = -1;
    long bestLag = rough;
    for (long lag = rough - window; lag <= rough + window; ++lag) {
        const double c = Correlation(line, heard, 0, line.size(), lag);
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    return { best, bestLag };
}

// Where each of `lines`, played one after another from about `start` on, is heard in
// `heard`: its best correlation and lag, searched from a fifth of a second before the end
// of the line before it to half a second after (the first from `start` to 100 ms later).
inline std::vector<std::pair<double, long>> FindInTurn(
    const std::vector<std::vector<short>>& lines, const std::vector<short>& heard, long start)
{
    std::vector<std::pair<double, long>> found;
    long expected = start;
    long reach = LineActor::kRate / 10;
    for (const std::vector<short>& line : lines) {
        const long low = expected - LineActor::kRate / 5;
        const long high = expected + reach;
        found.push_back(BestCorrelation(line, heard, (low + high) / 2, (high - low) / 2));
        expected = found.back().second + static_cast<long>(line.size());
        reach = LineActor::kRate / 2;
    }
    return found;
}

} // namespace Orvex::Testing
