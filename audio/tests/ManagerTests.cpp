// The capture and output managers, the file sink and source, the deck's formats and the
// device layer's start and stop sequences, over fake devices.
#include "audio/deck/RecordingDeck.h"
#include "audio/device/AudioManagerImp.h"
#include "audio/device/DeferredEventSetter.h"
#include "audio/device/InOutDeviceManager.h"
#include "audio/device/platform/PortAudioWrapper.h"
#include "audio/managers/AudioMessages.h"
#include "audio/wav/WavFile.h"
#include "audio/wav/WavHeaders.h"

#include "foundation/ThreadPool.h"
#include "foundation/testing/EventWaits.h"
#include "foundation/testing/JoinedPool.h"

#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

// Records what the managers ask of the devices; nothing plays.
class FakeImp final : public AudioManagerImpInterface {
public:
    struct Start {
        std::wstring micName;
        int micChannels;
        std::wstring spkName;
        int spkChannels;
    };

    void SetCaptureInterface(AudioCaptureManagerInterface* capture) override { m_capture = capture; }
    void SetOutputInterface(AudioOutputManagerInterface* output) override { m_output = output; }
    AudioCaptureManagerInterface* CaptureInterface() const override { return m_capture; }
    AudioOutputManagerInterface* OutputInterface() const override { return m_output; }
    String DefaultDeviceName() const override { return L"DEVICE_DEFAULT"; }
    String SpeakerphoneName() const override { return L"SPEAKERPHONE"; }
    bool InputDeviceStarted() override { return false; }
    bool OutputDeviceStarted() override { return false; }
    bool PreemptiveMicrophonePermissionGranted(bool& flag) override
    {
        flag = false;
        return true;
    }
    VArray<String> GetDevices(bool) override { return {}; }
    void HardwareSetPreferredInputSamplingParameters(std::type_index, double rate, double ms, int channels) override
    {
        preferredInput = { rate, ms, static_cast<double>(channels) };
    }
    void HardwareSetPreferredOutputSamplingParameters(std::type_index, double, double, int) override { }
    void StartAudioHardware(
        Event* done, SafeItem<ErrorInfo>&, String mic, int micChannels, String spk, int spkChannels) override
    {
        starts.push_back({ mic.c_str(), micChannels, spk.c_str(), spkChannels });
        done->Set();
    }
    void StopAudioHardware(Event* done, SafeItem<ErrorInfo>&, bool, bool output) override
    {
        // A real speaker goes on calling back until its stream has stopped.
        if (output && callbackWhileStopping && m_output) {
            std::vector<float> buffer(2048);
            int offset = 0;
            m_output->WriteOutgoingData(
                reinterpret_cast<unsigned char*>(buffer.data()), nullptr, typeid(float), 1024, 2, offset, 0);
        }
        done->Set();
    }

    std::vector<Start> starts;
    // Whether a stop of the speaker runs one more output callback before it returns.
    bool callbackWhileStopping = false;
    std::vector<double> preferredInput;

private:
    AudioCaptureManagerInterface* m_capture = nullptr;
    AudioOutputManagerInterface* m_output = nullptr;
};

// The imp the fake device manager made last (its members do not exist yet while the
// base class makes the first).
FakeImp* s_lastFakeImp = nullptr;

class FakeDeviceManager final : public InOutDeviceManager {
public:
    FakeDeviceManager()
        : InOutDeviceManager([] {
            auto imp = std::make_unique<FakeImp>();
            s_lastFakeImp = imp.get();
            return imp;
        })
    {
    }

    void SendTurnOnSpeakerphoneMessage() override { }
    FakeImp& Imp() { return *s_lastFakeImp; }
};

