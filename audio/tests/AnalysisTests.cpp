#include "audio/analysis/CaptureAnalyser.h"
#include "audio/analysis/VoiceActivityDetector.h"
#include "audio/chain/ExternalPushLink.h"
#include "audio/chain/InternalPushLink.h"
#include "audio/convert/AudioPreprocessingManager.h"
#include "audio/convert/AudioStreamConverter.h"
#include "audio/testing/SoundMeasures.h"
#include "audio/wav/WavFile.h"

#include "foundation/SafeItem.h"
#include "foundation/ThreadPool.h"
#include "foundation/VArray.h"

#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

// The application's capture format: 60 ms of 16-bit mono sound at 16 kHz per buffer.
constexpr int kRate = 16000;
constexpr int kBufferSamples = 960;
constexpr unsigned long kBufferBytes = kBufferSamples * sizeof(short);
constexpr std::uint32_t kBufferMs = 60;
constexpr int kFrameSamples = 320;
constexpr int kHeadSlots = 32;
// Half a second of 60 ms buffers: the calibration and the opening audio kept.
constexpr int kHalfSecondBuffers = 8;
// Background noise of the synthetic room, RMS in sample units, and a level that no frame
// of it reaches: a frame above it is sound.
constexpr double kQuietFrameRms = 135;

using Buffer = std::vector<short>;

// A spoken line from the speech synthesiser, at 16 kHz; empty when it could not be made.
std::vector<short> SynthesiseLine(const std::string& text)
{
    TestFolder folder;
    const std::string path = folder.Native("line.wav");
    const std::string command = "espeak-ng -w '" + path + "' '" + text + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    WavFile wav(1, 22050);
    if (!TextOf(wav.ReadIn(folder("line.wav"))).empty() || wav.Channels() != 1)
        return {};
    std::vector<short> input(static_cast<std::size_t>(wav.Frames()));
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = wav.SampleAt(i);

    AudioStreamConverter converter;
    if (!TextOf(converter.InitSampling(typeid(short), typeid(short), OneChannel, wav.SampleRate(), input.size(),
                    OneChannel, kRate, static_cast<double>(kBufferMs)))
             .empty())
        return {};
    NonSortableVArray<SafeBuffer> staging;
    AudioStreamConverterOutput out;
    out.staging = &staging;
    converter.DoSampleConversion(static_cast<unsigned long>(input.size()), input.data(), nullptr, out);
    const unsigned long lastFrames = converter.Flush(out);
    std::vector<short> speech;
    for (unsigned long i = 0; i < staging.Count(); ++i) {
        const unsigned long frames = i + 1 == staging.Count() ? lastFrames : staging[i].Size() / sizeof(short);
        const auto* samples = reinterpret_cast<const short*>(staging[i].Data());
        speech.insert(speech.end(), samples, samples + frames);
    }
    return speech;
}

const std::vector<short>& SpokenLine()
{
    static const std::vector<short> s_line
        = SynthesiseLine("Now is the winter of our discontent, made glorious summer by this sun of York");
    return s_line;
}

// A take as the microphone would hear it: segments of room noise and of the spoken line,
// with the room's noise under everything, cut into buffers.
struct Segment {
    enum Kind { Quiet, Speech } kind;
    std::uint32_t ms;
};

std::vector<Buffer> MakeTake(std::initializer_list<Segment> segments)
{
    std::vector<short> samples;
    for (const Segment& segment : segments) {
        if (segment.kind == Segment::Speech)
            samples.insert(samples.end(), SpokenLine().begin(), SpokenLine().end());
        else
            samples.insert(samples.end(), static_cast<std::size_t>(segment.ms) * kRate / 1000, 0);
    }
    samples.resize((samples.size() + kBufferSamples - 1) / kBufferSamples * kBufferSamples, 0);
    Noise noise;
    for (short& sample : samples)
        sample = static_cast<short>(std::clamp(sample + noise.Next(), -32768, 32767));
    std::vector<Buffer> buffers;
    for (std::size_t i = 0; i < samples.size(); i += kBufferSamples)
        buffers.emplace_back(
            samples.begin() + static_cast<long>(i), samples.begin() + static_cast<long>(i) + kBufferSamples);
    return buffers;
}

