// The director mixes a scene on real sound devices (the private sound server's null sink,
// whose monitor the test listens to) from recordings two members sent through the real
// server, and hears the mixed lines played in speaking order.
#include "rehearsal/testing/LineActor.h"
#include "rehearsal/testing/MixerTest.h"

#include "audio/testing/SoundMeasures.h"
#include "audio/wav/WavFile.h"

#include <cstdio>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

constexpr int kRate = LineActor::kRate;
// Each line lasts 0.6 s.
constexpr std::size_t kLineFrames = kRate * 6 / 10;

class MixerOnDevices : public MixerTest {
protected:
    MixerOnDevices() { m_devices = {}; }

    // The samples of a line of the director's mix folder.
    std::vector<short> LineAudio(const Line& line)
    {
        const std::string name = ToUTF8(m_productionCode) + "_" + line.first + "_" + line.second + ".wav";
        WavFile wav(1, kRate);
        if (ErrorInfo* error = wav.ReadIn(FromUTF8((MixFolder() / name).string()))) {
            delete error;
            return {};
        }
        std::vector<short> samples(wav.Frames());
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = wav.SampleAt(i);
        return samples;
    }

    TestFolder m_folder;
};

// A B A B A B taken through the mixer's pages; "Start / Stop Play All" on the mixed lines
// page plays all six, each found on the monitor by correlation with its own audio, in
// the order of the mix.
TEST_F(MixerOnDevices, TheMixedLinesAreHeardInSpeakingOrder)
{
    ASSERT_NO_FATAL_FAILURE(CollectTwoRoles(kLineFrames));
    ASSERT_TRUE(Act(L"Audio", kSelection));
    ASSERT_TRUE(Mix(L"mixaudioselection.htm", L"Mix Scene Audio", kCharacterMenu, { { L"ChosenScene", L"The ship" } }));
    for (int turn = 0; turn < 3; ++turn) {
        Take(L"Prospero");
        Take(L"Miranda");
    }
    ASSERT_TRUE(Mix(L"mixcharacterselection.htm", L"Edit / Distribute", kMixedLines));
    const std::vector<Line> mixed = MixedLines(MixFile(), L"The ship");
    ASSERT_EQ(mixed.size(), 6u);
    std::vector<std::vector<short>> lines;
    for (const Line& line : mixed) {
        lines.push_back(LineAudio(line));
        ASSERT_EQ(lines.back().size(), kLineFrames) << line.first << " " << line.second;
    }

    LineActor listener(m_folder);
    ASSERT_TRUE(listener.Listening()) << "nothing comes from the sink's monitor";
    // The lines heard while mixing have ended.
    listener.Pause(1500);
    const std::size_t from = listener.Heard();
    Play(L"Start / Stop Play All");
    listener.Pause(static_cast<int>(6 * kLineFrames * 1000 / kRate) + 2000);
    const std::vector<short> heard = listener.Samples();
    const std::vector<short> after(heard.begin() + static_cast<long>(from), heard.end());
    const double onset = SoundExtent(after, kRate, 300).first;
    ASSERT_GE(onset, 0) << "nothing was heard";

    // Each line near where the one before it ended (up to half a second later); the whole
    // line correlates with what was heard there, and better than any other line does.
    long expected = static_cast<long>(from) + static_cast<long>(onset * kRate);
    long reach = kRate / 10;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("mixed line " + std::to_string(i + 1) + ": " + mixed[i].first + " " + mixed[i].second);
        const long low = expected - kRate / 5;
        const long high = expected + reach;
        const auto [best, lag] = BestCorrelation(lines[i], heard, (low + high) / 2, (high - low) / 2);
        EXPECT_GT(best, 0.8) << "the line was not heard in its place";
        for (std::size_t other = 0; other < lines.size(); ++other) {
            if (mixed[other] != mixed[i]) {
                EXPECT_LT(Correlation(lines[other], heard, 0, kLineFrames, lag), best) << "line " << other + 1;
            }
        }
        if (i > 0) {
            std::printf(
                "gap before mixed line %zu: %.0f ms\n", i + 1, 1000.0 * static_cast<double>(lag - expected) / kRate);
        }
        expected = lag + static_cast<long>(kLineFrames);
        reach = kRate / 2;
    }
}

} // namespace
