/*
 * Checks two audio components against fixed inputs. AudioStreamConverter changes sample type,
 * channel layout and rate, and cuts the stream into fixed-size output buffers. Those buffers go to
 * a staging list, a ring or a link. AudioPreprocessingManager denoises one or two channels of
 * short samples. Every converter test calls InitSampling first, then DoSampleConversion, and ends
 * a stream with Flush or ResetSampling. FakeRing and GivingRing stand in for ring targets, so
 * tests can see what the converter hands over and what it gets back. ConvertStream feeds a
 * converter in chunks and flushes it, and AudioFrames strips the silence that pads the last
 * buffer.
 */
#include "audio/convert/AudioPreprocessingManager.h"
#include "audio/convert/AudioStreamConverter.h"
#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <typeindex>
#include <vector>

namespace Orvex::Testing {
namespace {

    // A ring with room for a set number of buffers; keeps what it is given, in order.
    class FakeRing : public AudioBufferTarget {
    public:
        // room is how many buffers the ring accepts before BeginWrite starts reporting it full;
        // AddRoom can raise it later.
        explicit FakeRing(int room)
            : m_room(room)
        {
        }

        // A null return is how this ring reports itself full. While room remains, the converter
        // writes into the single slot.
        unsigned char** BeginWrite() override { return m_room > 0 ? &m_slot : nullptr; }
        // The slot is empty after construction and after each EndWrite, so this normally returns
        // null and gives the converter no buffer to reuse.
        unsigned char* WriteExchange(unsigned char* buffer) override
        {
            std::swap(m_slot, buffer);
            return buffer;
        }
        unsigned long BufferBytes() override { return 0; }
        void EndWrite() override
        {
            // The ring takes ownership of the written buffer and frees it with delete[]. Each
            // write uses up one unit of room.
            buffers.emplace_back(m_slot);
            m_slot = nullptr;
            --m_room;
        }
        // Reopens a full ring so the converter can drain the buffers it kept pending.
        void AddRoom(int slots) { m_room += slots; }

        // Every buffer written, in the order EndWrite received it.
        std::vector<std::unique_ptr<unsigned char[]>> buffers;

    private:
        int m_room;
        unsigned char* m_slot = nullptr;
    };

    // Any trailing bytes that don't fill a whole T are ignored. memcpy avoids alignment and
    // aliasing trouble with the raw bytes, and the empty check means an empty buffer's data is
    // never read.
    template <typename T>
    std::vector<T> ValuesOf(const SafeBuffer& buffer)
    {
        std::vector<T> values(buffer.Size() / sizeof(T));
        if (!values.empty())
            std::memcpy(values.data(), buffer.Data(), values.size() * sizeof(T));
        return values;
    }

    // Reads through memcpy because a raw byte pointer need not be aligned for T.
    template <typename T>
    T FirstValue(const unsigned char* buffer)
    {
        T value;
        std::memcpy(&value, buffer, sizeof(T));
        return value;
    }

    // Converts one stream given in calls of `callFrames` and collects the output of a
    // one-channel converter, the flushed tail included.
    struct Collected {
        // Every output value in stream order, widened to double. With one-channel output, each
        // entry is one frame.
        std::vector<double> samples;
        // Buffers delivered by each call, then by the flush.
        std::vector<unsigned long> buffersPerCall;
        // Sample count before Flush. The delay test subtracts it from the full length to find what
        // the converter held back.
        unsigned long framesBeforeFlush = 0;
        // What Flush returned: the count of real frames in the last, padded buffer. AudioFrames
        // treats 0 as no padding.
        unsigned long flushedAudioFrames = 0;
    };

    template <typename In, typename Out>
    Collected ConvertStream(
        AudioStreamConverter& converter, const std::vector<In>& input, unsigned inChannels, unsigned long callFrames)
    {
        // Only a staging list is set, so every buffer the converter completes lands in it.
        Collected result;
        NonSortableVArray<SafeBuffer> staging;
        AudioStreamConverterOutput out;
        out.staging = &staging;
        // Drains staging after each call, so each entry of buffersPerCall counts only that call's
        // buffers.
        auto take = [&] {
            for (unsigned long i = 0; i < staging.Count(); ++i)
                for (Out value : ValuesOf<Out>(staging[i]))
                    result.samples.push_back(static_cast<double>(value));
            result.buffersPerCall.push_back(staging.Count());
            staging.Truncate(0);
        };
        // Frames are whole interleaved groups of inChannels samples; any remainder is dropped.
        const unsigned long frames = static_cast<unsigned long>(input.size() / inChannels);
        // The last call gets the short remainder. For example, 49000 frames in 2880-frame calls
        // gives 17 full calls (48960 frames), then one call of 40.
        for (unsigned long done = 0; done < frames; done += callFrames) {
            converter.DoSampleConversion(
                std::min(callFrames, frames - done), input.data() + done * inChannels, nullptr, out);
            take();
        }
        result.framesBeforeFlush = static_cast<unsigned long>(result.samples.size());
        // Flush pushes out what the converter still holds, padded with silence to a whole buffer.
        result.flushedAudioFrames = converter.Flush(out);
        // The flush's buffers become the last entry of buffersPerCall.
        take();
        return result;
    }