// Whether any 20 ms frame of the buffer is louder than the room's noise can be.
bool HasSound(const Buffer& buffer)
{
    for (int f = 0; f < kBufferSamples / kFrameSamples; ++f) {
        double sum = 0;
        for (int i = 0; i < kFrameSamples; ++i)
            sum += static_cast<double>(buffer[f * kFrameSamples + i]) * buffer[f * kFrameSamples + i];
        if (std::sqrt(sum / kFrameSamples) > kQuietFrameRms)
            return true;
    }
    return false;
}

long FirstWithSound(const std::vector<Buffer>& take, long from = 0)
{
    for (long i = from; i < static_cast<long>(take.size()); ++i) {
        if (HasSound(take[static_cast<std::size_t>(i)]))
            return i;
    }
    return -1;
}

long LastWithSound(const std::vector<Buffer>& take)
{
    for (long i = static_cast<long>(take.size()) - 1; i >= 0; --i) {
        if (HasSound(take[static_cast<std::size_t>(i)]))
            return i;
    }
    return -1;
}

// Buffers for the scripted detector: three frames, each of alternating samples of the
// given amplitude (so its RMS is that amplitude); a frame the detector is to call voice
// starts negative.
struct FrameSpec {
    bool voice;
    short amplitude;
};

Buffer ScriptedBuffer(std::array<FrameSpec, 3> frames)
{
    Buffer buffer(kBufferSamples);
    for (int f = 0; f < 3; ++f) {
        for (int i = 0; i < kFrameSamples; ++i) {
            const bool negative = (i % 2 == 0) == frames[static_cast<std::size_t>(f)].voice;
            const short amplitude = frames[static_cast<std::size_t>(f)].amplitude;
            buffer[static_cast<std::size_t>(f * kFrameSamples + i)]
                = static_cast<short>(negative ? -amplitude : amplitude);
        }
    }
    return buffer;
}

Buffer Uniform(bool voice, short amplitude)
{
    return ScriptedBuffer({ FrameSpec { voice, amplitude }, FrameSpec { voice, amplitude }, { voice, amplitude } });
}

// Calls a frame voice when its first sample is negative, and records the first sample of
// every frame it was shown.
class ScriptedDetector final : public VoiceActivityDetectorImpInterface {
public:
    explicit ScriptedDetector(std::vector<short>* seen)
        : m_seen(seen)
    {
    }

    bool Reset(int mode) override { return mode == VoiceActivityDetector::kMode; }
    bool IsVoice(int rate, const short* frame, int samples) override
    {
        EXPECT_EQ(rate, kRate);
        EXPECT_EQ(samples, kFrameSamples);
        if (m_seen)
            m_seen->push_back(frame[0]);
        return frame[0] < 0;
    }

private:
    std::vector<short>* m_seen;
};

// Leaves the sound as it is, so that a test can tell which input buffer came out where.
class NoDenoising final : public AudioPreprocessingManager {
public:
    void PreprocessAudio(short*, short*) override { }
};

// Marks every frame it is given by adding 1 to each of its samples.
class MarkingDenoiser final : public AudioPreprocessingManager {
public:
    void PreprocessAudio(short* first, short* second) override
    {
        EXPECT_EQ(second, nullptr);
        for (int i = 0; i < kFrameSamples; ++i)
            ++first[i];
    }
};

// The capture manager's place in the chain: the test writes each buffer as the device
// callback would.
class TestHead final : public ExternalPushLink {
public:
    TestHead() { GetOwnLinkBuffers().SetProperties(kHeadSlots, kBufferBytes); }

    bool Push(const Buffer& buffer)
    {
        unsigned char** slot = BeginWrite();
        if (!slot)
            return false;
        std::memcpy(*slot, buffer.data(), kBufferBytes);
        EndWrite();
        return true;
    }

