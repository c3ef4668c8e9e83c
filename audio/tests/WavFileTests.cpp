/*
 * Tests WavFile as an in-memory image of 16-bit PCM audio: appending integer or float samples,
 * fading, trimming, normalising, writing and reading files with a 44-byte header, checking file
 * length against that header, and a nibble-coded compressed format. Little-endian helpers read and
 * patch header fields in raw file bytes, and two SamplesOf overloads pull samples from file bytes
 * or from an image, so each test can compare the two views. Fixture tests write into a TestFolder,
 * where calling the folder with a name gives a path, Get and Put move whole file contents, and an
 * empty TextOf result means success. Hostile-header tests take a good file, patch one field or
 * truncate it, and expect a specific error and no output file.
 */
#include "audio/wav/WavFile.h"
#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace Orvex::Testing {
namespace {

    // Reads a little-endian 32-bit field at byte offset `at`; at() throws std::out_of_range rather
    // than reading past the string. Example: bytes 30 00 00 00 give 48.
    std::uint32_t Get32(const std::string& bytes, std::size_t at)
    {
        std::uint32_t value = 0;
        // Goes from the last byte down so that byte at+3 ends up most significant after three
        // shifts.
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
        return value;
    }

    // Little-endian 16-bit read: byte `at` is the low half and byte at+1 the high half.
    std::uint16_t Get16(const std::string& bytes, std::size_t at)
    {
        return static_cast<std::uint16_t>(
            static_cast<unsigned char>(bytes.at(at)) | (static_cast<unsigned char>(bytes.at(at + 1)) << 8));
    }

    // Writes the low byte first. at() never grows the string, so the field must lie inside the
    // current bytes; hostile cases patch before they truncate for this reason.
    void Put32(std::string& bytes, std::size_t at, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
    }

    void Put16(std::string& bytes, std::size_t at, std::uint16_t value)
    {
        bytes.at(at) = static_cast<char>(value & 0xFF);
        bytes.at(at + 1) = static_cast<char>(value >> 8);
    }

    // Treats everything after the 44-byte header as 16-bit samples; an odd trailing byte is
    // dropped by the halving.
    std::vector<std::int16_t> SamplesOf(const std::string& wavBytes)
    {
        std::vector<std::int16_t> samples((wavBytes.size() - 44) / 2);
        // Skips memcpy when there is no data, since an empty vector's data() may be null.
        if (!samples.empty())
            std::memcpy(samples.data(), wavBytes.data() + 44, 2 * samples.size());
        return samples;
    }

    // DataLength is in bytes, so halving gives the sample count read through SampleAt.
    std::vector<std::int16_t> SamplesOf(const WavFile& wav)
    {
        std::vector<std::int16_t> samples(wav.DataLength() / 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = wav.SampleAt(i);
        return samples;
    }

    class WavFileTest : public ::testing::Test {
    protected:
        // Writes `samples` as a WAV file named `name` and returns its path.
        String WriteWav(const std::string& name, unsigned short channels, unsigned int rate,
            const std::vector<std::int16_t>& samples)
        {
            WavFile wav(channels, rate);
            wav.AppendAudio(samples.data(), static_cast<unsigned long>(2 * samples.size()));
            // WriteOut's result must have empty text, which every test here treats as success.
            EXPECT_EQ(TextOf(wav.WriteOut(m_folder(name))), "");
            return m_folder(name);
        }

        // Each fixture test gets its own folder, and all paths are built through it.
        TestFolder m_folder;
    };

} // namespace

TEST_F(WavFileTest, WriteOutWritesTheCanonicalHeaderAndEmptiesTheImage)
{
    WavFile wav(2, 22050);
    const std::vector<std::int16_t> samples { 1, -2, 3, -32768, 32767, 0 };
    wav.AppendAudio(samples.data(), 12);
    ASSERT_EQ(TextOf(wav.WriteOut(m_folder("take.wav"))), "");
    // A successful WriteOut still leaves the image empty.
    EXPECT_EQ(wav.DataLength(), 0u);

    const std::string bytes = m_folder.Get("take.wav");
    // 6 samples are 12 data bytes after the 44-byte header.
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes: 56 - 8 = 48.
    EXPECT_EQ(Get32(bytes, 4), 48u);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Get32(bytes, 16), 16u);
    EXPECT_EQ(Get16(bytes, 20), 1u);
    EXPECT_EQ(Get16(bytes, 22), 2u);
    EXPECT_EQ(Get32(bytes, 24), 22050u);
    // Byte rate is 22050 frames × 2 channels × 2 bytes = 88200, and block align at 32 is 2 × 2 =
    // 4.
    EXPECT_EQ(Get32(bytes, 28), 88200u);
    EXPECT_EQ(Get16(bytes, 32), 4u);
    EXPECT_EQ(Get16(bytes, 34), 16u);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(Get32(bytes, 40), 12u);
    EXPECT_EQ(SamplesOf(bytes), samples);
}