    // The real output frames: everything but the silence that completes the last buffer.
    unsigned long AudioFrames(const Collected& collected, unsigned long framesPerBuffer)
    {
        const auto total = static_cast<unsigned long>(collected.samples.size());
        // For example, 3 buffers of 960 frames hold 2880 samples. If the flush reported 300 real
        // frames, the audio is 2880 − 960 + 300 = 2220 frames.
        return collected.flushedAudioFrames == 0 ? total : total - framesPerBuffer + collected.flushedAudioFrames;
    }

} // namespace

// Each refused InitSampling must return its message and leave the converter as the earlier valid
// setup made it: short to short, one channel, 16 kHz, 960-frame buffers.
TEST(AudioStreamConverter, RefusedSettingsGiveErrorsAndKeepThePreviousOnes)
{
    struct Case {
        std::type_index in;
        std::type_index out;
        double inRate;
        unsigned long maxInFrames;
        double durationMs;
        const char* error;
    };
    // Each case breaks one rule. At 16 kHz, 0.01 ms is 0.16 of a frame, so no whole frame fits; a
    // negative duration fails the same way.
    const Case cases[] = {
        { typeid(char), typeid(float), 48000, 2880, 60, "Input buffer can only be short, int, float or double" },
        { typeid(long), typeid(long), 48000, 2880, 60, "Input buffer can only be short, int, float or double" },
        { typeid(float), typeid(unsigned short), 48000, 2880, 60,
            "Output buffer can only be short, int, float or double" },
        { typeid(float), typeid(short), 0, 2880, 60, "Sample rates must be above 0" },
        { typeid(float), typeid(short), std::nan(""), 2880, 60, "Sample rates must be above 0" },
        { typeid(float), typeid(short), 48000, 0, 60, "The maximum input frames must be above 0" },
        { typeid(float), typeid(short), 48000, 2880, 0.01, "Output buffers must hold at least one frame" },
        { typeid(float), typeid(short), 48000, 2880, -5, "Output buffers must hold at least one frame" },
    };
    for (const Case& c : cases) {
        AudioStreamConverter converter;
        ASSERT_EQ(
            TextOf(converter.InitSampling(typeid(short), typeid(short), OneChannel, 16000, 960, OneChannel, 16000, 60)),
            "");
        EXPECT_EQ(TextOf(converter.InitSampling(
                      c.in, c.out, TwoChannelsInterleaved, c.inRate, c.maxInFrames, OneChannel, 16000, c.durationMs)),
            c.error);
        // 960 frames is 16000 Hz × 60 ms, the size set by the first, accepted call.
        EXPECT_EQ(converter.OutputFramesPerBuffer(), 960u) << c.error;

        const std::vector<short> samples(960, 1234);
        NonSortableVArray<SafeBuffer> staging;
        AudioStreamConverterOutput out;
        out.staging = &staging;
        // 960 identical shorts fill exactly one buffer, and it must come back unchanged, which
        // shows the old type and layout still apply.
        converter.DoSampleConversion(960, samples.data(), nullptr, out);
        ASSERT_EQ(staging.Count(), 1u) << c.error;
        EXPECT_EQ(ValuesOf<short>(staging[0]), samples) << c.error;
    }
}

// Integers are read on a 16-bit scale, dividing by 32768: −32768 → −1.0, 1 → 1/32768, and an int
// of 16384 → 0.5. Floats are written by multiplying by 32767 and truncating toward zero: 0.5 →
// 16383 and −0.25 → −8191. An int of 70000 becomes the short 4464, its low 16 bits (70000 −
// 65536).
TEST(AudioStreamConverter, SampleValuesFollowTheSixteenBitScale)
{
    struct Case {
        std::type_index in;
        std::type_index out;
        double value;
        double expected;
    };
    const Case cases[] = {
        { typeid(short), typeid(float), -32768, -1.0 },
        { typeid(short), typeid(double), 1, 0.000030517578125 },
        { typeid(int), typeid(float), 16384, 0.5 },
        { typeid(float), typeid(short), 1.0, 32767 },
        { typeid(float), typeid(short), -1.0, -32767 },
        { typeid(float), typeid(short), 0.5, 16383 },
        { typeid(double), typeid(int), -0.25, -8191 },
        // Beyond full scale a sample is held at the limit rather than wrapping round.
        { typeid(float), typeid(short), 1.5, 32767 },
        { typeid(double), typeid(short), -2.0, -32768 },
        { typeid(float), typeid(double), 0.125, 0.125 },
        { typeid(double), typeid(float), -0.75, -0.75 },
        { typeid(short), typeid(int), -5, -5 },
        { typeid(int), typeid(short), 70000, 4464 },
        { typeid(short), typeid(short), 32767, 32767 },
    };
    for (const Case& c : cases) {
        AudioStreamConverter converter;
        // At 1000 Hz a 1 ms buffer holds one frame, so converting one sample yields exactly one
        // buffer.
        ASSERT_EQ(TextOf(converter.InitSampling(c.in, c.out, OneChannel, 1000, 1, OneChannel, 1000, 1)), "");
        // 8 aligned bytes hold any of the four input types.
        alignas(8) unsigned char input[8];
        if (c.in == typeid(short))
            *reinterpret_cast<short*>(input) = static_cast<short>(c.value);
        else if (c.in == typeid(int))
            *reinterpret_cast<int*>(input) = static_cast<int>(c.value);
        else if (c.in == typeid(float))
            *reinterpret_cast<float*>(input) = static_cast<float>(c.value);
        else
            *reinterpret_cast<double*>(input) = c.value;

        NonSortableVArray<SafeBuffer> staging;
        AudioStreamConverterOutput out;
        out.staging = &staging;
        converter.DoSampleConversion(1, input, nullptr, out);
        ASSERT_EQ(staging.Count(), 1u);
        const unsigned char* got = staging[0].Data();
        double value = 0;
        if (c.out == typeid(short))
            value = FirstValue<short>(got);
        else if (c.out == typeid(int))
            value = FirstValue<int>(got);
        else if (c.out == typeid(float))
            value = FirstValue<float>(got);
        else
            value = FirstValue<double>(got);
        // Exact equality works because every expected value here is exactly representable in the
        // output type.
        EXPECT_EQ(value, c.expected) << c.in.name() << " " << c.value << " → " << c.out.name();
    }
}

// Tries all 16 pairs of layouts with two short frames. Two-channel input reduced to one channel
// gives the mean per frame, (1+3)/2 = 2 and (2+4)/2 = 3. One-channel input is copied into both
// channels.
TEST(AudioStreamConverter, ChannelsMapBetweenEveryPairOfLayouts)
{
    // Two frames: left 1, 2 and right 3, 4; one-channel input is 1, 2.
    struct Layout {
        AudioBuffersFormat format;
        // stereo is the two-channel signal in this layout. stereo2 is the second channel's buffer,
        // used only for TwoChannelBuffers. fromMono and fromMono2 are what one-channel input 1, 2
        // becomes in this layout.
        std::vector<short> stereo;
        std::vector<short> stereo2;
        std::vector<short> fromMono;
        std::vector<short> fromMono2;
    };
    const Layout layouts[] = {
        { OneChannel, { 2, 3 }, {}, { 1, 2 }, {} },
        { TwoChannelBlocks, { 1, 2, 3, 4 }, {}, { 1, 2, 1, 2 }, {} },
        { TwoChannelsInterleaved, { 1, 3, 2, 4 }, {}, { 1, 1, 2, 2 }, {} },
        { TwoChannelBuffers, { 1, 2 }, { 3, 4 }, { 1, 2 }, { 1, 2 } },
    };
    for (const Layout& in : layouts) {
        for (const Layout& out : layouts) {
            AudioStreamConverter converter;
            ASSERT_EQ(
                TextOf(converter.InitSampling(typeid(short), typeid(short), in.format, 1000, 2, out.format, 1000, 2)),
                "");
            NonSortableVArray<SafeBuffer> staging;
            AudioStreamConverterOutput output;
            output.staging = &staging;
            const bool mono = in.format == OneChannel;
            // A second input pointer is passed only for the layout that keeps each channel in its
            // own buffer.
            converter.DoSampleConversion(2, mono ? in.fromMono.data() : in.stereo.data(),
                in.format == TwoChannelBuffers ? in.stereo2.data() : nullptr, output);

            const std::vector<short>& expected = mono ? out.fromMono : out.stereo;
            const std::vector<short>& expected2 = mono ? out.fromMono2 : out.stereo2;
            // TwoChannelBuffers output arrives as two staging entries, one per channel; every
            // other layout gives one.
            ASSERT_EQ(staging.Count(), expected2.empty() ? 1u : 2u) << in.format << " → " << out.format;
            EXPECT_EQ(ValuesOf<short>(staging[0]), expected) << in.format << " → " << out.format;
            if (!expected2.empty()) {
                EXPECT_EQ(ValuesOf<short>(staging[1]), expected2) << in.format << " → " << out.format;
            }
        }
    }
}

// The two channels of an integer frame are averaged in integers, truncating toward zero, and only
// then scaled by 1/32768. So (−3 + 0)/2 gives −1 rather than −1.5, and (7 + 8)/2 gives 7.
TEST(AudioStreamConverter, TwoChannelMeanOfIntegersIsTruncatedBeforeScaling)
{
    struct Case {
        std::type_index in;
        std::vector<int> frame;
        float expected;
    };
    const Case cases[] = {
        { typeid(int), { -3, 0 }, -1.0f / 32768 },
        { typeid(int), { 3, 0 }, 1.0f / 32768 },
        { typeid(short), { 7, 8 }, 7.0f / 32768 },
    };
    for (const Case& c : cases) {
        AudioStreamConverter converter;
        ASSERT_EQ(
            TextOf(converter.InitSampling(c.in, typeid(float), TwoChannelsInterleaved, 1000, 1, OneChannel, 1000, 1)),
            "");
        // Short input needs its own array, while int input is passed straight from the frame
        // vector.
        const short shorts[] = { static_cast<short>(c.frame[0]), static_cast<short>(c.frame[1]) };
        NonSortableVArray<SafeBuffer> staging;
        AudioStreamConverterOutput out;
        out.staging = &staging;
        converter.DoSampleConversion(
            1, c.in == typeid(int) ? static_cast<const void*>(c.frame.data()) : shorts, nullptr, out);
        ASSERT_EQ(staging.Count(), 1u);
        EXPECT_EQ(ValuesOf<float>(staging[0]), std::vector<float> { c.expected });
    }
}

// At 48 kHz a 60 ms buffer is 2880 frames, which at two channels of 4-byte floats is 23040 bytes.
TEST(AudioStreamConverter, SameRateCallsFillWholeBuffers)
{
    struct Case {
        unsigned long callFrames;
        // Buffers completed and frames left in the unfinished buffer after each call.
        std::vector<std::pair<unsigned long, unsigned long>> afterCall;
    };
    // In the 1000-frame case the totals run 1000, 2000, then 3000, which completes one buffer and
    // leaves 120; later 3120 leaves 240. In the 6000-frame case, 6000 frames complete two buffers
    // (5760) and leave 240; adding 6000 more gives 6240, two more buffers and 480 left.
    const Case cases[] = {
        { 2880, { { 1, 0 }, { 1, 0 }, { 1, 0 } } },
        { 1000, { { 0, 1000 }, { 0, 2000 }, { 1, 120 }, { 0, 1120 }, { 0, 2120 }, { 1, 240 } } },
        { 6000, { { 2, 240 }, { 2, 480 } } },
    };
    for (const Case& c : cases) {
        AudioStreamConverter converter;
        ASSERT_EQ(TextOf(converter.InitSampling(typeid(float), typeid(float), TwoChannelsInterleaved, 48000, 2880,
                      TwoChannelsInterleaved, 48000, 60)),
            "");
        ASSERT_EQ(converter.OutputBufferBytes(), 2880u * 2 * 4);
        NonSortableVArray<SafeBuffer> staging;
        AudioStreamConverterOutput out;
        out.staging = &staging;
        // Every sample carries its own position in the stream.
        float next = 0;
        // Holds one call's worth of interleaved samples, refilled before each call.
        std::vector<float> input(2 * c.callFrames);
        unsigned long delivered = 0;
        for (const auto& [buffers, left] : c.afterCall) {
            for (float& sample : input)
                sample = next++;
            converter.DoSampleConversion(c.callFrames, input.data(), nullptr, out);
            EXPECT_EQ(staging.Count() - delivered, buffers) << c.callFrames;
            EXPECT_EQ(converter.FramesInCurrentBuffer(), left) << c.callFrames;
            delivered = staging.Count();
        }
        for (unsigned long i = 0; i < staging.Count(); ++i) {
            const auto values = ValuesOf<float>(staging[i]);
            // 5760 samples is 2880 frames × 2 channels.
            ASSERT_EQ(values.size(), 5760u);
            // Buffer i must start at sample i × 5760 and end 5759 later, so no sample is lost or
            // repeated across call boundaries.
            EXPECT_EQ(values.front(), static_cast<float>(i * 5760));
            EXPECT_EQ(values.back(), static_cast<float>(i * 5760 + 5759));
        }
    }
}

TEST(AudioStreamConverter, AnUnfinishedBufferWaitsAndIsDroppedByAReset)
{
    AudioStreamConverter converter;
    ASSERT_EQ(
        TextOf(converter.InitSampling(typeid(short), typeid(short), OneChannel, 16000, 960, OneChannel, 16000, 60)),
        "");
    NonSortableVArray<SafeBuffer> staging;
    AudioStreamConverterOutput out;
    out.staging = &staging;
    const std::vector<short> old(500, 1);
    const std::vector<short> fresh(960, 2);
    // 500 of 960 frames fills no buffer, so nothing is delivered yet.
    converter.DoSampleConversion(500, old.data(), nullptr, out);
    EXPECT_EQ(staging.Count(), 0u);
    EXPECT_EQ(converter.FramesInCurrentBuffer(), 500u);
    // The reset must discard the 500 waiting frames; otherwise the next buffer would start with
    // 1s.
    ASSERT_EQ(TextOf(converter.ResetSampling()), "");
    EXPECT_EQ(converter.FramesInCurrentBuffer(), 0u);
    converter.DoSampleConversion(960, fresh.data(), nullptr, out);
    ASSERT_EQ(staging.Count(), 1u);
    EXPECT_EQ(ValuesOf<short>(staging[0]), fresh);
}

// Buffers are 10 ms at 16 kHz, i.e. 160 frames, so each call completes one buffer. The ring has
// room for 2, so the other 3 wait in the converter. Once room is added, the next call must deliver
// those 3, oldest first, then its own.
TEST(AudioStreamConverter, AFullRingLeavesBuffersPendingAndTakesThemOldestFirst)
{
    struct Case {
        bool throughLink;
    };
    for (const Case c : { Case { false }, Case { true } }) {
        AudioStreamConverter converter;
        ASSERT_EQ(
            TextOf(converter.InitSampling(typeid(short), typeid(short), OneChannel, 16000, 960, OneChannel, 16000, 10)),
            "");
        FakeRing ring(2);
        // When the link is the target, the ring given alongside it must receive nothing.
        FakeRing unused(100);
        NonSortableVArray<SafeBuffer> staging;
        AudioStreamConverterOutput out;
        // A link goes before a ring, and either before the staging list.
        (c.throughLink ? out.link : out.ring) = &ring;
        if (c.throughLink)
            out.ring = &unused;
        out.staging = &staging;

        std::vector<short> buffer(160);
        short next = 0;
        auto convertOne = [&] {
            std::fill(buffer.begin(), buffer.end(), next++);
            converter.DoSampleConversion(160, buffer.data(), nullptr, out);
        };
        for (int i = 0; i < 5; ++i)
            convertOne();
        EXPECT_EQ(ring.buffers.size(), 2u);
        EXPECT_EQ(converter.PendingCount(), 3u);

        ring.AddRoom(10);
        convertOne();
        ASSERT_EQ(ring.buffers.size(), 6u);
        EXPECT_EQ(converter.PendingCount(), 0u);
        for (std::size_t i = 0; i < ring.buffers.size(); ++i)
            EXPECT_EQ(FirstValue<short>(ring.buffers[i].get()), static_cast<short>(i));
        EXPECT_TRUE(unused.buffers.empty());
        // With a ring or link set, the staging list is not used.
        EXPECT_EQ(staging.Count(), 0u);
    }
}

// The converter fills the buffers a ring gives back for the ones it takes, instead of
// allocating new ones.
TEST(AudioStreamConverter, ReusesTheBuffersARingGivesBack)
{
    // A ring whose slots hold buffers of the test's; every buffer it takes stays in it.
    class GivingRing final : public AudioBufferTarget {
    public:
        // Allocates three buffers the size the converter uses and records them in given, so the
        // test can tell reuse from fresh allocation.
        explicit GivingRing(unsigned long bytes)
            : m_bytes(bytes)
        {
            for (int i = 0; i < 3; ++i) {
                m_slots.push_back(new unsigned char[bytes]);
                given.insert(m_slots.back());
            }
        }
        // The ring owns both the buffers it still holds and every buffer the converter handed to
        // WriteExchange.
        ~GivingRing() override
        {
            for (unsigned char* buffer : m_slots)
                delete[] buffer;
            for (unsigned char* buffer : taken)
                delete[] buffer;
        }
        // Never reports full.
        unsigned char** BeginWrite() override { return &m_slot; }
        // Keeps the buffer it receives and hands one of its own buffers back. Once all three are
        // gone it returns null.
        unsigned char* WriteExchange(unsigned char* buffer) override
        {
            taken.push_back(buffer);
            if (m_slots.empty())
                return nullptr;
            unsigned char* back = m_slots.back();
            m_slots.pop_back();
            return back;
        }
        void EndWrite() override { }
        // Tells the converter how big the given buffers are; the test built them from
        // OutputBufferBytes.
        unsigned long BufferBytes() override { return m_bytes; }

        std::set<const unsigned char*> given;
        std::vector<unsigned char*> taken;

    private:
        unsigned long m_bytes;
        unsigned char* m_slot = nullptr;
        std::vector<unsigned char*> m_slots;
    };

    AudioStreamConverter converter;
    ASSERT_EQ(
        TextOf(converter.InitSampling(typeid(short), typeid(short), OneChannel, 16000, 960, OneChannel, 16000, 60)),
        "");
    // 960 frames × 2 bytes = 1920 bytes per buffer.
    GivingRing ring(converter.OutputBufferBytes());
    AudioStreamConverterOutput out;
    out.ring = &ring;
    std::vector<short> input(960, 7);
    // Each call is exactly one full buffer, so WriteExchange runs six times.
    for (int i = 0; i < 6; ++i)
        converter.DoSampleConversion(960, input.data(), nullptr, out);

    ASSERT_EQ(ring.taken.size(), 6u);
    // The first buffer is the converter's own; each later one was given back before it.
    EXPECT_EQ(ring.given.count(ring.taken[0]), 0u);
    // Calls 2 to 4 must receive the three given buffers. After that WriteExchange returns null, so
    // later buffers are not checked.
    for (std::size_t i = 1; i <= 3; ++i)
        EXPECT_EQ(ring.given.count(ring.taken[i]), 1u) << "buffer " << i << " was allocated anew";
    // A reused buffer must carry freshly converted data, not just be passed along.
    EXPECT_EQ(FirstValue<short>(ring.taken[3]), 7);
}

TEST(AudioStreamConverter, CaptureFormatFromDeviceFloatsGivesOneBufferPerSixtyMilliseconds)
{
    // 48 kHz two-channel float → 16 kHz one-channel short, 960-frame buffers.
    AudioStreamConverter converter;
    ASSERT_EQ(TextOf(converter.InitSampling(
                  typeid(float), typeid(short), TwoChannelsInterleaved, 48000, 2880, OneChannel, 16000, 60)),
        "");
    // 960 output frames × one channel × 2-byte shorts = 1920 bytes.
    EXPECT_EQ(converter.OutputBufferBytes(), 1920u);

    // 50 calls of 2880 frames at 48 kHz is 3 seconds, and each call matches one 960-frame output
    // buffer.
    const unsigned long calls = 50;
    std::vector<float> input(2 * 2880 * calls);
    for (std::size_t frame = 0; frame < input.size() / 2; ++frame) {
        // A 300 Hz tone at 0.6 left and 0.2 right, so the one-channel mean is 0.4 of full scale.
        const double tone = std::sin(2 * std::numbers::pi * 300 * static_cast<double>(frame) / 48000);
        input[2 * frame] = static_cast<float>(0.6 * tone);
        input[2 * frame + 1] = static_cast<float>(0.2 * tone);
    }
    const Collected collected = ConvertStream<float, short>(converter, input, 2, 2880);

    // The converter works in blocks of its own, so a call may give no buffer or two; but
    // the output never falls more than two buffers (120 ms) behind the input, nor gets
    // ahead of it.
    unsigned long delivered = 0;
    for (unsigned long call = 0; call < calls; ++call) {
        EXPECT_LE(collected.buffersPerCall[call], 2u) << "call " << call;
        delivered += collected.buffersPerCall[call];
        // Since each call's input equals one output buffer, after call n at most n + 1 buffers may
        // have come out, and no fewer than n − 1.
        EXPECT_LE(delivered, call + 1) << "call " << call;
        EXPECT_GE(delivered + 2, call + 1) << "call " << call;
    }
    // The whole stream comes out, delay and all, once it is flushed.
    EXPECT_EQ(AudioFrames(collected, 960), calls * 960);

    // Each sample is the mean of the two channels × 32767, in time with the input.
    for (std::size_t frame = 1000; frame < 15000; frame += 37) {
        // The expected value uses the output rate for the same frame index, so any time shift
        // would fail. Starting at frame 1000 keeps away from the stream's start, and 20 counts
        // allow for filtering error.
        const double expected = 0.4 * 32767 * std::sin(2 * std::numbers::pi * 300 * static_cast<double>(frame) / 16000);
        EXPECT_NEAR(collected.samples[frame], expected, 20.0) << frame;
    }
}

TEST(AudioStreamConverter, TheLastFramesOfAStreamComeOutAtTheFlush)
{
    struct Case {
        const char* name;
        double inRate;
        double outRate;
        unsigned long callFrames;
        unsigned long inputFrames;
        unsigned long framesPerBuffer;
    };
    // Input lengths are chosen not to fill whole buffers: 49000 frames at 48k→16k gives about
    // 16333.3, and 16333 at 16k→48k gives 48999.
    const Case cases[] = {
        { "capture 48k to 16k", 48000, 16000, 2880, 48000 + 1000, 960 },
        { "playback 16k to 48k", 16000, 48000, 960, 16000 + 333, 2880 },
        { "44.1k to 48k", 44100, 48000, 441, 44100, 2880 },
        { "same rate", 16000, 16000, 1000, 16500, 960 },
    };
    for (const Case& c : cases) {
        AudioStreamConverter converter;
        ASSERT_EQ(TextOf(converter.InitSampling(
                      typeid(float), typeid(float), OneChannel, c.inRate, c.callFrames, OneChannel, c.outRate, 60)),
            "")
            << c.name;
        // Silence, then a tone over the last 20 ms of the stream.
        const auto toneFrames = static_cast<unsigned long>(c.inRate / 50);
        std::vector<float> input(c.inputFrames, 0.0f);
        for (unsigned long i = c.inputFrames - toneFrames; i < c.inputFrames; ++i)
            input[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * i / c.inRate));
        const Collected collected = ConvertStream<float, float>(converter, input, 1, c.callFrames);

        // The expected output length at the output rate, checked to within one frame.
        const double expectedFrames = c.inputFrames * c.outRate / c.inRate;
        EXPECT_NEAR(AudioFrames(collected, c.framesPerBuffer), expectedFrames, 1.0) << c.name;
        double loudest = 0;
        // Where the tone starts in output frames. For example, at 48k→16k: (49000 − 960) × 16000 /
        // 48000 ≈ 16013.
        const auto toneStart = static_cast<std::size_t>((c.inputFrames - toneFrames) * c.outRate / c.inRate);
        for (std::size_t i = toneStart; i < static_cast<std::size_t>(expectedFrames) - 1; ++i)
            loudest = std::max(loudest, std::abs(collected.samples.at(i)));
        // A peak above 0.45 against the tone's 0.5 shows that the stream's last frames came out at
        // nearly full level at the flush.
        EXPECT_GT(loudest, 0.45) << c.name;
        // The padding after the audio is silence.
        for (std::size_t i = AudioFrames(collected, c.framesPerBuffer); i < collected.samples.size(); ++i)
            ASSERT_EQ(collected.samples[i], 0.0) << c.name << " frame " << i;
    }
}

