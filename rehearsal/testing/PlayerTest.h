#pragma once

// An application test of the rehearsal player against the real server: the recordings of
// two members collected, the director's mix of the first scene in a given speaking order
// distributed, and Ben's download of it; then the player's pages driven as the web view
// submits them, and the lines found where they are heard on the sink's monitor.
#include "rehearsal/testing/LineActor.h"
#include "rehearsal/testing/MixerTest.h"

#include "audio/testing/SoundMeasures.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Orvex::Testing {

inline const wchar_t* const kPlayerPage = L"value=\"lineplayer.htm\"";
inline const wchar_t* const kPlayerChoice = L"value=\"playerselection.htm\"";

// Where a line is heard: the normalised correlation of its first half second there (which
// tells it from the others, and finds a line cut short too), and its first sample.
struct Heard {
    double correlation = 0;
    long at = -1;
};

// Where `line` is first heard in `heard` with its start from `from` to `to` (the first
// strong peak of correlation, else the best): first over a quarter of the rate (the
// lines' tones lie far below its limit), then at full rate.
inline Heard FindLine(const std::vector<short>& whole, const std::vector<short>& heard, std::size_t from, std::size_t to)
{
    const std::vector<short> line(
        whole.begin(), whole.begin() + static_cast<long>(std::min<std::size_t>(whole.size(), LineActor::kRate / 2)));
    constexpr std::size_t kStep = 4;
    auto quarter = [](const std::vector<short>& samples, std::size_t count) {
        std::vector<double> out(count / kStep);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = (samples[i * kStep] + samples[i * kStep + 1] + samples[i * kStep + 2] + samples[i * kStep + 3]) / 4.0;
        return out;
    };
    const std::vector<double> shape = quarter(line, line.size());
    const std::vector<double> sound = quarter(heard, heard.size());
    if (shape.empty() || sound.size() < shape.size())
        return {};
    double shapeEnergy = 0;
    for (double s : shape)
        shapeEnergy += s * s;
    // Running energy of the stretch of sound under the line.
    std::vector<double> energy(sound.size() + 1, 0);
    for (std::size_t i = 0; i < sound.size(); ++i)
        energy[i + 1] = energy[i] + sound[i] * sound[i];
    Heard best;
    const std::size_t last = std::min(to / kStep, sound.size() - shape.size());
    for (std::size_t lag = from / kStep; lag <= last; ++lag) {
        const double under = energy[lag + shape.size()] - energy[lag];
        if (under <= 0)
            continue;
        double sum = 0;
        for (std::size_t i = 0; i < shape.size(); ++i)
            sum += shape[i] * sound[lag + i];
        const double correlation = sum / std::sqrt(shapeEnergy * under);
        if (correlation > best.correlation)
            best = { correlation, static_cast<long>(lag * kStep) };
        // A tenth of a second past a strong peak: the line was heard there.
        if (best.correlation > 0.7 && lag * kStep > static_cast<std::size_t>(best.at) + LineActor::kRate / 10)
            break;
    }
    if (best.at < 0)
        return best;
    const auto [fine, lag] = BestCorrelation(line, heard, best.at, static_cast<long>(kStep * 2));
    return { fine, lag };
}

class PlayerTest : public MixerTest {
protected:
    static constexpr int kRate = LineActor::kRate;

    // The lines of the mix, by the character's initial and take: "P1", "M2".
    struct MixLine {
        std::string name;
        std::vector<short> audio;
    };

    // Ben records Miranda and Ann Prospero (`takes` lines each of `frames` samples); the
    // director collects both, mixes the first scene in the order of `order` ("P1", "M1",
    // ...; each character's lines taken in turn) and distributes it; Ben starts and
    // downloads it, and the choice of role and scene comes.
    void MixDistributeAndDownload(const std::vector<std::string>& order, std::size_t frames, int takes)
    {
        ASSERT_NO_FATAL_FAILURE(CollectTwoRoles(frames, takes));
        ASSERT_TRUE(Act(L"Audio", kSelection));
        ASSERT_TRUE(
            Mix(L"mixaudioselection.htm", L"Mix Scene Audio", kCharacterMenu, { { L"ChosenScene", L"The ship" } }));
        for (const std::string& line : order)
            ASSERT_NO_FATAL_FAILURE(Take(line[0] == 'P' ? L"Prospero" : L"Miranda"));
        ASSERT_TRUE(Mix(L"mixcharacterselection.htm", L"Edit / Distribute", kMixedLines));
        const std::size_t shown = ui().PageCount();
        ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(
            L"audioactions_placeholder.htm", L"mixplaylines.htm", { { L"Decision", L"Distribute Mixed Recording" } }));
        ASSERT_TRUE(ui().AnswerAskBox(L"Yes", shown, 10000));
        ASSERT_TRUE(ui().WaitForPage(L"Mix uploaded successfully.", shown, 60000));
        ASSERT_TRUE(ui().AnswerAskBox(L"OK", ui().PageCount() - 1, 10000));
        const std::vector<Line> mixed = MixedLines(MixFile(), L"The ship");
        ASSERT_EQ(mixed.size(), order.size());
        m_lines.clear();
        for (std::size_t i = 0; i < mixed.size(); ++i) {
            m_lines.push_back({ order[i], MixedLineAudio(mixed[i]) });
            ASSERT_EQ(m_lines.back().audio.size(), frames) << order[i];
        }