std::vector<unsigned char> WavImage(const std::vector<short>& samples, unsigned int rate, unsigned short channels)
{
    WAVEHeader header;
    header.channels = channels;
    header.sampleRate = rate;
    header.dataLength = static_cast<std::uint32_t>(samples.size() * sizeof(short));
    unsigned char bytes[WAVEHeader::kBytes];
    header.Write(bytes);
    std::vector<unsigned char> image(bytes, bytes + WAVEHeader::kBytes);
    image.resize(image.size() + header.dataLength);
    std::memcpy(image.data() + WAVEHeader::kBytes, samples.data(), header.dataLength);
    return image;
}

// The playback chain of the deck (source → output manager) driven by hand as the output
// device would drive it, at the application's playback format, with the device asking
// for 1024 frames at a time.
class PlaybackChainTest : public testing::Test {
protected:
    static constexpr int kDeviceFrames = 1024;

    PlaybackChainTest()
    {
        m_source.LinkToFollowing(&m_output);
        m_output.SetEnforcedOutputParameters(TwoChannelsInterleaved, typeid(float), 48000, 60);
        m_output.SetStartCallback([this](std::type_index type, double rate, int, int, AudioBuffersFormat fmt,
                                      double durationMs) { m_source.Initialise(type, fmt, rate, durationMs); });
        m_output.SetFileSourceEvents(&m_fileEnded, &m_done);
    }

    ~PlaybackChainTest() override { m_output.StopLinkedProcessing(); }

    // Plays the device until the playback is done (or `maxCalls` callbacks); returns the
    // left channel of everything played.
    std::vector<float> Play(int maxCalls = 200)
    {
        std::vector<float> left = FeedDevice(maxCalls, 0);
        // As the deck does when the playback ends: the source's task stops too.
        m_output.StopLinkedProcessing();
        return left;
    }

    // Calls the output back as the device would until the end of the file has gone to it
    // (or `maxCalls` callbacks), the device playing each buffer `latencyMs` after it was
    // filled; returns the left channel of everything given to the device.
    std::vector<float> FeedDevice(int maxCalls, double latencyMs)
    {
        m_output.DeviceStarting(typeid(float), 48000, kDeviceFrames, 2, TwoChannelsInterleaved);
        std::vector<float> left;
        std::vector<float> buffer(kDeviceFrames * 2);
        int offset = 0;
        for (int call = 0; call < maxCalls && !m_output.PlaybackDoneReported(); ++call) {
            std::fill(buffer.begin(), buffer.end(), 99.0f);
            const int frames = m_output.WriteOutgoingData(reinterpret_cast<unsigned char*>(buffer.data()), nullptr,
                typeid(float), kDeviceFrames, 2, offset, latencyMs);
            framesDelivered += frames;
            // The source works on a pool task; the test waits for it rather than play
            // silence it would not play on a real device either.
            if (frames < kDeviceFrames && !m_output.PlaybackDoneReported() && !EventSignalled(m_fileEnded))
                WaitFor(m_fileEnded, 2000);
            for (int i = 0; i < kDeviceFrames; ++i) {
                left.push_back(buffer[static_cast<std::size_t>(2 * i)]);
                EXPECT_EQ(buffer[static_cast<std::size_t>(2 * i)], buffer[static_cast<std::size_t>(2 * i + 1)]);
            }
        }
        return left;
    }

    JoinedPool m_pool { "Playback test pool" };
    FakeDeviceManager m_devices;
    AudioOutputManager m_output { m_devices };
    AudioPullFileSource m_source { m_pool };
    FlagEvent m_fileEnded;
    Event m_done { true };
    long framesDelivered = 0;
};

