// Line recording, timed where a member feels it.
//
// Turn-around: the program records a scene on the virtual sound devices, with no playback
// of the takes; the bench speaks ten lines of different lengths after the bells and
// measures, on the sink's monitor, from the end of each line to the start of the next
// bell. The configured silence (3 s) ends a take; the rest is the program's own time:
// noticing the silence, saving the take, adding it to the role and starting the bell.
//
// Packing: a role of 100 lines of 4 s each packed for the director (compression of every
// take, the transfer package, zip, Base64), each stage timed.
#include "rehearsal/LimelitApp.h"

#include "audio/testing/VirtualAudio.h"
#include "audio/wav/WavFile.h"
#include "foundation/TextUtilities.h"
#include "foundation/XML.h"
#include "frame/testing/AppHarness.h"
#include "rehearsal/productions/RolePackage.h"
#include "rehearsal/testing/LineActor.h"
#include "rehearsal/testing/MemberJob.h"
#include "storage/testing/TestFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

// Shared with LineActor, so that sample counts from the monitor and from the resampled speech can
// be set against one another in seconds.
constexpr int kRate = LineActor::kRate;
// The limit each turn-around is judged by is this silence plus kGoalMs: 3000 + 150 = 3150 ms.
constexpr double kTrailingSilenceMs = 3000;
constexpr double kGoalMs = 150;
constexpr double kPackingGoalMs = 2000;

// TurnAround takes its median from entries 4 and 5 once sorted, which assumes exactly ten lines.
// Packing reuses the lines in turn, by take number modulo ten.
const char* const kLines[] = {
    "O brave new world, that has such people in it.",
    "I do not know one of my sex.",
    "If by your art, my dearest father, you have put the wild waters in this roar, allay them.",
    "Do you love me?",
    "O, I have suffered with those that I saw suffer!",
    "My affections are then most humble.",
    "I am your wife, if you will marry me.",
    "Alack, for pity!",
    "Your tale, sir, would cure deafness.",
    "How many goodly creatures are there here! How beauteous mankind is!",
};

int TurnAround()
{
    TestFolder folder;
    AppHarness<LimelitApp> harness;
    // The settings are written before Start, so the program opens with take playback off and
    // Miranda's scene already chosen.
    WriteMemberJob(harness.UserData(), TempestJob(),
        { { L"Opening Screen", L"6" }, { L"RecordingPlayback", L"Off" }, { L"AudioScene", L"Act 1 Scene 2" },
            { L"AudioCharacter", L"Miranda" }, { L"CurrentAudioScreen", L"1" } });
    harness.Start();
    HeadlessProxyAppImp& ui = harness.ui();
    if (!ui.WaitForPage(L"value=\"audiodevices.htm\"")) {
        std::fprintf(stderr, "turn-around: no device page\n");
        return 1;
    }
    const VArray<String> microphones = harness.app().Audio().Deck().GetMicrophones();
    const VArray<String> speakers = harness.app().Audio().Deck().GetSpeakers();
    // Each submission waits for its text on the next page. The || chain stops at the first one
    // that fails, and so does the bench.
    if (microphones.IsEmpty() || speakers.IsEmpty()
        || !ui.Submit(L"voices.htm", L"audiodevices.htm",
            { { L"Microphones", microphones[0] }, { L"Speakers", speakers[0] }, { L"Decision", L"Use These Devices" } },
            L"startlearning.htm")
        || !ui.Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, L"The Tempest")
        || !ui.Submit(L"action_placeholder.htm", L"anysource_placeholder.htm", { { L"Decision", L"Audio" } },
            L"value=\"Begin Recording\"")) {
        std::fprintf(stderr, "turn-around: the recording page did not come\n");
        return 1;
    }
    LineActor actor(folder);
    // Nothing can be timed without the monitor, so this is checked before recording begins.
    if (!actor.Listening()) {
        std::fprintf(stderr, "turn-around: nothing comes from the sink's monitor\n");
        return 1;
    }
    ui.Navigate(HeadlessProxyAppImp::SubmissionUrl(
        L"audioactions_placeholder.htm", L"line_record.htm", { { L"Decision", L"Begin Recording" } }));

    std::vector<double> turnArounds;
    // Sample index from which the next bell is sought. It moves to each bell found, so that an
    // earlier bell is not found again.
    std::size_t from = 0;
    for (const char* text : kLines) {
        const std::optional<std::size_t> bellEnded = actor.WaitForBell(from, 30000);
        if (!bellEnded) {
            std::fprintf(stderr, "turn-around: no bell\n");
            return 1;
        }
        // A second's wait after the bell keeps the spoken line clear of the bell's tail.
        actor.Pause(1000);
        const std::size_t spokenAt = actor.Heard();
        if (!actor.Speak(Resample(Synthesise(folder, text), kSpeechRate, kRate))) {
            std::fprintf(stderr, "turn-around: the line could not be spoken\n");
            return 1;
        }
        // The search starts at spokenAt, so the bell that came before the line cannot match.
        const std::optional<std::size_t> bell = actor.WaitForBellStart(spokenAt, 30000);
        if (!bell) {
            std::fprintf(stderr, "turn-around: no bell after the line\n");
            return 1;
        }
        const std::vector<short> heard = actor.Samples();
        // The frame before the first that rings clearly may hold the bell's onset.
        const std::size_t quietUntil = *bell - 2 * LineActor::kFrame;
        const std::vector<short> line(
            heard.begin() + static_cast<long>(spokenAt), heard.begin() + static_cast<long>(quietUntil));
        // The line's end in seconds from spokenAt, taken with a level of 300. Example: the bell
        // starts 4.5 s after spokenAt and the line ends at 1.3 s, so the turn-around is 3200 ms.
        // That is over the 3150 ms limit.
        const double end = SoundExtent(line, kRate, 300).second;
        const double ms = (static_cast<double>(*bell - spokenAt) / kRate - end) * 1000;
        turnArounds.push_back(ms);
        std::printf("  line of %5.2f s: next bell %6.0f ms after its end\n", end, ms);
        from = *bell;
    }
    ui.Navigate(HeadlessProxyAppImp::SubmissionUrl(
        L"audioactions_placeholder.htm", L"line_record.htm", { { L"Decision", L"Pause" } }));
    // Waits until the recording loop has really stopped, not only until the page was asked for.
    ui.WaitUntil([&] { return !harness.app().Audio().RecordingLoopActive(); });

    std::sort(turnArounds.begin(), turnArounds.end());
    // With ten sorted figures the median is the mean of the fifth and the sixth. The verdict below
    // is judged on the worst figure, not on the median.
    const double median = (turnArounds[4] + turnArounds[5]) / 2;
    const double worst = turnArounds.back();
    std::printf("turn-around, end of a line to the next bell (silence %.0f ms + goal %.0f ms): median %.0f ms, worst "
                "%.0f ms: %s\n",
        kTrailingSilenceMs, kGoalMs, median, worst, worst <= kTrailingSilenceMs + kGoalMs ? "within" : "OVER");
    return 0;
}

