// The recording deck, the managers and the device layer on real audio devices: a private
// sound server with a null sink, whose monitor is the microphone. The test program starts
// its own server unless PULSE_SERVER names one.
#include "audio/deck/RecordingDeck.h"
#include "audio/device/DeviceThreadProbe.h"
#include "audio/device/InOutDeviceManager.h"
#include "audio/testing/ChildProcess.h"
#include "audio/testing/SoundMeasures.h"
#include "audio/testing/VirtualAudioEnvironment.h"
#include "audio/tests/DeviceThreadCounts.h"

#include "foundation/testing/EventWaits.h"
#include "foundation/testing/JoinedPool.h"
#include "foundation/testing/TimeMargins.h"

#include "speech/DeckSpeechPlayback.h"
#include "speech/TTS.h"
#include "speech/platform/SpeechClass.h"

#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

constexpr int kTestRate = kSpeechRate;

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new VirtualAudioEnvironment);

class TestDeviceManager final : public InOutDeviceManager {
public:
    void SendTurnOnSpeakerphoneMessage() override { }
};

void SetEvent(void* event) { static_cast<Event*>(event)->Set(); }

// The application's audio set-up: one device manager, the two managers and the deck with
// the application's formats (60 ms of 16 kHz mono for recording, 60 ms of 48 kHz stereo
// float for playback).
class DeviceTest : public ::testing::Test {
protected:
    DeviceTest()
    {
        m_deck.SetRecordingFormat(typeid(short), 16000, 960, 1);
        m_deck.SetPlaybackFormat(typeid(float), 48000, 2880, 2);
    }

    TestFolder m_folder;
    JoinedPool m_pool { "Audio test pool" };
    TestDeviceManager m_devices;
    AudioCaptureManager m_capture { m_devices };
    AudioOutputManager m_output { m_devices };
    RecordingDeck m_deck { &m_capture, &m_output, m_pool };
};