        SwitchUser("dana", "ben");
        ASSERT_TRUE(StartApp(true, L"startlearning.htm"));
        ASSERT_TRUE(Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, L"Acting Roles"));
        const std::size_t before = ui().PageCount();
        ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(
            L"action_placeholder.htm", L"anysource_placeholder.htm", { { L"Decision", L"Get Job Mixed Audio" } }));
        ASSERT_TRUE(ui().WaitForPage(L"The audio mix has been sucessfully downloaded", before, 60000));
        ASSERT_TRUE(ui().AnswerAskBox(L"OK", ui().PageCount() - 1, 10000));
        ASSERT_TRUE(ui().WaitForPage(kPlayerChoice, ui().PageCount() - 1, 10000));
    }

    // The audio of a line of the mix, by its name.
    const std::vector<short>& Audio(const std::string& name) const
    {
        for (const MixLine& line : m_lines) {
            if (line.name == name)
                return line.audio;
        }
        ADD_FAILURE() << "no line " << name << " in the mix";
        static const std::vector<short> none;
        return none;
    }

    // The player page for `character` in the first scene.
    void GoToPlayer(const wchar_t* character)
    {
        ASSERT_TRUE(Submit(L"player_placeholder.htm", L"playerselection.htm",
            { { L"ChosenScene", L"The ship" }, { L"ChosenCharacter", character }, { L"Decision", L"Go To Player" } },
            kPlayerPage));
    }

    // A setting of the player page as its radio button posts it, handled in turn.
    void Set(const wchar_t* name, const wchar_t* value)
    {
        ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(L"player_placeholder.htm", L"lineplayer.htm", { { name, value } }));
        ASSERT_TRUE(ui().WaitUntil(
            [&] { return app().AppSettings().Get(Settings::kApplication, name, String()) == value; }, 10000))
            << ToUTF8(name);
    }

    // A button of the player page; the page stays.
    void Press(const wchar_t* decision)
    {
        ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(
            L"player_placeholder.htm", L"lineplayer.htm", { { L"Decision", decision } }));
    }

    // Waits for the scene to end by itself.
    bool WaitForTheEnd(std::size_t shown, int timeoutMs)
    {
        return ui().WaitForPage(L"The scene is over.", shown, timeoutMs).has_value();
    }

    // Each of `expected` found on the monitor after the one before it, from a tenth of a
    // second before `from` on and at most `within` samples after the previous one's end;
    // answers where each starts.
    std::vector<long> ExpectHeardInOrder(const std::vector<short>& heard, std::size_t from,
        const std::vector<std::string>& expected, std::size_t within)
    {
        std::vector<long> starts;
        std::size_t at = from - std::min<std::size_t>(from, kRate / 10);
        for (const std::string& name : expected) {
            const std::vector<short>& line = Audio(name);
            const Heard found = FindLine(line, heard, at, at + within);
            EXPECT_GT(found.correlation, 0.8)
                << name << " was not heard where it was due, " << static_cast<double>(at) / kRate << " s on";
            if (found.at < 0)
                return starts;
            starts.push_back(found.at);
            // The next from a little before this one's end.
            at = static_cast<std::size_t>(found.at) + line.size() - kRate / 5;
        }
        return starts;
    }

    // Whether `name` is heard anywhere from `from` to `to`.
    bool HeardBetween(const std::vector<short>& heard, const std::string& name, std::size_t from, std::size_t to)
    {
        return FindLine(Audio(name), heard, from, to).correlation > 0.8;
    }

    std::vector<MixLine> m_lines;
};

} // namespace Orvex::Testing