// A file at the output's rate comes out sample for sample, both channels, at the volume
// set; its length is not a whole number of buffers, and the end is reported only once
// the last sample has been delivered.
TEST_F(PlaybackChainTest, PlaysEveryFrameOnceAtTheVolumeAndThenReportsTheEnd)
{
    struct Case {
        int volume;
        double gain;
    };
    for (const Case& c : { Case { 100, 1.0 }, Case { 50, 0.5 } }) {
        SCOPED_TRACE(c.volume);
        std::vector<short> samples(2880 * 3 + 1000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short>((static_cast<int>(i) * 37) % 20000 - 10000);
        ASSERT_EQ(TextOf(m_source.SetSourceImage(WavImage(samples, 48000, 1), &m_fileEnded)), "");
        m_done.Reset();
        framesDelivered = 0;
        m_output.SetOutputVolume(c.volume);

        const std::vector<float> played = Play();
        ASSERT_TRUE(EventSignalled(m_done));
        EXPECT_EQ(m_source.FramesConverted(), samples.size());
        ASSERT_GE(played.size(), samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_NEAR(played[i], samples[i] / 32768.0 * c.gain, 1e-6) << "frame " << i;
        // The converter completes its last buffer with silence, and nothing plays after it.
        for (std::size_t i = samples.size(); i < played.size(); ++i)
            ASSERT_EQ(played[i], 0.0f) << "frame " << i;
        EXPECT_LT(played.size() - samples.size(), static_cast<std::size_t>(2880 + kDeviceFrames));
    }
}

// A file at another rate is resampled to the output's, and its last frames are played
// too (the resampler holds them back until it is drained).
TEST_F(PlaybackChainTest, ResampledFileKeepsItsLastFrames)
{
    std::vector<short> samples(22050 / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(12000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 22050));
    ASSERT_EQ(TextOf(m_source.SetSourceImage(WavImage(samples, 22050, 1), &m_fileEnded)), "");

    const std::vector<float> played = Play();
    ASSERT_TRUE(EventSignalled(m_done));
    // The tone, 0.5 s, runs to its end at 48 kHz: the last 10 ms before the end still
    // carry it.
    const std::size_t end = static_cast<std::size_t>(0.5 * 48000);
    double energy = 0;
    for (std::size_t i = end - 480; i < end; ++i)
        energy += played[i] * played[i];
    EXPECT_GT(std::sqrt(energy / 480), 0.2) << "the end of the file was not played";
}

// The end of the file is reported once the device has had the time to play it, not when
// it has merely been given to the device (a stop then would cut it); a stop before that
// reports it at once.
TEST_F(PlaybackChainTest, ReportsTheEndOnceTheDeviceHasPlayedItOrAtAStop)
{
    std::vector<short> samples(2880 * 2 + 500, 1000);
    ASSERT_EQ(TextOf(m_source.SetSourceImage(WavImage(samples, 48000, 1), &m_fileEnded)), "");
    // A device that holds a minute of audio: its end is not played while the test runs.
    (void)FeedDevice(200, 60 * 1000);
    ASSERT_TRUE(m_output.PlaybackDoneReported()) << "the end of the file did not reach the device";
    EXPECT_FALSE(EventSignalled(m_done)) << "the end was reported while the device still held it";
    m_output.StopLinkedProcessing();
    EXPECT_TRUE(EventSignalled(m_done)) << "the stop did not report the end";
}

// A request with a delay is carried out once the delay has passed, or at once by a flush.
TEST(DeferredEventSetterTest, SetsAnEventAfterItsDelayOrAtOnceWhenFlushed)
{
    DeferredEventSetter setter;
    Event soon(true);
    setter.SetAfter(&soon, 1);
    EXPECT_TRUE(WaitFor(soon));
    Event later(true);
    setter.SetAfter(&later, 60 * 1000);
    EXPECT_FALSE(EventSignalled(later));
    setter.Flush();
    EXPECT_TRUE(EventSignalled(later));
}

// Nothing loaded or nothing converted yet: the device gets silence and the playback is
// not reported done while the file has not ended.
TEST_F(PlaybackChainTest, PlaysSilenceAndReportsNothingBeforeTheSourceHasData)
{
    std::vector<float> buffer(kDeviceFrames * 2, 99.0f);
    int offset = 0;
    EXPECT_EQ(m_output.WriteOutgoingData(
                  reinterpret_cast<unsigned char*>(buffer.data()), nullptr, typeid(float), kDeviceFrames, 2, offset, 0),
        0);
    for (float sample : buffer)
        ASSERT_EQ(sample, 0.0f);
    EXPECT_FALSE(EventSignalled(m_done));
}

// The speaker stops before the source's task: the callbacks it makes until its stream has
// stopped still find the task running, and once the stop returns no task is left running
// on the stopped chain.
TEST_F(PlaybackChainTest, StopsTheSpeakerBeforeTheSourcesTask)
{
    std::vector<short> samples(48000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<short>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 48000));
    ASSERT_EQ(TextOf(m_source.SetSourceImage(WavImage(samples, 48000, 1), &m_fileEnded)), "");
    ASSERT_FALSE(m_output.StartAudioOutputHardware(nullptr));
    EXPECT_TRUE(m_source.Running()) << "the source's task was not started before the speaker";

    m_output.DeviceStarting(typeid(float), 48000, kDeviceFrames, 2, TwoChannelsInterleaved);
    std::vector<float> buffer(kDeviceFrames * 2);
    int offset = 0;
    (void)m_output.WriteOutgoingData(
        reinterpret_cast<unsigned char*>(buffer.data()), nullptr, typeid(float), kDeviceFrames, 2, offset, 0);

    m_devices.Imp().callbackWhileStopping = true;
    EXPECT_FALSE(m_output.StopAudioOutputHardware(nullptr));
    EXPECT_FALSE(m_source.Running()) << "a callback during the stop left the source's task running";
    EXPECT_EQ(m_source.PendingCount(), 0);
}

TEST(FileSourceTest, RefusesImagesItCannotPlayAndPlaysOnlyTheSamplesPresent)
{
    struct Case {
        const char* name;
        unsigned short channels;
        unsigned short bits;
        unsigned int rate;
        std::uint32_t claimedBytes;
        bool accepted;
        unsigned long frames;
    };
    const Case cases[] = {
        { "mono 16-bit", 1, 16, 16000, 200, true, 100 },
        { "stereo 16-bit", 2, 16, 16000, 200, true, 50 },
        { "data length beyond the file", 1, 16, 16000, 4000000, true, 100 },
        { "no channels", 0, 16, 16000, 200, false, 0 },
        { "eight channels", 8, 16, 16000, 200, false, 0 },
        { "8-bit samples", 1, 8, 16000, 200, false, 0 },
        { "zero rate", 1, 16, 0, 200, false, 0 },
    };
    JoinedPool pool("Source test pool");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WAVEHeader header;
        header.channels = c.channels;
        header.bitsPerSample = c.bits;
        header.sampleRate = c.rate;
        header.dataLength = c.claimedBytes;
        unsigned char bytes[WAVEHeader::kBytes];
        header.Write(bytes);
        std::vector<unsigned char> image(bytes, bytes + WAVEHeader::kBytes);
        image.resize(image.size() + 200, 0);

        AudioPullFileSource source(pool);
        Event ended(true);
        const std::string error = TextOf(source.SetSourceImage(image, &ended));
        EXPECT_EQ(error.empty(), c.accepted) << error;
        EXPECT_EQ(source.TotalFrames(), c.frames);
    }
    AudioPullFileSource source(pool);
    Event ended(true);
    EXPECT_NE(TextOf(source.SetSourceImage(std::vector<unsigned char>(43, 0), &ended)), "");
}