    void Process() override { }
};

// The file sink's place: takes exactly one buffer per push, as a sink does, so a push
// missing for a buffer handed on leaves that buffer behind.
class TestSink final : public InternalPushLink {
public:
    explicit TestSink(ThreadPool& pool)
        : InternalPushLink(pool)
    {
        SetSynchronous();
    }

    void Process() override
    {
        RotatingFixedBuffers* prev = GetPrevLinkBuffers();
        unsigned char** slot = prev ? prev->BeginRead() : nullptr;
        if (!slot)
            return;
        Buffer buffer(kBufferSamples);
        std::memcpy(buffer.data(), *slot, kBufferBytes);
        prev->EndRead();
        received.push_back(std::move(buffer));
    }

    std::vector<Buffer> received;
};

// One capture chain (head → analyser → sink) on a clock that moves 60 ms per buffer, as a
// device delivers them; records at which buffer each callback came.
class Rig {
public:
    Rig(std::unique_ptr<VoiceActivityDetectorImpInterface> detector,
        std::unique_ptr<AudioPreprocessingManager> preprocessor, std::uint32_t clockStart = 1000)
        : m_now(clockStart)
        , analyser(m_pool, std::move(detector), std::move(preprocessor), [this] { return m_now; })
        , sink(m_pool)
    {
        head.LinkToFollowing(&analyser);
        analyser.LinkToFollowing(&sink);
    }

    ~Rig() { head.StopLinkedProcessing(); }

    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Arms the analyser as the application does before a take, then starts capture.
    void Start(int openingMs, bool keepOpening, int trailingMs)
    {
        analyser.ResetCaptureAnalysisSettings();
        if (openingMs >= 0)
            analyser.SetFlagOpeningSilence(openingMs, &Rig::OnOpening, this, keepOpening);
        if (trailingMs >= 0)
            analyser.SetFlagTrailingSilence(trailingMs, &Rig::OnTrailing, this);
        analyser.Initialise(typeid(short), kRate, 1);
    }

    void Feed(const std::vector<Buffer>& take)
    {
        for (const Buffer& buffer : take) {
            // A device hands a buffer over once it has been heard whole.
            m_now += kBufferMs;
            ASSERT_TRUE(head.Push(buffer)) << "the analyser left buffers in the capture ring";
            ++m_pushed;
        }
    }

    // Clock time of buffer `index` of the take.
    std::uint32_t TimeOf(long index) const { return m_start + static_cast<std::uint32_t>(index) * kBufferMs; }

    int openingCalls = 0;
    int trailingCalls = 0;
    long openingAt = -1;
    long trailingAt = -1;

private:
    static void OnOpening(void* self)
    {
        auto* rig = static_cast<Rig*>(self);
        ++rig->openingCalls;
        rig->openingAt = rig->m_pushed;
    }
    static void OnTrailing(void* self)
    {
        auto* rig = static_cast<Rig*>(self);
        ++rig->trailingCalls;
        rig->trailingAt = rig->m_pushed;
    }

    ThreadPool m_pool { "analysis test pool", 1 };
    std::uint32_t m_now;
    std::uint32_t m_start = m_now;
    long m_pushed = 0;

public:
    TestHead head;
    CaptureAnalyser analyser;
    TestSink sink;
};

// The index in `take` from which `received` is the take's exact continuation to its end,
// or -1 when it is not such a tail.
long TailStart(const std::vector<Buffer>& take, const std::vector<Buffer>& received)
{
    if (received.size() > take.size())
        return -1;
    const std::size_t start = take.size() - received.size();
    return std::equal(received.begin(), received.end(), take.begin() + static_cast<long>(start))
        ? static_cast<long>(start)
        : -1;
}

std::unique_ptr<AudioPreprocessingManager> Untouched() { return std::make_unique<NoDenoising>(); }

