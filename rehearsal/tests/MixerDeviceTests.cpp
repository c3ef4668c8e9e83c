// The director mixes a scene on real sound devices (the private sound server's null sink,
// whose monitor the test listens to) from recordings two members sent through the real
// server, and hears the mixed lines played in speaking order.
#include "rehearsal/testing/LineActor.h"
#include "rehearsal/testing/MixerTest.h"

#include "audio/testing/SoundMeasures.h"

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

constexpr int kRate = LineActor::kRate;
// Each line lasts 0.6 s.
constexpr std::size_t kLineFrames = kRate * 6 / 10;

class MixerOnDevices : public MixerTest {
protected:
    MixerOnDevices() { m_devices = {}; }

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
        lines.push_back(MixedLineAudio(line));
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

    // Each line near where the one before it ended; the whole line correlates with what
    // was heard there, and better than any other line does.
    const auto found = FindInTurn(lines, heard, static_cast<long>(from) + static_cast<long>(onset * kRate));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("mixed line " + std::to_string(i + 1) + ": " + mixed[i].first + " " + mixed[i].second);
        const auto [best, lag] = found[i];
        EXPECT_GT(best, 0.8) << "the line was not heard in its place";
        for (std::size_t other = 0; other < lines.size(); ++other) {
            if (mixed[other] != mixed[i]) {
                EXPECT_LT(Correlation(lines[other], heard, 0, kLineFrames, lag), best) << "line " << other + 1;
            }
        }
    }
}

} // namespace