// The managers hand the device layer the microphone and speaker chosen, and the deck's
// recording format turns one channel into one channel.
TEST(ManagerTest, PassesTheChosenDevicesAndFormatsToTheDeviceLayer)
{
    JoinedPool pool("Manager test pool");
    FakeDeviceManager devices;
    AudioCaptureManager capture(devices);
    AudioOutputManager output(devices);
    RecordingDeck deck(&capture, &output, pool);

    struct Case {
        int channels;
        int expected;
    };
    for (const Case& c : { Case { 1, 1 }, Case { 2, 2 } }) {
        deck.SetRecordingFormat(typeid(short), 16000, 960, c.channels);
        EXPECT_EQ(capture.GetChannelCount(), c.expected);
        EXPECT_EQ(capture.Enforced().frames, 960);
        EXPECT_EQ(devices.Imp().preferredInput, (std::vector<double> { 16000, 60, static_cast<double>(c.expected) }));
    }

    capture.SetMicToUse(L"Desk microphone");
    output.SetSpkrToUse(L"Headphones");
    AudioBundle playback;
    playback.AddOutputIface(&output);
    EXPECT_FALSE(playback.StartAudio());
    AudioBundle both;
    both.AddCaptureIface(&capture);
    both.AddOutputIface(&output);
    EXPECT_FALSE(both.StartAudio());
    AudioBundle recording;
    recording.AddCaptureIface(&capture);
    EXPECT_FALSE(recording.StartAudio());

    ASSERT_EQ(devices.Imp().starts.size(), 3u);
    const auto& starts = devices.Imp().starts;
    EXPECT_EQ(starts[0].micName, L"");
    EXPECT_EQ(starts[0].micChannels, 0);
    EXPECT_EQ(starts[0].spkName, L"Headphones");
    EXPECT_EQ(starts[0].spkChannels, 2);
    EXPECT_EQ(starts[1].micName, L"Desk microphone");
    EXPECT_EQ(starts[1].micChannels, 2);
    EXPECT_EQ(starts[2].micName, L"Desk microphone");
    EXPECT_EQ(starts[2].spkChannels, 0);
}