std::unique_ptr<VoiceActivityDetectorImpInterface> Scripted(std::vector<short>* seen = nullptr)
{
    return std::make_unique<ScriptedDetector>(seen);
}

long Ceil(std::uint32_t ms) { return static_cast<long>((ms + kBufferMs - 1) / kBufferMs); }

// The buffer whose end completes `ms` of silence heard from the start of buffer `first`.
long BufferCompleting(long first, std::uint32_t ms) { return first + std::max(Ceil(ms), 1l) - 1; }

} // namespace

TEST(VoiceActivityDetectorTest, FindsVoiceInSpeechAndNotInSilenceOrRoomNoise)
{
    ASSERT_FALSE(SpokenLine().empty()) << "espeak-ng could not speak the line";
    Noise noise;
    std::vector<short> roomNoise(SpokenLine().size());
    for (short& sample : roomNoise)
        sample = noise.Next();
    const std::vector<short> silence(SpokenLine().size(), 0);

    struct Case {
        const char* what;
        const std::vector<short>& sound;
        double leastVoiced;
        double mostVoiced;
    };
    for (const Case& c : { Case { "speech", SpokenLine(), 0.5, 1.0 }, Case { "digital silence", silence, 0, 0 },
             Case { "room noise", roomNoise, 0, 0.05 } }) {
        SCOPED_TRACE(c.what);
        VoiceActivityDetector detector;
        ASSERT_TRUE(detector.Reset());
        const std::size_t frames = c.sound.size() / kFrameSamples;
        std::size_t voiced = 0;
        for (std::size_t f = 0; f < frames; ++f)
            voiced += detector.IsVoice(c.sound.data() + f * kFrameSamples) ? 1 : 0;
        const double share = static_cast<double>(voiced) / static_cast<double>(frames);
        EXPECT_GE(share, c.leastVoiced);
        EXPECT_LE(share, c.mostVoiced);
    }
}

TEST(VoiceActivityDetectorTest, ADetectorNeverResetFindsNoVoice)
{
    ASSERT_FALSE(SpokenLine().empty());
    VoiceActivityDetector detector;
    for (std::size_t f = 0; f + kFrameSamples <= SpokenLine().size(); f += kFrameSamples)
        ASSERT_FALSE(detector.IsVoice(SpokenLine().data() + f));
}

TEST(CaptureAnalyserTest, HandsOnHalfASecondHeardBeforeTheVoiceThenEverything)
{
    ASSERT_FALSE(SpokenLine().empty()) << "espeak-ng could not speak the line";
    for (const std::uint32_t quietMs : { 2000u, 3500u, 900u }) {
        SCOPED_TRACE(testing::Message() << quietMs << " ms before the line");
        const std::vector<Buffer> take = MakeTake({ { Segment::Quiet, quietMs }, { Segment::Speech, 0 } });
        const long speechStart = FirstWithSound(take);
        ASSERT_GE(speechStart, kHalfSecondBuffers + 1);

        Rig rig(MakeVoiceActivityDetectorImp(), Untouched());
        rig.Start(5000, true, -1);
        EXPECT_EQ(rig.analyser.CalibrationBuffers(), kHalfSecondBuffers);
        rig.Feed(take);

        EXPECT_EQ(rig.openingCalls, 0);
        EXPECT_EQ(rig.analyser.CurrentPhase(), CaptureAnalyser::Phase::CapturingSound);
        EXPECT_EQ(rig.analyser.OpeningSamples(), static_cast<unsigned long>(kHalfSecondBuffers * kBufferSamples));
        // Everything from half a second before the voice on, in order, once each; the
        // voice cannot be found before the sound starts and is found in its first syllable.
        const long first = TailStart(take, rig.sink.received);
        ASSERT_GE(first, 0) << "what was handed on is not the take from one buffer to its end";
        EXPECT_GE(first, speechStart - kHalfSecondBuffers);
        EXPECT_LE(first, speechStart - kHalfSecondBuffers + 5);
        EXPECT_FALSE(rig.analyser.GetOwnLinkBuffers().TestRead()) << "a buffer was handed on without a push";
    }
}

