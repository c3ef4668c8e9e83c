// The recording deck, the managers and the device layer on real audio devices: a private
// sound server with a null sink, whose monitor is the microphone. Each test program
// starts its own server (scripts/virtual_audio.sh) unless PULSE_SERVER names one.
#include "audio/deck/RecordingDeck.h"
#include "audio/device/InOutDeviceManager.h"
#include "audio/wav/WavFile.h"
#include "audio/wav/WavHeaders.h"

#include "foundation/ThreadPool.h"
#include "foundation/testing/EventWaits.h"
#include "foundation/testing/JoinedPool.h"

#include "speech/DeckSpeechPlayback.h"
#include "speech/TTS.h"
#include "speech/platform/SpeechClass.h"

#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

// Rate of the audio the tests make and of what they capture from the sink's monitor.
constexpr int kTestRate = 22050;
constexpr int kEnvelopeFrame = kTestRate / 100; // 10 ms

// Starts the private sound server for this program and stops it at the end.
class VirtualAudioEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (std::getenv("PULSE_SERVER"))
            return;
        char dir[] = "/tmp/cuemora-audio.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        // The server goes with this program, even when the program crashes.
        const std::string command = std::string(CUEMORA_SOURCE_DIR "/scripts/virtual_audio.sh start ") + m_dir + " "
            + std::to_string(getpid());
        FILE* out = popen(command.c_str(), "r");
        ASSERT_NE(out, nullptr);
        char line[512] = {};
        const bool read = std::fgets(line, sizeof line, out) != nullptr;
        ASSERT_EQ(pclose(out), 0) << "the virtual sound server did not start";
        ASSERT_TRUE(read);
        std::string server = line;
        server.erase(server.find_last_not_of("\r\n") + 1);
        setenv("PULSE_SERVER", server.c_str(), 1);
        // Clients keep the server's cookie there rather than in the home folder.
        setenv("PULSE_COOKIE", (m_dir + "/cookie").c_str(), 1);
    }

    void TearDown() override
    {
        if (m_dir.empty())
            return;
        const std::string command = std::string(CUEMORA_SOURCE_DIR "/scripts/virtual_audio.sh stop ") + m_dir;
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

private:
    std::string m_dir;
};

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new VirtualAudioEnvironment);

// A command run as a child process, its standard output read into samples by a thread.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> arguments, bool readOutput = false)
    {
        int pipeEnds[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (readOutput && pipe(pipeEnds) == 0) {
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        }
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pipeEnds[1] >= 0)
            close(pipeEnds[1]);
        if (pipeEnds[0] >= 0)
            m_reader = std::thread([this, fd = pipeEnds[0]] { ReadSamples(fd); });
    }

    ~ChildProcess() { Stop(); }

    bool Started() const { return m_pid > 0; }

    // Waits for the child to end by itself; its exit status, or -1.
    int Wait()
    {
        int status = 0;
        if (m_pid <= 0 || waitpid(m_pid, &status, 0) != m_pid)
            return -1;
        m_pid = -1;
        if (m_reader.joinable())
            m_reader.join();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void Stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_reader.joinable())
            m_reader.join();
    }

    std::size_t SampleCount()
    {
        std::lock_guard lock(m_lock);
        return m_samples.size();
    }

    // Waits until `count` samples have been read; false after `timeoutMs`.
    bool WaitForSamples(std::size_t count, int timeoutMs)
    {
        std::unique_lock lock(m_lock);
        return m_grown.wait_for(
            lock, std::chrono::milliseconds(timeoutMs), [&] { return m_samples.size() >= count || m_ended; });
    }

    std::vector<short> Samples()
    {
        std::lock_guard lock(m_lock);
        return m_samples;
    }

private:
    void ReadSamples(int fd)
    {
        short chunk[4096];
        for (;;) {
            const ssize_t bytes = read(fd, chunk, sizeof chunk);
            if (bytes <= 0)
                break;
            std::lock_guard lock(m_lock);
            m_samples.insert(m_samples.end(), chunk, chunk + bytes / static_cast<ssize_t>(sizeof(short)));
            m_grown.notify_all();
        }
        close(fd);
        std::lock_guard lock(m_lock);
        m_ended = true;
        m_grown.notify_all();
    }

    pid_t m_pid = -1;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_grown;
    std::vector<short> m_samples;
    bool m_ended = false;
};