// A single unit impulse sits mid-way through one second of silence. Frames that appear only at the
// flush measure the converter's delay, and the impulse's output position shows that the delay
// shifts no sample.
TEST(AudioStreamConverter, RateConversionDelayIsMeasuredAndTheImpulseStaysInPlace)
{
    struct Case {
        const char* name;
        double inRate;
        double outRate;
        unsigned long callFrames;
    };
    const Case cases[] = {
        { "48000 to 16000", 48000, 16000, 2880 },
        { "16000 to 48000", 16000, 48000, 960 },
    };
    for (const Case& c : cases) {
        AudioStreamConverter converter;
        ASSERT_EQ(TextOf(converter.InitSampling(
                      typeid(double), typeid(double), OneChannel, c.inRate, c.callFrames, OneChannel, c.outRate, 60)),
            "");
        const unsigned long inputFrames = static_cast<unsigned long>(c.inRate);
        const unsigned long impulseAt = inputFrames / 2;
        std::vector<double> input(inputFrames, 0.0);
        input[impulseAt] = 1.0;
        const Collected collected = ConvertStream<double, double>(converter, input, 1, c.callFrames);

        // The delay is what the converter still holds when the input ends.
        const auto expectedFrames = static_cast<unsigned long>(c.outRate);
        // One second in must give exactly one second out, outRate frames, once the flush padding
        // is removed.
        ASSERT_EQ(AudioFrames(collected, converter.OutputFramesPerBuffer()), expectedFrames) << c.name;
        ASSERT_LE(collected.framesBeforeFlush, expectedFrames) << c.name;
        // held is the output the converter kept back when the input ended, i.e. its delay.
        const unsigned long held = expectedFrames - collected.framesBeforeFlush;
        const double heldMs = 1000.0 * held / c.outRate;
        std::cout << "[ delay    ] " << c.name << ": " << held << " output frames (" << heldMs << " ms)\n";
        ::testing::Test::RecordProperty(std::string("delay frames ") + c.name, static_cast<int>(held));
        EXPECT_GT(held, 0u) << c.name;
        EXPECT_LT(heldMs, 150.0) << c.name;

        // The converter's delay is latency only: the impulse comes out where it went in.
        std::size_t peak = 0;
        for (std::size_t i = 0; i < collected.samples.size(); ++i)
            if (std::abs(collected.samples[i]) > std::abs(collected.samples[peak]))
                peak = i;
        // The impulse must land at its input position scaled by the rate ratio. For example, frame
        // 24000 at 48k→16k should peak at frame 8000.
        EXPECT_NEAR(static_cast<double>(peak), impulseAt * c.outRate / c.inRate, 1.0) << c.name;
    }
}