TEST(CaptureAnalyserTest, VoiceAtTheEndOfCalibrationKeepsEveryBufferBeforeIt)
{
    struct Case {
        const char* what;
        // Buffers of room noise before the voice starts.
        int quietBuffers;
    };
    for (const Case c : { Case { "voice in the last calibration buffer", kHalfSecondBuffers - 1 },
             Case { "voice from the first buffer", 0 } }) {
        SCOPED_TRACE(c.what);
        std::vector<Buffer> take;
        for (int i = 0; i < c.quietBuffers; ++i)
            take.push_back(Uniform(false, static_cast<short>(100 + i)));
        while (take.size() < 20)
            take.push_back(Uniform(true, static_cast<short>(2000 + take.size())));

        Rig rig(Scripted(), Untouched());
        rig.Start(5000, true, -1);
        rig.Feed(take);

        EXPECT_EQ(rig.openingCalls, 0);
        // No voice can be found before calibration ends: the buffer that ends it is the
        // first with voice, and the ones before it come out ahead of it, in order.
        EXPECT_EQ(TailStart(take, rig.sink.received), 0);
        EXPECT_EQ(rig.analyser.OpeningSamples(), static_cast<unsigned long>((kHalfSecondBuffers - 1) * kBufferSamples));
    }
}

TEST(CaptureAnalyserTest, ReportsTheOpeningTimeOutOnceWhenNoVoiceComes)
{
    struct Case {
        int timeOutMs;
        bool keepOpening;
        std::uint32_t clockStart;
    };
    for (const Case c : { Case { 5000, true, 1000 }, Case { 5000, false, 1000 }, Case { 1000, true, 1000 },
             Case { 5000, true, 0xFFFFFFFFu - 2000u }, Case { 0, true, 0 } }) {
        SCOPED_TRACE(
            testing::Message() << c.timeOutMs << " ms, keep " << c.keepOpening << ", clock from " << c.clockStart);
        ASSERT_FALSE(SpokenLine().empty());
        // Quiet past the time-out, then a line and a long silence: the late line must not
        // bring a trailing report, since the take has already been given up on.
        const std::vector<Buffer> take = MakeTake({ { Segment::Quiet, static_cast<std::uint32_t>(c.timeOutMs) + 1000 },
            { Segment::Speech, 0 }, { Segment::Quiet, 5000 } });

        Rig rig(MakeVoiceActivityDetectorImp(), Untouched(), c.clockStart);
        rig.Start(c.timeOutMs, c.keepOpening, 1000);
        rig.Feed(take);

        EXPECT_EQ(rig.openingCalls, 1);
        // The clock runs from the first buffer of the take.
        EXPECT_EQ(rig.openingAt, BufferCompleting(0, static_cast<std::uint32_t>(c.timeOutMs)));
        EXPECT_EQ(rig.trailingCalls, 0);
        // Capture goes on: with opening audio kept, from the buffer of the time-out on;
        // without, everything.
        EXPECT_EQ(TailStart(take, rig.sink.received), c.keepOpening ? rig.openingAt : 0);
        EXPECT_EQ(rig.analyser.OpeningSamples(), 0u);
    }
}