TEST_F(WavFileTest, WriteOutFailureIsReportedAndStillEmptiesTheImage)
{
    WavFile wav(1, 16000);
    const std::vector<std::int16_t> samples(100, 7);
    wav.AppendAudio(samples.data(), 200);
    // The folder path does not exist, so the write fails with a non-empty message.
    EXPECT_NE(TextOf(wav.WriteOut(m_folder("no/such/folder/take.wav"))), "");
    // A failed write empties the image just like a successful one.
    EXPECT_EQ(wav.DataLength(), 0u);
}

TEST_F(WavFileTest, ReadInGivesBackWhatWriteOutWrote)
{
    const std::vector<std::int16_t> samples { 10, -10, 20, -20, 30, -30, 32767, -32768 };
    const String path = WriteWav("stereo.wav", 2, 48000, samples);
    // Built as mono at 8000 Hz so the checks below show ReadIn takes channels and rate from the
    // file header instead.
    WavFile read(1, 8000);
    ASSERT_EQ(TextOf(read.ReadIn(path)), "");
    EXPECT_EQ(read.Channels(), 2);
    EXPECT_EQ(read.SampleRate(), 48000u);
    EXPECT_EQ(read.BitsPerSample(), 16);
    // 8 interleaved samples over 2 channels are 4 frames.
    EXPECT_EQ(read.Frames(), 4u);
    EXPECT_EQ(SamplesOf(read), samples);
}

