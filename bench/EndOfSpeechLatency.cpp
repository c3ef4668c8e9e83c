// End-of-speech latency on the virtual sound devices: how long after the end of a spoken
// line, beyond the configured silence, the recording deck reports that the actor has
// stopped. Each line is played into the microphone; the take holds every buffer heard
// before the one that completes the silence (its last second is trimmed when it is
// written), so the report's moment in the audio is the take's untrimmed length and one
// buffer.
#include "audio/deck/RecordingDeck.h"
#include "audio/device/InOutDeviceManager.h"
#include "audio/testing/ChildProcess.h"
#include "audio/testing/SoundMeasures.h"
#include "audio/testing/VirtualAudio.h"

#include "foundation/ThreadPool.h"
#include "foundation/testing/EventWaits.h"

#include "storage/testing/TestFolder.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

// The application's settings: 3 s of silence ends a take, whose last second is trimmed.
constexpr int kTrailingSilenceMs = 3000;
constexpr double kEndTrimSeconds = 1.0;
constexpr int kRecordingRate = 16000;
constexpr int kBufferFrames = 960;
constexpr double kBufferSeconds = static_cast<double>(kBufferFrames) / kRecordingRate;
constexpr double kGoalMs = 60;
// Above the denoised silence of the take, below the quietest syllable.
constexpr double kSoundThreshold = 150;

class BenchDeviceManager final : public InOutDeviceManager {
public:
    void SendTurnOnSpeakerphoneMessage() override { }
};

void SetEvent(void* event) { static_cast<Event*>(event)->Set(); }

} // namespace

int main()
{
    VirtualAudio audio;
    if (const std::string error = audio.Start(); !error.empty()) {
        std::fprintf(stderr, "end-of-speech latency: %s\n", error.c_str());
        return 1;
    }
    const char* const lines[] = {
        "To be, or not to be, that is the question",
        "Now is the winter of our discontent",
        "Friends, Romans, countrymen, lend me your ears",
        "Is this a dagger which I see before me",
        "All the world is a stage, and all the men and women merely players",
    };

    std::vector<double> latencies;
    {
        TestFolder folder;
        ThreadPool pool("Latency bench pool", 2);
        BenchDeviceManager devices;
        AudioCaptureManager capture(devices);
        AudioOutputManager output(devices);
        RecordingDeck deck(&capture, &output, pool);
        deck.SetRecordingFormat(typeid(short), kRecordingRate, kBufferFrames, 1);
        deck.SetPlaybackFormat(typeid(float), 48000, 2880, 2);

        for (const char* line : lines) {
            std::vector<short> played(kSpeechRate, 0);
            const std::vector<short> speech = Synthesise(folder, line);
            if (speech.empty()) {
                std::fprintf(stderr, "end-of-speech latency: espeak-ng could not speak the line\n");
                return 1;
            }
            played.insert(played.end(), speech.begin(), speech.end());
            played.resize(played.size() + static_cast<std::size_t>(kSpeechRate * (kTrailingSilenceMs / 1000 + 2)), 0);
            WriteWav(folder.Native("played.wav"), played, kSpeechRate);

            Event opening(true);
            Event trailing(true);
            deck.ResetCaptureAnalysisSettings();
            deck.SetFlagOpeningSilence(5000, SetEvent, &opening, true);
            deck.SetFlagTrailingSilence(kTrailingSilenceMs, SetEvent, &trailing);
            if (SafeItem<ErrorInfo> error = deck.StartRecording(folder("take.wav"))) {
                std::fprintf(stderr, "end-of-speech latency: %s\n", ToUTF8(error->Text()).c_str());
                return 1;
            }
            ChildProcess player({ "paplay", "--device=vsink", folder.Native("played.wav") });
            const bool reported = WaitFor(trailing, 30000);
            player.Wait();
            const SafeItem<ErrorInfo> error = deck.StopRunning(false);
            const std::vector<short> take = ReadWav(folder.Native("take.wav"), kRecordingRate);
            const double speechEnd = SoundExtent(take, kRecordingRate, kSoundThreshold).second;
            if (!reported || error || speechEnd < 0) {
                std::fprintf(stderr, "end-of-speech latency: the take of \"%s\" failed\n", line);
                return 1;
            }
            // The buffer whose end completed the silence is not recorded: the report came at
            // the end of one more buffer.
            const double reportAt
                = static_cast<double>(take.size()) / kRecordingRate + kEndTrimSeconds + kBufferSeconds;
            const double latencyMs = (reportAt - speechEnd) * 1000 - kTrailingSilenceMs;
            latencies.push_back(latencyMs);
            std::printf("  \"%s\": %.0f ms\n", line, latencyMs);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    std::printf("end-of-speech latency beyond the %d ms silence: median %.0f ms, worst %.0f ms (goal < %.0f ms)\n",
        kTrailingSilenceMs, median, latencies.back(), kGoalMs);
    return 0;
}