TEST(CaptureAnalyserTest, ReportsTrailingSilenceOnlyAfterTheConfiguredSilenceFollowingSpeech)
{
    ASSERT_FALSE(SpokenLine().empty()) << "espeak-ng could not speak the line";
    for (const std::uint32_t trailingMs : { 1000u, 3000u }) {
        SCOPED_TRACE(testing::Message() << trailingMs << " ms of trailing silence");
        // A pause shorter than the trailing silence inside the take must not end it.
        const std::vector<Buffer> take = MakeTake({ { Segment::Quiet, 2000 }, { Segment::Speech, 0 },
            { Segment::Quiet, trailingMs - 500 }, { Segment::Speech, 0 }, { Segment::Quiet, trailingMs + 3000 } });
        const long lastSound = LastWithSound(take);
        ASSERT_GT(lastSound, 0);

        Rig rig(MakeVoiceActivityDetectorImp(), Untouched());
        rig.Start(5000, true, static_cast<int>(trailingMs));
        rig.Feed(take);

        EXPECT_EQ(rig.openingCalls, 0);
        ASSERT_EQ(rig.trailingCalls, 1);
        // Buffers after the last sound cannot be voice, so the silence has begun by then;
        // the end of the last word may already count as silence, but not more than 300 ms
        // of it.
        EXPECT_LE(rig.trailingAt, BufferCompleting(lastSound + 1, trailingMs));
        EXPECT_GE(rig.trailingAt, BufferCompleting(lastSound - 5, trailingMs));
        EXPECT_EQ(rig.analyser.CurrentPhase(), CaptureAnalyser::Phase::Finished);
        // The take from half a second before the voice up to the report reaches the file,
        // and nothing from the buffer that completed the silence on.
        const long speechStart = FirstWithSound(take);
        const long first
            = TailStart(std::vector<Buffer>(take.begin(), take.begin() + rig.trailingAt), rig.sink.received);
        ASSERT_GE(first, 0);
        EXPECT_GE(first, speechStart - kHalfSecondBuffers);
        EXPECT_LE(first, speechStart - kHalfSecondBuffers + 5);
    }
}

TEST(CaptureAnalyserTest, TrailingSilenceIsTimedOnTheClockFromTheFirstBufferWithoutVoice)
{
    struct Case {
        int trailingMs;
        std::uint32_t clockStart;
        // Buffers without voice inside the speech, fewer than the trailing silence.
        int pauseBuffers;
    };
    for (const Case c : { Case { 1000, 1000, 10 }, Case { 3000, 1000, 40 }, Case { 3000, 0xFFFFFFFFu - 4000u, 49 },
             Case { 0, 1000, 0 } }) {
        SCOPED_TRACE(testing::Message() << c.trailingMs << " ms, clock from " << c.clockStart);
        std::vector<Buffer> take;
        for (int i = 0; i < 12; ++i)
            take.push_back(Uniform(false, 100));
        for (int i = 0; i < 5; ++i)
            take.push_back(Uniform(true, 2000));
        for (int i = 0; i < c.pauseBuffers; ++i)
            take.push_back(Uniform(false, 100));
        take.push_back(Uniform(true, 2000));
        const long silenceStart = static_cast<long>(take.size());
        for (int i = 0; i < 80; ++i)
            take.push_back(Uniform(false, static_cast<short>(100 + i)));

        Rig rig(Scripted(), Untouched(), c.clockStart);
        rig.Start(5000, false, c.trailingMs);
        rig.Feed(take);

        ASSERT_EQ(rig.trailingCalls, 1);
        EXPECT_EQ(rig.trailingAt, BufferCompleting(silenceStart, static_cast<std::uint32_t>(c.trailingMs)));
        ASSERT_EQ(TailStart(std::vector<Buffer>(take.begin(), take.begin() + rig.trailingAt), rig.sink.received), 0)
            << "the take up to the report, and nothing after it, reaches the file";
    }
}