TEST_F(DeviceTest, ListsTheVirtualDevicesAndRefusesUnknownNames)
{
    EXPECT_GT(m_deck.GetMicrophones().Count(), 0u);
    EXPECT_GT(m_deck.GetSpeakers().Count(), 0u);

    m_capture.SetMicToUse(L"No such microphone");
    SafeItem<ErrorInfo> error = m_deck.StartRecording(m_folder("take.wav"));
    ASSERT_TRUE(error);
    EXPECT_EQ(std::wstring(error->Text()), L"Cannot find microphone No such microphone");
    EXPECT_FALSE(m_deck.Recording());

    ASSERT_TRUE(WriteWav(m_folder.Native("tone.wav"), std::vector<short>(kTestRate, 1000), kTestRate));
    m_output.SetSpkrToUse(L"No such speaker");
    error = m_deck.StartPlayback(m_folder("tone.wav"), nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(std::wstring(error->Text()), L"Cannot find headphone-speaker No such speaker");
    EXPECT_FALSE(m_deck.Playing());
}

// An actor's line played into the microphone after 2 s of silence and followed by 3 s:
// the take starts shortly before the voice, holds all of it, and ends soon after it.
TEST_F(DeviceTest, RecordsASpokenLineFromItsFirstSyllableToTheSilenceAfterIt)
{
    const std::vector<short> speech = Synthesise(m_folder, "To be, or not to be, that is the question");
    ASSERT_FALSE(speech.empty()) << "espeak-ng could not speak the line";
    const auto [speechStart, speechEnd] = SoundExtent(speech, kTestRate, 300);
    ASSERT_GE(speechStart, 0);

    std::vector<short> played(static_cast<std::size_t>(2 * kTestRate), 0);
    played.insert(played.end(), speech.begin(), speech.end());
    played.resize(played.size() + static_cast<std::size_t>(3 * kTestRate), 0);
    ASSERT_TRUE(WriteWav(m_folder.Native("played.wav"), played, kTestRate));

    constexpr int kTrailingSilenceMs = 1500;
    Event opening(true);
    Event trailing(true);
    m_deck.ResetCaptureAnalysisSettings();
    m_deck.SetFlagOpeningSilence(5000, SetEvent, &opening, true);
    m_deck.SetFlagTrailingSilence(kTrailingSilenceMs, SetEvent, &trailing);
    SafeItem<ErrorInfo> error = m_deck.StartRecording(m_folder("take.wav"));
    ASSERT_FALSE(error) << ToUTF8(error->Text());

    ChildProcess player({ "paplay", "--device=vsink", m_folder.Native("played.wav") });
    ASSERT_TRUE(player.Started());
    const bool heardEnd = WaitFor(trailing, 20000);
    EXPECT_EQ(player.Wait(), 0);
    error = m_deck.StopRunning(false);
    ASSERT_FALSE(error);
    ASSERT_TRUE(heardEnd) << "the silence after the line was not reported";
    EXPECT_FALSE(EventSignalled(opening));

    const std::vector<short> taken = ReadWav(m_folder.Native("take.wav"), 16000);
    const auto [takeStart, takeEnd] = SoundExtent(taken, 16000, 300);
    const double takeLength = static_cast<double>(taken.size()) / 16000;
    ASSERT_GE(takeStart, 0) << "the take holds no speech";

    std::printf("take: voice at %.3f s, line %.3f s of %.3f s, %.3f s after the line\n", takeStart, takeEnd - takeStart,
        speechEnd - speechStart, takeLength - takeEnd);
    EXPECT_LE(takeStart, 0.6) << "the take starts too long before the voice";
    EXPECT_GE(takeStart, 0.1) << "the take starts too close to the voice: the first syllable may be cut";
    EXPECT_NEAR(takeEnd - takeStart, speechEnd - speechStart, 0.05) << "the take does not hold the whole line";
    EXPECT_LE(takeLength - takeEnd, kTrailingSilenceMs / 1000.0 + 0.1) << "the take runs on too long after the line";
}

// A file played through the deck reaches the speaker whole, its last 100 ms included,
// and the playback is reported done only after that.
TEST_F(DeviceTest, PlaysAFileWholeThroughTheOutputManager)
{
    std::vector<short> line = Synthesise(m_folder, "Friends, Romans, countrymen");
    ASSERT_FALSE(line.empty()) << "espeak-ng could not speak the line";
    // A tone over the last 100 ms, so that a lost end shows.
    for (int i = 0; i < kTestRate / 10; ++i)
        line.push_back(static_cast<short>(8000 * std::sin(2 * M_PI * 440 * i / kTestRate)));
    ASSERT_TRUE(WriteWav(m_folder.Native("line.wav"), line, kTestRate));

    auto monitor = RecordSinkMonitor(kTestRate);
    ASSERT_TRUE(monitor->Started());
    ASSERT_TRUE(monitor->WaitForSamples(kTestRate / 10, 5000)) << "nothing comes from the sink's monitor";
    Event done(true);
    SafeItem<ErrorInfo> error = m_deck.StartPlayback(m_folder("line.wav"), &done);
    ASSERT_FALSE(error) << ToUTF8(error->Text());
    ASSERT_TRUE(WaitFor(done, 20000)) << "the end of the playback was not reported";
    const std::size_t atDone = monitor->SampleCount();
    // Half a second more covers what the device and the sound server still hold.
    monitor->WaitForSamples(atDone + kTestRate / 2, 5000);
    EXPECT_FALSE(m_deck.StopRunning(false));
    monitor->Stop();
    const std::vector<short> heard = monitor->Samples();

    // Aligns the two by their first sound, then searches around that for the best lag.
    const double firstInLine = SoundExtent(line, kTestRate, 300).first;
    const double firstHeard = SoundExtent(heard, kTestRate, 300).first;
    ASSERT_GE(firstHeard, 0) << "nothing was heard";
    const long rough = static_cast<long>((firstHeard - firstInLine) * kTestRate);
    long bestLag = rough;
    double best = -1;
    for (long lag = rough - kTestRate / 20; lag <= rough + kTestRate / 20; ++lag) {
        const double c = Correlation(line, heard, 0, line.size(), lag);
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    std::printf("played: correlation %.3f at lag %ld, last 100 ms %.3f\n", best, bestLag,
        Correlation(line, heard, line.size() - static_cast<std::size_t>(kTestRate / 10), kTestRate / 10, bestLag));
    EXPECT_GT(best, 0.9) << "what was heard is not the file";
    const std::size_t lastTenth = line.size() - static_cast<std::size_t>(kTestRate / 10);
    EXPECT_GT(Correlation(line, heard, lastTenth, kTestRate / 10, bestLag), 0.9) << "the end of the file was lost";
}

// A tone sweeping from `from` to `to` Hz over `count` samples at kTestRate: it matches
// what was heard at one lag only, and two sweeps over different bands do not match each
// other.
std::vector<short> Sweep(double from, double to, std::size_t count)
{
    std::vector<short> samples(count);
    const double seconds = static_cast<double>(count) / kTestRate;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kTestRate;
        samples[i] = static_cast<short>(8000 * std::sin(2 * M_PI * (from * t + (to - from) * t * t / (2 * seconds))));
    }
    return samples;
}

// The best correlation of `played` with `heard` for lags from `low` to `high`, and its lag.
std::pair<double, long> BestLag(const std::vector<short>& played, const std::vector<short>& heard, long low, long high)
{
    std::pair<double, long> best { -1, low };
    for (long lag = low; lag <= high; ++lag) {
        const double c = Correlation(played, heard, 0, played.size(), lag);
        if (c > best.first)
            best = { c, lag };
    }
    return best;
}

// Two files played as the application plays the lines of a scene, the second started
// when the first is reported done: the first is heard to its last sample, and the second
// after it.
TEST_F(DeviceTest, AFileIsHeardToItsEndBeforeTheOneStartedAtItsEnd)
{
    const std::vector<short> first = Sweep(300, 1500, kTestRate / 2);
    const std::vector<short> second = Sweep(3000, 2000, kTestRate / 2);
    ASSERT_TRUE(WriteWav(m_folder.Native("first.wav"), first, kTestRate));
    ASSERT_TRUE(WriteWav(m_folder.Native("second.wav"), second, kTestRate));

    auto monitor = RecordSinkMonitor(kTestRate);
    ASSERT_TRUE(monitor->Started());
    ASSERT_TRUE(monitor->WaitForSamples(kTestRate / 10, 5000)) << "nothing comes from the sink's monitor";
    Event firstDone(true);
    Event secondDone(true);
    SafeItem<ErrorInfo> error = m_deck.StartPlayback(m_folder("first.wav"), &firstDone);
    ASSERT_FALSE(error) << ToUTF8(error->Text());
    ASSERT_TRUE(WaitFor(firstDone, 20000)) << "the end of the first file was not reported";
    error = m_deck.StartPlayback(m_folder("second.wav"), &secondDone);
    ASSERT_FALSE(error) << ToUTF8(error->Text());
    ASSERT_TRUE(WaitFor(secondDone, 20000)) << "the end of the second file was not reported";
    monitor->WaitForSamples(monitor->SampleCount() + kTestRate / 5, 5000);
    EXPECT_FALSE(m_deck.StopRunning(false));
    monitor->Stop();
    const std::vector<short> heard = monitor->Samples();

    // The first file starts with its first sound; the second follows within half a second.
    const double firstHeard = SoundExtent(heard, kTestRate, 300).first;
    ASSERT_GE(firstHeard, 0) << "nothing was heard";
    const long rough = static_cast<long>(firstHeard * kTestRate);
    const auto [firstMatch, firstLag] = BestLag(first, heard, rough - kTestRate / 20, rough + kTestRate / 20);
    const long firstEnd = firstLag + static_cast<long>(first.size());
    const auto [secondMatch, secondLag] = BestLag(second, heard, firstEnd - kTestRate / 10, firstEnd + kTestRate / 2);
    const std::size_t lastFifty = first.size() - static_cast<std::size_t>(kTestRate / 20);
    const double tail = Correlation(first, heard, lastFifty, kTestRate / 20, firstLag);
    std::printf("two files: first %.3f, its last 50 ms %.3f, second %.3f, %.0f ms after the first's end\n", firstMatch,
        tail, secondMatch, 1000.0 * static_cast<double>(secondLag - firstEnd) / kTestRate);
    ASSERT_GT(firstMatch, 0.9) << "what was heard first is not the first file";
    ASSERT_GT(secondMatch, 0.9) << "the second file was not heard after the first";
    EXPECT_GT(tail, 0.9) << "the end of the first file was not heard";
}

// A sentence spoken with the text-to-speech service comes out of the deck's speaker.
TEST_F(DeviceTest, SpeechReachesTheSpeaker)
{
    DeckSpeechPlayback playback(m_deck);
    SpeechClass::Shared().SetPlayback(&playback);
    InitialiseSpeech();
    auto monitor = RecordSinkMonitor(kTestRate);
    ASSERT_TRUE(monitor->Started());
    ASSERT_TRUE(monitor->WaitForSamples(kTestRate / 10, 5000)) << "nothing comes from the sink's monitor";
    double speakingSeconds = 0;
    {
        TTS tts(L"English");
        const auto start = std::chrono::steady_clock::now();
        tts.Speak(L"Enter the ghost of Hamlet's father.", 100, 100);
        speakingSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const std::size_t afterSpeak = monitor->SampleCount();
    monitor->WaitForSamples(afterSpeak + kTestRate / 2, 5000);
    TerminateSpeech();
    SpeechClass::Shared().SetPlayback(nullptr);
    EXPECT_FALSE(m_deck.StopRunning(false));
    monitor->Stop();

    const auto [first, last] = SoundExtent(monitor->Samples(), kTestRate, 300);
    ASSERT_GE(first, 0) << "no speech reached the sink";
    EXPECT_GT(last - first, 1.0) << "the sentence was cut short";
    // Speak returns once the sentence has about been spoken, so that the next sound can
    // follow it: its estimate is not exact, but of the same order.
    std::printf("speech: heard for %.2f s, Speak returned after %.2f s\n", last - first, speakingSeconds);
    EXPECT_GT(speakingSeconds, 0.5 * (last - first));
    EXPECT_LT(speakingSeconds, Orvex::Testing::WithBuildMargin(2.0) * (last - first));
}

// The counter sees what a callback does: a lock and a heap operation inside a callback are
// counted, the same outside a callback are not, nor in a thread's first callback unless
// it is asked to count that too.
TEST(DeviceThreadCounterTest, CountsLocksAndHeapOperationsInsideCallbacksAfterTheFirst)
{
    struct Case {
        DeviceThreadCounter::FirstCallback first;
        long locks;
        long heapOperations;
    };
    for (const Case& c : { Case { DeviceThreadCounter::FirstCallback::Skipped, 1, 2 },
             Case { DeviceThreadCounter::FirstCallback::Counted, 2, 4 } }) {
        SCOPED_TRACE(c.first == DeviceThreadCounter::FirstCallback::Counted ? "first counted" : "first skipped");
        DeviceThreadCounter counter(c.first);
        std::mutex mutex;
        auto lockAndAllocate = [&] {
            std::lock_guard lock(mutex);
            void* volatile block = ::operator new(16);
            ::operator delete(block);
        };
        std::thread device([&] {
            lockAndAllocate();
            {
                DeviceThreadProbe::Scope first;
                lockAndAllocate();
            }
            DeviceThreadProbe::Scope second;
            lockAndAllocate();
        });
        device.join();
        EXPECT_EQ(counter.Callbacks(), 2);
        EXPECT_EQ(counter.LockAcquisitions(), c.locks);
        EXPECT_EQ(counter.HeapOperations(), c.heapOperations);
    }
}

// The capture callbacks of a take neither lock nor touch the heap: over half a second of
// them, every callback counts nothing, the first included, since the start prepares the
// chain before the device calls back.
TEST_F(DeviceTest, CaptureCallbacksNeitherLockNorAllocateOnceRunning)
{
    // About half a second of 60 ms device buffers.
    constexpr long kCallbacks = 9;
    DeviceThreadCounter counter(DeviceThreadCounter::FirstCallback::Counted);

    SafeItem<ErrorInfo> error = m_deck.StartRecording(m_folder("take.wav"));
    ASSERT_FALSE(error) << ToUTF8(error->Text());
    const bool captured = counter.WaitForCallbacks(kCallbacks, 5000);
    EXPECT_FALSE(m_deck.StopRunning(true));
    ASSERT_TRUE(captured) << "the microphone delivered " << counter.Callbacks() << " buffers";
    EXPECT_EQ(counter.LockAcquisitions(), 0) << "locks taken in capture callbacks";
    EXPECT_EQ(counter.HeapOperations(), 0) << "heap operations in capture callbacks";
}

} // namespace

// The output callbacks of a playback neither lock nor touch the heap, from the first one
// through the file's end to the silence after it: a file shorter than the half second
// of callbacks watched is played out and reported done.
TEST_F(DeviceTest, OutputCallbacksNeitherLockNorAllocateOnceRunning)
{
    std::vector<short> tone;
    for (int i = 0; i < kTestRate / 4; ++i)
        tone.push_back(static_cast<short>(8000 * std::sin(2 * M_PI * 440 * i / kTestRate)));
    ASSERT_TRUE(WriteWav(m_folder.Native("tone.wav"), tone, kTestRate));
    // About half a second of 60 ms device buffers, after the file is done.
    constexpr long kCallbacksAfterDone = 9;
    DeviceThreadCounter counter(DeviceThreadCounter::FirstCallback::Counted);

    Event done(true);
    SafeItem<ErrorInfo> error = m_deck.StartPlayback(m_folder("tone.wav"), &done);
    ASSERT_FALSE(error) << ToUTF8(error->Text());
    const bool played = WaitFor(done, 20000);
    const long atDone = counter.Callbacks();
    const bool ranOn = counter.WaitForCallbacks(atDone + kCallbacksAfterDone, 5000);
    EXPECT_FALSE(m_deck.StopRunning(false));
    ASSERT_TRUE(played) << "the end of the playback was not reported";
    ASSERT_TRUE(ranOn) << "the speaker asked for " << counter.Callbacks() - atDone << " buffers after the end";
    EXPECT_EQ(counter.LockAcquisitions(), 0) << "locks taken in output callbacks";
    EXPECT_EQ(counter.HeapOperations(), 0) << "heap operations in output callbacks";
}