TEST(WavFile, FloatSamplesBecomeSixteenBitsTruncatedAndHeldInRange)
{
    // Scaling is by 32767 with truncation toward zero, then clamped: 0.5 gives 16383.5 → 16383,
    // and -0.00006 gives about -1.97 → -1. -1.0 stays at -32767 while -3.0 clamps to -32768; NaN
    // becomes 0 and infinity 32767.
    struct Case {
        float in;
        std::int16_t out;
    };
    const Case cases[] = {
        { 1.0f, 32767 },
        { -1.0f, -32767 },
        { 0.5f, 16383 },
        { -0.5f, -16383 },
        { 0.00003f, 0 },
        { -0.00006f, -1 },
        { 1.5f, 32767 },
        { -3.0f, -32768 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
        { std::numeric_limits<float>::infinity(), 32767 },
    };
    for (const Case& c : cases) {
        WavFile wav(1, 16000);
        // The length is in bytes, so one float is 4, and it yields one 2-byte sample.
        wav.AppendAudio(&c.in, 4);
        ASSERT_EQ(wav.DataLength(), 2u);
        EXPECT_EQ(wav.SampleAt(0), c.out) << c.in;
    }
}

TEST(WavFile, FadeInFollowsACubeOverTheFirstThird)
{
    // The cube ramp covers fadeFrames / 3 frames with gain (frame / ramp)³, truncated. With 7680
    // the ramp is 2560: frame 1920 gives 0.75³ × 10000 = 4218.75 → 4218, and frame 2559 gives
    // 9988.
    struct Case {
        unsigned short channels;
        unsigned long takeFrames;
        unsigned long fadeFrames;
        // Frame → expected sample of every channel, for a take held at 10000.
        std::vector<std::pair<unsigned long, std::int16_t>> expected;
    };
    // A fade of 2 gives a ramp of 0 frames, so nothing changes. A fade of 9 gives 3, so frame 1 is
    // 10000/27 → 370. In stereo, both channels of a frame get the same gain, and frames past the
    // ramp are left alone.
    const Case cases[] = {
        { 1, 16000, 7680, { { 0, 0 }, { 1280, 1250 }, { 1920, 4218 }, { 2559, 9988 }, { 2560, 10000 } } },
        { 2, 4000, 7680, { { 0, 0 }, { 1280, 1250 }, { 2560, 10000 }, { 3999, 10000 } } },
        { 1, 100, 2, { { 0, 10000 }, { 1, 10000 } } },
        { 1, 100, 9, { { 0, 0 }, { 1, 370 }, { 2, 2962 }, { 3, 10000 } } },
        // A take shorter than its fade is faded as far as it goes.
        { 1, 500, 3000, { { 0, 0 }, { 250, 156 }, { 499, 1242 } } },
    };
    for (const Case& c : cases) {
        WavFile wav(c.channels, 16000);
        const std::vector<std::int16_t> samples(c.takeFrames * c.channels, 10000);
        wav.AppendAudio(samples.data(), static_cast<unsigned long>(2 * samples.size()));
        wav.ApplyFadeIn(c.fadeFrames);
        for (const auto& [frame, value] : c.expected)
            for (unsigned short channel = 0; channel < c.channels; ++channel)
                EXPECT_EQ(wav.SampleAt(frame * c.channels + channel), value)
                    << "fade " << c.fadeFrames << " frame " << frame << " channel " << channel;
    }
}

TEST_F(WavFileTest, FadeOutTrimsTheEnd)
{
    // ApplyFadeOut drops rate × ms / 1000 frames from the end and leaves the rest unchanged,
    // stopping at zero instead of wrapping. 32000 frames less 16000 keep 32000 bytes, and 48000 Hz
    // for 10 ms drops 480 of 4800 stereo frames, keeping 4320 × 4 bytes.
    struct Case {
        unsigned short channels;
        unsigned int rate;
        unsigned long takeFrames;
        unsigned int ms;
        std::uint64_t expectedBytes;
    };
    const Case cases[] = {
        { 1, 16000, 32000, 1000, 32000 },
        { 1, 16000, 8000, 1000, 0 },
        { 1, 16000, 16000, 1000, 0 },
        { 2, 48000, 4800, 10, 4 * 4320 },
        { 1, 16000, 100, 0, 200 },
    };
    for (const Case& c : cases) {
        WavFile wav(c.channels, c.rate);
        std::vector<std::int16_t> samples(c.takeFrames * c.channels);
        // Each sample holds its own index, so the kept prefix can be compared exactly.
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(i);
        wav.AppendAudio(samples.data(), static_cast<unsigned long>(2 * samples.size()));
        wav.ApplyFadeOut(c.ms);
        ASSERT_EQ(wav.DataLength(), c.expectedBytes) << c.takeFrames << " frames less " << c.ms << " ms";
        samples.resize(c.expectedBytes / 2);
        EXPECT_EQ(SamplesOf(wav), samples);

        // Trimmed to nothing, the take is still a valid WAV file.
        ASSERT_EQ(TextOf(wav.WriteOut(m_folder("trimmed.wav"))), "");
        // Even with no data left, the file is the 44-byte header plus the data bytes.
        EXPECT_EQ(m_folder.Get("trimmed.wav").size(), 44 + c.expectedBytes);
        EXPECT_FALSE(WavFile::IsCorrupt(m_folder("trimmed.wav")));
    }
}

TEST(WavFile, NormaliseBringsEachChannelToFullScale)
{
    // Each channel's largest magnitude is scaled to 32767, with truncation: for peak 200, 100 →
    // 16383.5 → 16383 and 50 → 8191.
    struct Case {
        unsigned short channels;
        std::vector<std::int16_t> in;
        std::vector<std::int16_t> out;
    };
    // An all-zero channel stays zero, -32768 has peak 32768 and maps to -32767, and an empty take
    // stays empty.
    const Case cases[] = {
        { 1, { 100, -200, 50 }, { 16383, -32767, 8191 } },
        { 2, { 100, 0, -50, 0 }, { 32767, 0, -16383, 0 } },
        { 2, { 1000, -4, 2000, 8 }, { 16383, -16383, 32767, 32767 } },
        { 1, { -32768, 16384 }, { -32767, 16383 } },
        { 1, {}, {} },
    };
    for (const Case& c : cases) {
        WavFile wav(c.channels, 16000);
        wav.AppendAudio(c.in.data(), static_cast<unsigned long>(2 * c.in.size()));
        wav.Normalise();
        EXPECT_EQ(SamplesOf(wav), c.out);
    }
}

TEST_F(WavFileTest, IsCorruptComparesTheLengthWithTheHeader)
{
    // 500 mono samples, so the header records 1000 data bytes.
    const String path = WriteWav("good.wav", 1, 16000, std::vector<std::int16_t>(500, 3));
    const std::string good = m_folder.Get("good.wav");
    struct Case {
        const char* name;
        std::string bytes;
        bool corrupt;
    };
    // Only an exact match of file length and 44 plus the header's data length passes. A file of
    // just the header fails because its header still claims 1000 bytes. A file too short to hold
    // the header fails, and so does a missing file.
    const Case cases[] = {
        { "exact.wav", good, false },
        { "longer.wav", good + "x", true },
        { "shorter.wav", good.substr(0, good.size() - 1), true },
        { "header-only.wav", good.substr(0, 44), true },
        { "short.wav", good.substr(0, 43), true },
        { "empty.wav", "", true },
    };
    for (const Case& c : cases) {
        m_folder.Put(c.name, c.bytes);
        EXPECT_EQ(WavFile::IsCorrupt(m_folder(c.name)), c.corrupt) << c.name;
    }
    EXPECT_TRUE(WavFile::IsCorrupt(m_folder("missing.wav")));
}

TEST_F(WavFileTest, HostileWavHeadersGiveErrors)
{
    // 400 samples in stereo, so the data length at offset 40 is 800.
    WriteWav("good.wav", 2, 16000, std::vector<std::int16_t>(400, 3));
    const std::string good = m_folder.Get("good.wav");
    struct Case {
        const char* name;
        std::size_t at;
        int width;
        std::uint32_t value;
        std::size_t keep;
        const char* error;
    };
    const std::size_t all = good.size();
    // The largest 32-bit length must still be reported as too short, not wrapped into a passing
    // size. Only 16-bit samples and 1 or 2 channels are accepted. Offsets 22, 34 and 40 hold
    // channels, bits per sample and data length.
    const Case cases[] = {
        { "length beyond the file", 40, 4, 802, all, "WAVE file shorter than its header says" },
        { "largest length", 40, 4, 0xFFFFFFFFu, all, "WAVE file shorter than its header says" },
        { "truncated data", 40, 4, 800, all - 1, "WAVE file shorter than its header says" },
        { "no channels", 22, 2, 0, all, "WAVE Format not supported" },
        { "three channels", 22, 2, 3, all, "WAVE Format not supported" },
        { "most channels", 22, 2, 0xFFFF, all, "WAVE Format not supported" },
        { "8 bits", 34, 2, 8, all, "WAVE Format not supported" },
        { "32 bits", 34, 2, 32, all, "WAVE Format not supported" },
        { "header cut short", 40, 4, 800, 43, "WAVE file too short for its header" },
        { "empty file", 40, 4, 800, 0, "WAVE file too short for its header" },
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        if (c.width == 4)
            Put32(bytes, c.at, c.value);
        else
            Put16(bytes, c.at, static_cast<std::uint16_t>(c.value));
        // Truncation comes after patching, because Put32 at offset 40 would throw on a 43-byte or
        // empty string.
        bytes.resize(c.keep);
        m_folder.Put("hostile.wav", bytes);

        WavFile wav(1, 16000);
        // The image already holds samples, so the test can show that a failed ReadIn leaves them
        // in place.
        const std::vector<std::int16_t> kept { 1, 2, 3 };
        wav.AppendAudio(kept.data(), 6);
        EXPECT_EQ(TextOf(wav.ReadIn(m_folder("hostile.wav"))), c.error) << c.name;
        EXPECT_EQ(SamplesOf(wav), kept) << c.name;
        // Compress checks the input WAV the same way and reports the same text, without creating
        // the output file.
        EXPECT_EQ(TextOf(WavFile::Compress(m_folder("hostile.wav"), m_folder("hostile.adp"))), c.error) << c.name;
        EXPECT_FALSE(std::filesystem::exists(m_folder.Native("hostile.adp"))) << c.name;
    }
}

TEST_F(WavFileTest, MissingInputsCannotBeFound)
{
    // Both directions give the same message for an input that does not exist.
    EXPECT_EQ(TextOf(WavFile::Compress(m_folder("none.wav"), m_folder("out.adp"))), "Cannot find input file");
    EXPECT_EQ(TextOf(WavFile::Decompress(m_folder("none.adp"), m_folder("out.wav"))), "Cannot find input file");
}

TEST_F(WavFileTest, CompressedOutputThatCannotBeWrittenIsAnError)
{
    const String wav = WriteWav("take.wav", 1, 16000, std::vector<std::int16_t>(100, 5));
    // The output folder does not exist, so Compress must fail, and so must Decompress below.
    EXPECT_NE(TextOf(WavFile::Compress(wav, m_folder("no/folder/take.adp"))), "");
    ASSERT_EQ(TextOf(WavFile::Compress(wav, m_folder("take.adp"))), "");
    EXPECT_NE(TextOf(WavFile::Decompress(m_folder("take.adp"), m_folder("no/folder/take.wav"))), "");
}

TEST_F(WavFileTest, CompressedLayoutOfTwoSamples)
{
    // First sample 0 stored, then 100 coded from step 7: 100 ≥ 7, 93 ≥ 3, 90 ≥ 1 → code 7,
    // in the high nibble.
    const String wav = WriteWav("two.wav", 1, 16000, { 0, 100 });
    ASSERT_EQ(TextOf(WavFile::Compress(wav, m_folder("two.adp"))), "");
    const std::string bytes = m_folder.Get("two.adp");
    // The layout is a 32-byte header, a copy of the 44-byte WAV header, then one code byte.
    ASSERT_EQ(bytes.size(), 77u);
    EXPECT_EQ(bytes.substr(0, 4), "adp ");
    // Decompress checks this field against the others and rejects a file where they disagree.
    EXPECT_EQ(Get32(bytes, 4), 25u);
    EXPECT_EQ(Get32(bytes, 8), 1u);
    // The sample count covers all channels, including the first sample, which is not coded.
    EXPECT_EQ(Get32(bytes, 12), 2u);
    // The hostile test treats offsets 18 and 22 as step indices, with 89 past the table. Here all
    // four fields are zero.
    EXPECT_EQ(Get16(bytes, 16), 0u);
    EXPECT_EQ(Get16(bytes, 18), 0u);
    EXPECT_EQ(Get16(bytes, 20), 0u);
    EXPECT_EQ(Get16(bytes, 22), 0u);
    EXPECT_EQ(bytes.substr(24, 4), "data");
    // The count of code bytes that follow the embedded WAV header.
    EXPECT_EQ(Get32(bytes, 28), 1u);
    // The embedded WAV header is byte-for-byte the one from the input file.
    EXPECT_EQ(bytes.substr(32, 44), m_folder.Get("two.wav").substr(0, 44));
    EXPECT_EQ(static_cast<unsigned char>(bytes[76]), 0x70);

    ASSERT_EQ(TextOf(WavFile::Decompress(m_folder("two.adp"), m_folder("back.wav"))), "");
    // 0 + 7/8 + 7 + 3 + 1 with integer shifts.
    EXPECT_EQ(SamplesOf(m_folder.Get("back.wav")), (std::vector<std::int16_t> { 0, 11 }));
}

TEST_F(WavFileTest, CompressedSizesAndRoundTripLengths)
{
    // The first sample of each channel sits in the header, and each later sample takes a nibble,
    // two per byte, rounded up. Mono 16001 samples code 16000 in 8000 bytes, stereo 9600 code 9598
    // in 4799, and stereo 3 codes one sample in 1 byte.
    struct Case {
        unsigned short channels;
        std::size_t samples;
        std::size_t compressedBytes;
    };
    const Case cases[] = {
        { 1, 0, 76 },
        { 1, 1, 76 },
        { 1, 2, 77 },
        { 1, 3, 77 },
        { 1, 16001, 76 + 8000 },
        { 2, 0, 76 },
        { 2, 1, 76 },
        { 2, 2, 76 },
        { 2, 3, 77 },
        { 2, 4, 77 },
        { 2, 9600, 76 + 4799 },
    };
    for (const Case& c : cases) {
        std::vector<std::int16_t> samples(c.samples);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>(1000 * std::sin(0.05 * static_cast<double>(i)) - 321);
        const String wav = WriteWav("in.wav", c.channels, 16000, samples);
        ASSERT_EQ(TextOf(WavFile::Compress(wav, m_folder("in.adp"))), "");
        EXPECT_EQ(m_folder.Get("in.adp").size(), c.compressedBytes) << c.channels << " x " << c.samples;
        ASSERT_EQ(TextOf(WavFile::Decompress(m_folder("in.adp"), m_folder("out.wav"))), "");

        const std::string in = m_folder.Get("in.wav");
        const std::string out = m_folder.Get("out.wav");
        // A round trip gives back the same length and the same 44-byte header.
        ASSERT_EQ(out.size(), in.size());
        EXPECT_EQ(out.substr(0, 44), in.substr(0, 44));
        const auto decoded = SamplesOf(out);
        // The first sample of each channel comes back exactly, since it is stored rather than
        // coded.
        for (std::size_t i = 0; i < std::min<std::size_t>(c.channels, c.samples); ++i)
            EXPECT_EQ(decoded[i], samples[i]);
        EXPECT_FALSE(WavFile::IsCorrupt(m_folder("out.wav")));
    }
}

TEST_F(WavFileTest, CompressRoundTripStaysWithinTheCodecErrorBound)
{
    struct Case {
        const char* name;
        unsigned short channels;
        // Sample i of channel c.
        double (*signal)(std::size_t i, unsigned short c);
        // Largest error allowed once the step size has adapted, and the least
        // signal-to-error ratio over the whole take, in dB.
        int largestError;
        double leastSnrDb;
    };
    const Case cases[] = {
        { "silence", 1, [](std::size_t, unsigned short) { return 0.0; }, 0, 0.0 },
        { "speech-band tone", 1,
            [](std::size_t i, unsigned short) { return 12000 * std::sin(2 * std::numbers::pi * 440 * i / 16000.0); },
            400, 28.0 },
        { "two tones in stereo", 2,
            [](std::size_t i, unsigned short c) {
                return (c == 0 ? 9000.0 : 3000.0)
                    * std::sin(2 * std::numbers::pi * (c == 0 ? 300 : 1200) * i / 16000.0);
            },
            400, 28.0 },
        { "full-scale low tone", 1,
            [](std::size_t i, unsigned short) { return 32767 * std::sin(2 * std::numbers::pi * 100 * i / 16000.0); },
            600, 40.0 },
    };
    const std::size_t frames = 16000;
    // The largest-error check skips the first 200 frames while the step size adapts from its
    // starting value; the SNR still covers every sample.
    const std::size_t settled = 200;
    for (const Case& c : cases) {
        std::vector<std::int16_t> samples(frames * c.channels);
        for (std::size_t i = 0; i < frames; ++i)
            for (unsigned short ch = 0; ch < c.channels; ++ch)
                samples[i * c.channels + ch] = static_cast<std::int16_t>(c.signal(i, ch));
        const String wav = WriteWav("in.wav", c.channels, 16000, samples);
        ASSERT_EQ(TextOf(WavFile::Compress(wav, m_folder("in.adp"))), "");
        ASSERT_EQ(TextOf(WavFile::Decompress(m_folder("in.adp"), m_folder("out.wav"))), "");
        const auto decoded = SamplesOf(m_folder.Get("out.wav"));
        ASSERT_EQ(decoded.size(), samples.size());

        double signal = 0, noise = 0;
        int largest = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The int16 values are promoted to int before subtracting, so the difference cannot
            // overflow.
            const int error = std::abs(decoded[i] - samples[i]);
            signal += static_cast<double>(samples[i]) * samples[i];
            noise += static_cast<double>(error) * error;
            if (i >= settled * c.channels)
                largest = std::max(largest, error);
        }
        EXPECT_LE(largest, c.largestError) << c.name;
        // Silence has no signal energy, so its SNR is skipped rather than taking the log of 0/0.
        if (signal > 0) {
            EXPECT_GE(10 * std::log10(signal / noise), c.leastSnrDb) << c.name;
        }
    }
}