TEST(CaptureAnalyserTest, LearnsTheLoudestNoiseFrameAfterTheFirstTwoBuffersOfHalfASecond)
{
    struct Case {
        const char* what;
        // The seven calibration buffers before the last.
        std::vector<Buffer> calibration;
        double noiseLevel;
    };
    const Buffer loudStart = Uniform(false, 5000);
    const std::vector<Case> cases {
        { "the loudest noise frame after the first two buffers",
            { loudStart, loudStart, Uniform(false, 120),
                ScriptedBuffer({ FrameSpec { false, 90 }, { false, 200 }, { false, 150 } }), Uniform(false, 180),
                Uniform(false, 60), Uniform(false, 199) },
            200 },
        { "voice frames never set the noise level",
            { loudStart, loudStart, Uniform(true, 3000),
                ScriptedBuffer({ FrameSpec { true, 900 }, { false, 70 }, { true, 800 } }), Uniform(false, 40),
                Uniform(true, 1000), Uniform(false, 65) },
            70 },
        { "frames of digital silence never set it",
            { loudStart, loudStart, Uniform(false, 0), Uniform(false, 0), Uniform(false, 0), Uniform(false, 0),
                Uniform(false, 0) },
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Scripted(), Untouched());
        rig.Start(-1, false, -1);
        ASSERT_EQ(rig.analyser.CalibrationBuffers(), kHalfSecondBuffers);
        for (const Buffer& buffer : c.calibration) {
            rig.Feed({ buffer });
            EXPECT_TRUE(rig.analyser.Calibrating());
        }
        rig.Feed({ Uniform(false, 10) });
        EXPECT_FALSE(rig.analyser.Calibrating());
        EXPECT_DOUBLE_EQ(rig.analyser.NoiseLevel(), c.noiseLevel);
    }
}

TEST(CaptureAnalyserTest, ABufferHasVoiceWhenTwoOfItsFramesAreVoiceAndLouderThanThreeTimesTheNoise)
{
    constexpr short kNoise = 100;
    struct Case {
        std::array<FrameSpec, 3> frames;
        bool voice;
    };
    const Case cases[] = {
        { { FrameSpec { true, 301 }, { true, 301 }, { false, 0 } }, true },
        { { FrameSpec { true, 300 }, { true, 301 }, { true, 300 } }, false },
        { { FrameSpec { true, 301 }, { false, 2000 }, { true, 5000 } }, true },
        { { FrameSpec { false, 5000 }, { false, 5000 }, { true, 5000 } }, false },
        { { FrameSpec { true, 5000 }, { false, 5000 }, { false, 5000 } }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames[0].voice << c.frames[0].amplitude << " " << c.frames[1].voice
                                        << c.frames[1].amplitude << " " << c.frames[2].voice << c.frames[2].amplitude);
        Rig rig(Scripted(), Untouched());
        rig.Start(100000, false, -1);
        for (int i = 0; i < kHalfSecondBuffers; ++i)
            rig.Feed({ Uniform(false, kNoise) });
        ASSERT_DOUBLE_EQ(rig.analyser.NoiseLevel(), kNoise);
        rig.Feed({ ScriptedBuffer(c.frames) });
        EXPECT_EQ(rig.analyser.CurrentPhase() == CaptureAnalyser::Phase::CapturingSound, c.voice);
    }
}

TEST(CaptureAnalyserTest, TheDetectorSeesTheRawSoundAndTheFileGetsEachFrameDenoisedOnce)
{
    std::vector<short> seen;
    Rig rig(Scripted(&seen), std::make_unique<MarkingDenoiser>());
    rig.Start(5000, true, -1);
    std::vector<Buffer> take;
    for (int i = 0; i < 12; ++i)
        take.push_back(Uniform(false, static_cast<short>(100 + 2 * i)));
    for (int i = 0; i < 6; ++i)
        take.push_back(Uniform(true, static_cast<short>(2000 + 2 * i)));
    rig.Feed(take);

    std::vector<short> expectedSeen;
    for (const Buffer& buffer : take) {
        for (int f = 0; f < 3; ++f)
            expectedSeen.push_back(buffer[static_cast<std::size_t>(f * kFrameSamples)]);
    }
    EXPECT_EQ(seen, expectedSeen) << "each frame goes to the detector once, before denoising";

    const long first = 12 - kHalfSecondBuffers;
    ASSERT_EQ(rig.sink.received.size(), take.size() - static_cast<std::size_t>(first));
    for (std::size_t i = 0; i < rig.sink.received.size(); ++i) {
        Buffer denoised = take[static_cast<std::size_t>(first) + i];
        for (short& sample : denoised)
            ++sample;
        EXPECT_EQ(rig.sink.received[i], denoised) << "buffer " << i;
    }
}