// The capture manager converts the device's 48 kHz stereo float to the enforced 16 kHz
// mono 16-bit buffers and the sink collects them, the buffers it had not taken up when
// the chain stopped included; without an analyser in the chain the take gets no fade-in,
// and the end-trim length is removed when it is written.
TEST(ManagerTest, CaptureChainRecordsConvertedBuffersAndTrimsTheEnd)
{
    JoinedPool pool("Capture test pool");
    FakeDeviceManager devices;
    AudioCaptureManager capture(devices);
    AudioPushFileSink sink(pool);
    capture.LinkToFollowing(&sink);
    sink.SetEndTrim(500);
    capture.SetEnforcedCaptureParameters(OneChannel, typeid(short), 16000, 60);
    capture.SetStartCallback([&](std::type_index type, double rate, int, int channels, AudioBuffersFormat, double) {
        sink.Initialise(type, rate, channels);
    });
    capture.DeviceStarting(typeid(float), 48000, 2880, 2, TwoChannelsInterleaved);

    // 900 ms of a constant level, 1/4 of full scale: as much as the capture ring holds,
    // so that nothing is dropped however late the sink's task runs.
    std::vector<float> device(2880 * 2, 0.25f);
    int offset = 0;
    for (int i = 0; i < 15; ++i)
        capture.AcceptIncomingData(
            reinterpret_cast<const unsigned char*>(device.data()), nullptr, typeid(float), 2880, 2, offset);
    capture.StopLinkedProcessing();
    ASSERT_NE(sink.Take(), nullptr);
    const std::uint64_t recorded = sink.Take()->Frames();
    // The resampler holds back up to 40 ms: at least 14 whole buffers have come out.
    EXPECT_GE(recorded, 960u * 14);

    TestFolder folder;
    ASSERT_EQ(TextOf(sink.WriteFile(folder("take.wav"), false)), "");
    WavFile take(1, 16000);
    ASSERT_EQ(TextOf(take.ReadIn(folder("take.wav"))), "");
    EXPECT_EQ(take.Frames(), recorded - 8000);
    // Past the resampler's start-up, the level is there from the first samples on.
    EXPECT_NEAR(take.SampleAt(2000), 0.25 * 32767, 40);
}