// Two one-second streams go through the same converter with only a Flush between them. The second
// must come out exactly as long as the first, so nothing carried over from the first stream.
TEST(AudioStreamConverter, AFlushedConverterTakesANewStream)
{
    AudioStreamConverter converter;
    ASSERT_EQ(
        TextOf(converter.InitSampling(typeid(float), typeid(float), OneChannel, 48000, 2880, OneChannel, 16000, 60)),
        "");
    const std::vector<float> input(48000, 0.25f);
    for (int stream = 0; stream < 2; ++stream) {
        const Collected collected = ConvertStream<float, float>(converter, input, 1, 2880);
        EXPECT_EQ(AudioFrames(collected, 960), 16000u) << stream;
        EXPECT_NEAR(collected.samples[8000], 0.25, 1e-4) << stream;
    }
}

namespace {

    // Samples per PreprocessAudio call: 320 is 20 ms at the 16000 samples per second that Noise
    // produces.
    constexpr std::size_t kFrame = 320;

    // `seconds` of uniform noise of the given peak, the same for the same seed.
    std::vector<short> Noise(double seconds, int peak, unsigned seed)
    {
        // A fixed seed gives the same samples on each run of one build, so outputs can be compared
        // exactly.
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> sample(-peak, peak);
        std::vector<short> samples(static_cast<std::size_t>(seconds * 16000));
        for (short& s : samples)
            s = static_cast<short>(sample(random));
        return samples;
    }