int Packing()
{
    TestFolder folder;
    std::vector<std::vector<short>> spoken;
    for (const char* text : kLines)
        spoken.push_back(Resample(Synthesise(folder, text), kSpeechRate, kRate));
    Noise room;
    // A 4 s take: a spoken line with room around it, as the deck keeps it, over the room's
    // noise, so that no two takes are alike.
    auto makeTake = [&](int number) {
        // Four seconds at kRate, first filled with noise from one Noise shared by every take, so
        // that no two takes are alike.
        std::vector<short> take(static_cast<std::size_t>(4 * kRate));
        for (short& sample : take)
            sample = room.Next();
        const std::vector<short>& line = spoken[static_cast<std::size_t>(number) % spoken.size()];
        // The line goes in half a second into the take. The bound on the take's length cuts any
        // line longer than 3.5 s.
        for (std::size_t i = 0; i < line.size() && kRate / 2 + i < take.size(); ++i)
            take[kRate / 2 + i] = static_cast<short>(std::clamp(take[kRate / 2 + i] + line[i], -32768, 32767));
        return take;
    };
    XML role(L"RoleRecording");
    XMLTag* root = role.GetRoot();
    root->NestTag(L"Status", L"Required");
    root->NestTag(L"CharacterName", L"Miranda");
    XMLTag* scenes = root->NestTag(L"Scenes");
    // Ten scenes of ten lines give takes labelled 1 to 100. Each take's file is named after its
    // label.
    for (int scene = 0; scene < 10; ++scene) {
        String name;
        name << L"Scene " << scene + 1;
        XMLTag* element = scenes->NestTag(L"Scene", String(), L"Name", name);
        for (int i = 0; i < 10; ++i) {
            String label;
            label << scene * 10 + i + 1;
            element->NestTag(L"Line", label);
            if (!WriteWav(folder.Native(ToUTF8(label) + ".wav"), makeTake(scene * 10 + i), kRate)) {
                std::fprintf(stderr, "packing: a take could not be written\n");
                return 1;
            }
        }
    }
    const String xml = FromUTF8(folder.Native("role.xml"));
    if (ErrorInfo* error = role.Write(xml)) {
        std::fprintf(stderr, "packing: %s\n", TextOf(error).c_str());
        return 1;
    }
    PackingTimes best;
    // Starts high so that the first run is always kept.
    double bestTotal = 1e9;
    unsigned long datSize = 0;
    // Keeps the run with the smallest total. The stage times printed all come from that one run;
    // they are not each stage's own minimum.
    for (int run = 0; run < 5; ++run) {
        PackingTimes times;
        if (ErrorInfo* error = PackRoleRecording(FromUTF8(folder.Root().string()), xml, datSize, &times)) {
            std::fprintf(stderr, "packing: %s\n", TextOf(error).c_str());
            return 1;
        }
        const double total = times.compress + times.package + times.zip + times.base64;
        if (total < bestTotal) {
            bestTotal = total;
            best = times;
        }
    }
    std::printf("packing a role of 100 lines of 4 s (%.1f MB of takes, %.1f MB sent), best of 5: compress %.0f ms, "
                "package %.0f ms, zip %.0f ms, Base64 %.0f ms, total %.0f ms (goal %.0f ms): %s\n",
        100 * 4.0 * kRate * 2 / 1e6, datSize / 1e6, best.compress, best.package, best.zip, best.base64, bestTotal,
        kPackingGoalMs, bestTotal <= kPackingGoalMs ? "within" : "OVER");
    return 0;
}

} // namespace

int main()
{
    VirtualAudio audio;
    // An empty string means the virtual devices started. Anything else is the reason they did not.
    if (const std::string error = audio.Start(); !error.empty()) {
        std::fprintf(stderr, "line recording: %s\n", error.c_str());
        return 1;
    }
    // Packing runs first, and TurnAround runs even when packing failed. The process fails if
    // either one does.
    const int packing = Packing();
    return TurnAround() != 0 || packing != 0 ? 1 : 0;
}