// A fake wrapper whose devices start when the test says so.
class FakeWrapper final : public PortAudioWrapperInterface {
public:
    void RegisterCaptureCallback(CaptureCallback callback, void* user) override
    {
        captureCallback = callback;
        captureUser = user;
    }
    void RegisterOutputCallback(OutputCallback, void*) override { }
    void RegisterPrepareCallback(PrepareCallback callback, void* user) override
    {
        prepareCallback = callback;
        prepareUser = user;
    }
    VArray<String> GetMicrophones() override { return {}; }
    VArray<String> GetSpeakers() override { return {}; }
    void HardwareSetPreferredInputSamplingParameters(std::type_index, double, double, int) override { }
    void HardwareGetChosenInputSamplingParameters(
        AudioBuffersFormat& fmt, double& rate, unsigned& frames, int& channels, std::type_index) override
    {
        fmt = OneChannel;
        rate = 16000;
        frames = 960;
        channels = 1;
    }
    void HardwareSetPreferredOutputSamplingParameters(std::type_index, double, double, int) override { }
    void HardwareGetChosenOutputSamplingParameters(
        AudioBuffersFormat&, double&, unsigned&, int&, std::type_index) override
    {
    }
    SafeItem<ErrorInfo> InitAudioInputDevice(String) override { return {}; }
    SafeItem<ErrorInfo> InitAudioOutputDevice(String name) override
    {
        return outputFails ? SafeItem<ErrorInfo>(new ErrorInfo(String(L"Cannot find headphone-speaker ") + name))
                           : SafeItem<ErrorInfo>();
    }
    void StartAudioInputHardware(std::shared_ptr<Event> done, SafeItem<ErrorInfo>&, bool start) override
    {
        (start ? inputStarts : inputStops)++;
        if (start && prepareCallback)
            prepareCallback(prepareUser, true);
        if (!start || inputConfirms)
            done->Set();
    }
    void StartAudioOutputHardware(std::shared_ptr<Event> done, SafeItem<ErrorInfo>&, bool start) override
    {
        if (start && prepareCallback)
            prepareCallback(prepareUser, false);
        done->Set();
    }

    CaptureCallback captureCallback = nullptr;
    void* captureUser = nullptr;
    PrepareCallback prepareCallback = nullptr;
    void* prepareUser = nullptr;
    bool outputFails = false;
    bool inputConfirms = true;
    int inputStarts = 0;
    int inputStops = 0;
};

class RecordingCapture final : public AudioCaptureManagerInterface {
public:
    int GetChannelCount() override { return 1; }
    String GetMicToUse() override { return {}; }
    void DeviceStarting(std::type_index, double rate, int frames, int channels, AudioBuffersFormat) override
    {
        calls.push_back("starting " + std::to_string(static_cast<int>(rate)) + " " + std::to_string(frames) + " "
            + std::to_string(channels));
    }
    bool AcceptIncomingData(const unsigned char*, const unsigned char*, std::type_index, int frames, int, int&) override
    {
        calls.push_back("data " + std::to_string(frames));
        return true;
    }
    std::vector<std::string> calls;
};