    // Sum of squares over [from, to). Tests compare ratios of these sums, not absolute levels.
    double Energy(const std::vector<short>& samples, std::size_t from, std::size_t to)
    {
        double sum = 0;
        for (std::size_t i = from; i < to; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        return sum;
    }

    // Denoises in place, 320 samples at a time. A partial frame at the end is left unprocessed,
    // and the second channel is used only when given.
    void Denoise(AudioPreprocessingManager& manager, std::vector<short>& first, std::vector<short>* second)
    {
        for (std::size_t at = 0; at + kFrame <= first.size(); at += kFrame)
            manager.PreprocessAudio(first.data() + at, second ? second->data() + at : nullptr);
    }

} // namespace

// Initialise(1) sets up one channel, and the denoiser must then report itself on.
TEST(AudioPreprocessingManager, SteadyNoiseIsSuppressedAndSpeechBandSoundKept)
{
    AudioPreprocessingManager manager;
    manager.Initialise(1);
    EXPECT_TRUE(manager.DenoiserOn());

    // Three seconds of noise, then half a second of a tone well above it.
    std::vector<short> input = Noise(3.5, 1500, 7);
    const std::size_t toneStart = 3 * 16000;
    std::vector<short> tone(input.size(), 0);
    for (std::size_t i = toneStart; i < input.size(); ++i) {
        tone[i] = static_cast<short>(10000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i) / 16000));
        input[i] = static_cast<short>(input[i] + tone[i]);
    }
    std::vector<short> output = input;
    Denoise(manager, output, nullptr);

    // Only the second just before the tone counts, leaving the first two seconds out. A result
    // over 10 dB means output noise energy under a tenth of the input's.
    const double noiseReductionDb
        = 10 * std::log10(Energy(input, 2 * 16000, toneStart) / Energy(output, 2 * 16000, toneStart));
    EXPECT_GT(noiseReductionDb, 10.0);
    // The tone part must keep over half the energy of the clean tone, so speech-band sound
    // survives.
    EXPECT_GT(Energy(output, toneStart, input.size()), 0.5 * Energy(tone, toneStart, input.size()));
}

