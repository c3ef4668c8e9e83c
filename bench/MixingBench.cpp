// The director's mixer, timed where the director feels it, on the virtual sound devices and
// against the real server program on loopback, over recordings two members sent.
//
// Next line: after "Use Line" the character menu comes back; a press on a character plays
// his next line. Timed from the "Use Line" submission to the menu shown, and from the
// character's press to the line's first sound on the sink's monitor (which also holds the
// monitor's own delay, so the figure is an upper bound). Goal: the two under 100 ms.
//
// Gaps: "Start / Stop Play All" on the mixed lines page plays six mixed lines of 1 s; the
// silence between one line's end and the next one's start, on the monitor, each line found
// by correlation with its audio. Goal: under 50 ms.
//
// Distribution: a mix of 300 lines of 2 s packed (compression, transfer package, zip,
// Base64) and uploaded to the server, each stage timed.
//
// Built on the application tests' fixture; not part of the test command.
#include "audio/testing/SoundMeasures.h"
#include "audio/testing/VirtualAudioEnvironment.h"
#include "audio/wav/WavFile.h"
#include "net/ServerOperations.h"
#include "rehearsal/productions/RolePackage.h"
#include "rehearsal/testing/LineActor.h"
#include "rehearsal/testing/MixerTest.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

constexpr int kRate = LineActor::kRate;

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new VirtualAudioEnvironment);

double MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

class MixerBench : public MixerTest {
protected:
    MixerBench()
    {
        m_devices = {};
        setvbuf(stdout, nullptr, _IONBF, 0);
    }

    TestFolder m_folder;
};

TEST_F(MixerBench, NextLineAndGaps)
{
    constexpr std::size_t kFrames = kRate;
    ASSERT_NO_FATAL_FAILURE(CollectTwoRoles(kFrames));
    ASSERT_TRUE(Act(L"Audio", kSelection));
    ASSERT_TRUE(Mix(L"mixaudioselection.htm", L"Mix Scene Audio", kCharacterMenu, { { L"ChosenScene", L"The ship" } }));
    LineActor listener(m_folder);
    ASSERT_TRUE(listener.Listening());

    std::vector<double> useLine;
    std::vector<double> toSound;
    for (int turn = 0; turn < 6; ++turn) {
        const wchar_t* character = turn % 2 == 0 ? L"Prospero" : L"Miranda";
        listener.Pause(300);
        const std::size_t pressed = listener.Heard();
        ASSERT_TRUE(Mix(L"mixcharacterselection.htm", character, L"value=\"Use Line\""));
        listener.Pause(1500);
        const std::vector<short> heard = listener.Samples();
        const std::vector<short> after(heard.begin() + static_cast<long>(pressed), heard.end());
        const double onset = SoundExtent(after, kRate, 300).first;
        ASSERT_GE(onset, 0) << "the line was not heard";
        toSound.push_back(onset * 1000);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(Mix(L"mixspokenline.htm", L"Use Line", kCharacterMenu));
        useLine.push_back(MsSince(start));
    }
    std::sort(useLine.begin(), useLine.end());
    std::sort(toSound.begin(), toSound.end());
    std::printf(
        "Use Line to the character menu: median %.0f ms, worst %.0f ms\n", useLine[useLine.size() / 2], useLine.back());
    std::printf("a character's press to his line's first sound on the monitor: median %.0f ms, worst %.0f ms\n",
        toSound[toSound.size() / 2], toSound.back());
    std::printf(
        "  together (goal < 100 ms): median %.0f ms\n", useLine[useLine.size() / 2] + toSound[toSound.size() / 2]);

    ASSERT_TRUE(Mix(L"mixcharacterselection.htm", L"Edit / Distribute", kMixedLines));
    const std::vector<Line> mixed = MixedLines(MixFile(), L"The ship");
    ASSERT_EQ(mixed.size(), 6u);
    listener.Pause(1500);
    const std::size_t from = listener.Heard();
    Play(L"Start / Stop Play All");
    listener.Pause(static_cast<int>(6 * kFrames * 1000 / kRate) + 2000);
    const std::vector<short> heard = listener.Samples();
    const std::vector<short> after(heard.begin() + static_cast<long>(from), heard.end());
    const double onset = SoundExtent(after, kRate, 300).first;
    ASSERT_GE(onset, 0);
    std::vector<std::vector<short>> lines;
    for (const Line& line : mixed)
        lines.push_back(MixedLineAudio(line));
    const auto found = FindInTurn(lines, heard, static_cast<long>(from) + static_cast<long>(onset * kRate));
    double worst = -1e9;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_GT(found[i].first, 0.8) << "mixed line " << i + 1 << " was not heard";
        if (i > 0) {
            const long ended = found[i - 1].second + static_cast<long>(lines[i - 1].size());
            const double gap = 1000.0 * static_cast<double>(found[i].second - ended) / kRate;
            worst = std::max(worst, gap);
            std::printf("  gap before mixed line %zu: %.0f ms\n", i + 1, gap);
        }
    }
    std::printf("play all, silence added between lines (goal < 50 ms; negative: the line before was cut): worst "
                "%.0f ms\n",
        worst);
}

TEST_F(MixerBench, PackAndSendThreeHundredLines)
{
    constexpr int kTakes = 150;
    ASSERT_NO_FATAL_FAILURE(CollectTwoRoles(2 * kRate, kTakes));
    DataManager& data = app().Data();
    for (int take = 1; take <= kTakes; ++take) {
        for (const wchar_t* character : { L"Prospero", L"Miranda" }) {
            String file;
            file << take;
            ASSERT_EQ(data.AppendLineToMix(L"The ship", character, file), nullptr);
        }
    }
    ASSERT_EQ(data.GetNumbMixLinesFromXml(L"The ship"), 2 * kTakes);

    const String folder = FromUTF8(MixFolder().string());
    PackingTimes times;
    unsigned long datSize = 0;
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(PackMix(folder, FromUTF8(MixFile().string()), m_productionCode, datSize, &times), nullptr);
    const double packing = MsSince(start);
    start = std::chrono::steady_clock::now();
    ASSERT_EQ(SendMix(app().Exchanges(), app().Profile().Identity(), folder, m_productionCode, L"The Tempest",
                  m_productionCode, L"A mix is ready.", L"Collect it.", nullptr),
        nullptr);
    const double sending = MsSince(start);
    std::printf("a mix of %d lines of 2 s (%.1f MB sent):\n", 2 * kTakes, datSize / 1048576.0);
    std::printf("  compression  %6.0f ms\n  package      %6.0f ms\n  zip          %6.0f ms\n  Base64       %6.0f ms\n",
        times.compress, times.package, times.zip, times.base64);
    std::printf("  packing      %6.0f ms\n  upload       %6.0f ms\n  whole        %6.0f ms\n", packing, sending,
        packing + sending);
}

} // namespace