TEST_F(WavFileTest, HostileCompressedHeadersGiveErrors)
{
    // 10 stereo samples leave 8 to code, hence 4 code bytes after the 76 header bytes.
    const std::vector<std::int16_t> samples { 100, -100, 300, -300, 900, -900, 2700, -2700, 100, 0 };
    const String wav = WriteWav("good.wav", 2, 16000, samples);
    ASSERT_EQ(TextOf(WavFile::Compress(wav, m_folder("good.adp"))), "");
    const std::string good = m_folder.Get("good.adp");
    ASSERT_EQ(good.size(), 76u + 4);

    struct Case {
        const char* name;
        std::size_t at;
        int width;
        std::uint32_t value;
        std::size_t keep;
    };
    const std::size_t all = good.size();
    // Cases with width 0 only truncate. Offsets 32 + 40 and 32 + 22 patch the embedded WAV header:
    // its data length, and a channel count of 1 that conflicts with the 2 at offset 8. 12 samples
    // is more than the 20 data bytes of the WAV header hold.
    const Case cases[] = {
        { "no channels", 8, 4, 0, all },
        { "three channels", 8, 4, 3, all },
        { "largest channel count", 8, 4, 0xFFFFFFFFu, all },
        { "more samples than the WAV holds", 12, 4, 12, all },
        { "largest sample count", 12, 4, 0xFFFFFFFFu, all },
        { "step index past the table", 18, 2, 89, all },
        { "negative step index", 22, 2, 0xFFFF, all },
        { "code bytes beyond the file", 28, 4, 5, all },
        { "largest code bytes", 28, 4, 0xFFFFFFFFu, all },
        { "code bytes and their sum disagree", 4, 4, 99, all },
        { "sum that wraps", 4, 4, 3, all },
        { "WAV header claims more data", 32 + 40, 4, 40, all },
        { "WAV header claims the most data", 32 + 40, 4, 0xFFFFFFFFu, all },
        { "WAV header with one channel", 32 + 22, 2, 1, all },
        { "WAV header with 8 bits", 32 + 34, 2, 8, all },
        { "code block cut short", 0, 0, 0, all - 1 },
        { "WAV header cut short", 0, 0, 0, 75 },
        { "ADPCM header only", 0, 0, 0, 32 },
        { "empty", 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        if (c.width == 4)
            Put32(bytes, c.at, c.value);
        else if (c.width == 2)
            Put16(bytes, c.at, static_cast<std::uint16_t>(c.value));
        bytes.resize(c.keep);
        m_folder.Put("hostile.adp", bytes);
        const std::string error = TextOf(WavFile::Decompress(m_folder("hostile.adp"), m_folder("hostile.wav")));
        // rfind at position 0 checks that the error starts with this prefix, whatever detail
        // follows.
        EXPECT_EQ(error.rfind("Damaged compressed WAV file:", 0), 0u) << c.name << ": " << error;
        // No output WAV may be left behind after a rejected input.
        EXPECT_FALSE(std::filesystem::exists(m_folder.Native("hostile.wav"))) << c.name;
    }
}

} // namespace Orvex::Testing