// Records what reaches the null sink, at kTestRate, one channel.
std::unique_ptr<ChildProcess> RecordSinkMonitor()
{
    return std::make_unique<ChildProcess>(std::vector<std::string>{"parec", "--device=vsink.monitor", "--raw",
                                              "--format=s16le", "--channels=1", "--rate=" + std::to_string(kTestRate),
                                              "--latency-msec=20"},
        true);
}

std::vector<short> Synthesise(const TestFolder& folder, const std::string& text)
{
    const std::string path = folder.Native("spoken.wav");
    const std::string command = "espeak-ng -w '" + path + "' '" + text + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    WavFile wav(1, kTestRate);
    if (!TextOf(wav.ReadIn(folder("spoken.wav"))).empty() || wav.SampleRate() != kTestRate)
        return {};
    std::vector<short> samples(static_cast<std::size_t>(wav.Frames()));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = wav.SampleAt(i);
    return samples;
}

bool WriteWav(const std::string& path, const std::vector<short>& samples, int rate)
{
    WavFile wav(1, static_cast<unsigned int>(rate));
    wav.AppendAudio(samples.data(), static_cast<unsigned long>(samples.size() * sizeof(short)));
    return TextOf(wav.WriteOut(FromUTF8(path))).empty();
}

// Where sound is in `samples` (rate `rate`): the first and last 10 ms frames whose RMS is
// above `threshold`, in seconds; both -1 when there is none.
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
    return {first, last};
}

// The normalised correlation of `a` with `b` shifted by `lag` samples, over `count`
// samples of `a` from `from`.
double Correlation(const std::vector<short>& a, const std::vector<short>& b, std::size_t from, std::size_t count,
    long lag)
{
    double ab = 0;
    double aa = 0;
    double bb = 0;
    for (std::size_t i = from; i < from + count && i < a.size(); ++i) {
        const long j = static_cast<long>(i) + lag;
        if (j < 0 || j >= static_cast<long>(b.size()))
            continue;
        ab += static_cast<double>(a[i]) * b[static_cast<std::size_t>(j)];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[static_cast<std::size_t>(j)]) * b[static_cast<std::size_t>(j)];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

class TestDeviceManager final : public InOutDeviceManager {
public:
    void SendTurnOnSpeakerphoneMessage() override {}
};

void SetEvent(void* event)
{
    static_cast<Event*>(event)->Set();
}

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
    JoinedPool m_pool{"Audio test pool"};
    TestDeviceManager m_devices;
    AudioCaptureManager m_capture{m_devices};
    AudioOutputManager m_output{m_devices};
    RecordingDeck m_deck{&m_capture, &m_output, m_pool};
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

    ChildProcess player({"paplay", "--device=vsink", m_folder.Native("played.wav")});
    ASSERT_TRUE(player.Started());
    const bool heardEnd = WaitFor(trailing, 20000);
    EXPECT_EQ(player.Wait(), 0);
    error = m_deck.StopRunning(false);
    ASSERT_FALSE(error);
    ASSERT_TRUE(heardEnd) << "the silence after the line was not reported";
    EXPECT_FALSE(EventSignalled(opening));

    WavFile take(1, 16000);
    ASSERT_EQ(TextOf(take.ReadIn(m_folder("take.wav"))), "");
    std::vector<short> taken(static_cast<std::size_t>(take.Frames()));
    for (std::size_t i = 0; i < taken.size(); ++i)
        taken[i] = take.SampleAt(i);
    const auto [takeStart, takeEnd] = SoundExtent(taken, 16000, 300);
    const double takeLength = static_cast<double>(taken.size()) / 16000;
    ASSERT_GE(takeStart, 0) << "the take holds no speech";

    std::printf("take: voice at %.3f s, line %.3f s of %.3f s, %.3f s after the line\n", takeStart,
        takeEnd - takeStart, speechEnd - speechStart, takeLength - takeEnd);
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

    auto monitor = RecordSinkMonitor();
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

// A sentence spoken with the text-to-speech service comes out of the deck's speaker.
TEST_F(DeviceTest, SpeechReachesTheSpeaker)
{
    DeckSpeechPlayback playback(m_deck);
    SpeechClass::Shared().SetPlayback(&playback);
    InitialiseSpeech();
    auto monitor = RecordSinkMonitor();
    ASSERT_TRUE(monitor->Started());
    ASSERT_TRUE(monitor->WaitForSamples(kTestRate / 10, 5000)) << "nothing comes from the sink's monitor";
    {
        TTS tts(L"English");
        tts.Speak(L"Enter the ghost of Hamlet's father.", 100, 100);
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
}

} // namespace