// The format reaches the manager from the start itself, on the control thread, before
// the device's first callback: the callbacks have nothing to prepare.
TEST(AudioManagerImpTest, ReportsTheFormatBeforeTheFirstCallbackOfEachStart)
{
    FakeWrapper wrapper;
    RecordingCapture capture;
    AudioManagerImp imp(wrapper);
    imp.SetCaptureInterface(&capture);
    Event done(true);
    SafeItem<ErrorInfo> error;
    imp.StartAudioHardware(&done, error, L"", 1, L"", 0);
    ASSERT_FALSE(error);
    EXPECT_TRUE(EventSignalled(done));
    EXPECT_TRUE(imp.InputDeviceStarted());
    EXPECT_EQ(capture.calls, (std::vector<std::string> { "starting 16000 960 1" }));

    std::vector<float> buffer(960);
    wrapper.captureCallback(wrapper.captureUser, buffer.data(), 960);
    wrapper.captureCallback(wrapper.captureUser, buffer.data(), 480);
    EXPECT_EQ(capture.calls, (std::vector<std::string> { "starting 16000 960 1", "data 960", "data 480" }));
    EXPECT_EQ(imp.CaptureCallbacksRunning(), 0);

    imp.StopAudioHardware(&done, error, true, false);
    EXPECT_FALSE(imp.InputDeviceStarted());
    EXPECT_EQ(wrapper.inputStops, 1);
    // A stop of a device that does not run stops nothing.
    imp.StopAudioHardware(&done, error, true, true);
    EXPECT_EQ(wrapper.inputStops, 1);

    // The next start reports the format again, before its data.
    capture.calls.clear();
    imp.StartAudioHardware(&done, error, L"", 1, L"", 0);
    ASSERT_FALSE(error);
    wrapper.captureCallback(wrapper.captureUser, buffer.data(), 320);
    EXPECT_EQ(capture.calls, (std::vector<std::string> { "starting 16000 960 1", "data 320" }));
    imp.StopAudioHardware(&done, error, true, false);
}

TEST(AudioManagerImpTest, AFailedSpeakerStopsTheMicrophoneStartedWithIt)
{
    FakeWrapper wrapper;
    wrapper.outputFails = true;
    AudioManagerImp imp(wrapper);
    Event done(true);
    SafeItem<ErrorInfo> error;
    imp.StartAudioHardware(&done, error, L"", 1, L"Headphones", 2);
    ASSERT_TRUE(error);
    EXPECT_EQ(std::wstring(error->Text()), L"Cannot find headphone-speaker Headphones");
    EXPECT_EQ(wrapper.inputStarts, 1);
    EXPECT_EQ(wrapper.inputStops, 1);
    EXPECT_FALSE(imp.InputDeviceStarted());
    EXPECT_FALSE(imp.OutputDeviceStarted());
    EXPECT_TRUE(EventSignalled(done));
}

// A device that never delivers a callback releases the caller after the time-out.
TEST(AudioManagerImpTest, AStartNeverConfirmedReleasesTheCallerAfterTheTimeOut)
{
    FakeWrapper wrapper;
    wrapper.inputConfirms = false;
    AudioManagerImp imp(wrapper);
    Event done(true);
    SafeItem<ErrorInfo> error;
    imp.StartAudioHardware(&done, error, L"", 1, L"", 0);
    EXPECT_FALSE(error);
    EXPECT_TRUE(EventSignalled(done));
    EXPECT_TRUE(imp.InputDeviceStarted());
}

// A device that refuses the preferred rate is tried at the common rates, highest first;
// 48000 only when it is the preferred one.
TEST(PortAudioWrapperTest, TriesThePreferredRateThenTheCommonRatesHighestFirst)
{
    struct Case {
        double preferred;
        std::vector<double> expected;
    };
    const Case cases[] = {
        { 16000, { 16000, 44100, 32000, 24000, 22050, 11025, 8000 } },
        { 48000, { 48000, 44100, 32000, 24000, 22050, 16000, 11025, 8000 } },
        { 44100, { 44100, 32000, 24000, 22050, 16000, 11025, 8000 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preferred);
        std::vector<double> rates;
        for (double rate : PortAudioWrapper::CandidateRates(c.preferred))
            rates.push_back(rate);
        EXPECT_EQ(rates, c.expected);
    }
}

// A speakerphone request is answered at once (its poster waits for it without a
// time-out); no message is consumed.
TEST(AudioMessagesTest, AnswersTheSpeakerphoneRequestAndConsumesNothing)
{
    Event done(true);
    EXPECT_FALSE(HandleAudioMessage(SpeakerPhoneInitMessage(&done)));
    EXPECT_TRUE(EventSignalled(done));
    EXPECT_FALSE(HandleAudioMessage(QuitAppMessage()));
}

} // namespace