// Each channel processed in a two-channel manager must match the same input processed alone, so
// neither channel's state leaks into the other.
TEST(AudioPreprocessingManager, TwoChannelsKeepStatesOfTheirOwn)
{
    const std::vector<short> a = Noise(1, 3000, 1);
    const std::vector<short> b = Noise(1, 500, 2);
    AudioPreprocessingManager both;
    both.Initialise(2);
    std::vector<short> first = a;
    std::vector<short> second = b;
    Denoise(both, first, &second);

    for (const auto& [input, output] : { std::pair { &a, &first }, std::pair { &b, &second } }) {
        AudioPreprocessingManager alone;
        alone.Initialise(1);
        std::vector<short> expected = *input;
        Denoise(alone, expected, nullptr);
        // Confirms the denoiser changed the input, so the equality check below is not trivially
        // true.
        EXPECT_NE(expected, *input);
        EXPECT_EQ(*output, expected);
    }
}

// A manager never initialised must leave both channels untouched. After Initialise(1), only the
// first channel is processed and the second passes through unchanged.
TEST(AudioPreprocessingManager, ChannelsWithoutAStateAreLeftAsTheyAre)
{
    const std::vector<short> noise = Noise(0.2, 2000, 3);
    AudioPreprocessingManager manager;
    std::vector<short> first = noise;
    std::vector<short> second = noise;
    Denoise(manager, first, &second);
    EXPECT_EQ(first, noise);
    EXPECT_EQ(second, noise);

    manager.Initialise(1);
    Denoise(manager, first, &second);
    EXPECT_NE(first, noise);
    EXPECT_EQ(second, noise);
}

} // namespace Orvex::Testing