TEST(CaptureAnalyserTest, WithoutSettingsEveryBufferIsHandedOnAndNothingIsReported)
{
    ASSERT_FALSE(SpokenLine().empty());
    const std::vector<Buffer> take
        = MakeTake({ { Segment::Quiet, 1000 }, { Segment::Speech, 0 }, { Segment::Quiet, 6000 } });
    Rig rig(MakeVoiceActivityDetectorImp(), Untouched());
    rig.Start(-1, false, -1);
    rig.Feed(take);
    EXPECT_EQ(TailStart(take, rig.sink.received), 0);
    EXPECT_EQ(rig.openingCalls + rig.trailingCalls, 0);
}

TEST(CaptureAnalyserTest, AFormatTheDetectorCannotTakeIsHandedOnUnanalysedAndOnlyTimesOut)
{
    struct Case {
        const char* what;
        std::type_index type;
        double rate;
        int channels;
    };
    for (const Case& c : { Case { "two channels", typeid(short), 16000, 2 },
             Case { "44.1 kHz", typeid(short), 44100, 1 }, Case { "float samples", typeid(float), 16000, 1 } }) {
        SCOPED_TRACE(c.what);
        std::vector<short> seen;
        Rig rig(Scripted(&seen), Untouched());
        rig.Start(1000, false, 500);
        rig.analyser.Initialise(c.type, c.rate, c.channels);
        EXPECT_FALSE(rig.analyser.Analysing());
        std::vector<Buffer> take;
        for (int i = 0; i < 40; ++i)
            take.push_back(Uniform(i > 10, 3000));
        rig.Feed(take);
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(rig.openingCalls, 1);
        EXPECT_EQ(rig.trailingCalls, 0);
        EXPECT_EQ(TailStart(take, rig.sink.received), 0);
    }
}

TEST(CaptureAnalyserTest, TheRealPartsFindTheVoiceAndDenoiseWhatTheyHandOn)
{
    ASSERT_FALSE(SpokenLine().empty());
    const std::vector<Buffer> take
        = MakeTake({ { Segment::Quiet, 2000 }, { Segment::Speech, 0 }, { Segment::Quiet, 4000 } });
    ThreadPool pool("analysis test pool", 1);
    TestHead head;
    CaptureAnalyser analyser(pool);
    TestSink sink(pool);
    head.LinkToFollowing(&analyser);
    analyser.LinkToFollowing(&sink);
    struct Reports {
        int opening = 0;
        int trailing = 0;
    } reports;
    analyser.ResetCaptureAnalysisSettings();
    analyser.SetFlagOpeningSilence(
        100000, [](void* r) { ++static_cast<Reports*>(r)->opening; }, &reports, true);
    analyser.SetFlagTrailingSilence(
        100000, [](void* r) { ++static_cast<Reports*>(r)->trailing; }, &reports);
    analyser.Initialise(typeid(short), kRate, 1);
    for (const Buffer& buffer : take)
        ASSERT_TRUE(head.Push(buffer));
    head.StopLinkedProcessing();

    EXPECT_EQ(reports.opening + reports.trailing, 0);
    EXPECT_EQ(analyser.CurrentPhase(), CaptureAnalyser::Phase::CapturingSound);
    const long speechStart = FirstWithSound(take);
    ASSERT_GE(sink.received.size(), take.size() - static_cast<std::size_t>(speechStart));
    ASSERT_LE(sink.received.size(), take.size() - static_cast<std::size_t>(speechStart - kHalfSecondBuffers));
    const std::size_t first = take.size() - sink.received.size();
    std::size_t changed = 0;
    for (std::size_t i = 0; i < sink.received.size(); ++i)
        changed += sink.received[i] != take[first + i] ? 1 : 0;
    EXPECT_GT(changed, sink.received.size() / 2) << "the denoiser did not touch what was handed on";
}
