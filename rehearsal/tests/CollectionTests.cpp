// A downloaded role or mix unpacked into its folder: the XML and one playable WAV per
// line, and a damaged download that leaves the last good files as they were.
#include "rehearsal/productions/DownloadUnpack.h"

#include "audio/wav/WavFile.h"
#include "foundation/TextUtilities.h"
#include "net/TransferPackage.h"
#include "storage/Archives.h"
#include "storage/FileBytes.h"
#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

constexpr int kRate = 16000;

std::vector<short> Tone(double frequency, int count)
{
    std::vector<short> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<std::size_t>(i)] = static_cast<short>(8000 * std::sin(2 * M_PI * frequency * i / kRate));
    return samples;
}

class Unpacking : public ::testing::Test {
protected:
    // Packs a role of the given takes as the member's upload does and puts the download,
    // as the server hands it back, into the mix folder as `stem`.dat.
    void Download(const std::string& stem, const std::vector<std::vector<short>>& takes)
    {
        std::filesystem::create_directories(m_sending.Root());
        std::vector<TransferEntry> entries;
        for (std::size_t i = 0; i < takes.size(); ++i) {
            const std::string wav = m_sending.Native("take.wav");
            WavFile take(1, kRate);
            take.AppendAudio(takes[i].data(), static_cast<unsigned long>(takes[i].size() * sizeof(short)));
            ASSERT_EQ(TextOf(take.WriteOut(FromUTF8(wav))), "");
            ASSERT_EQ(TextOf(WavFile::Compress(FromUTF8(wav), m_sending("compressed.wav"))), "");
            TransferEntry entry { FromUTF8(std::to_string(i + 1)), {} };
            ASSERT_EQ(TextOf(ReadFileBytes(m_sending("compressed.wav"), entry.data)), "");
            entries.push_back(std::move(entry));
        }
        unsigned long size = 0;
        ASSERT_EQ(TextOf(PackTransferFiles(FromUTF8(m_sending.Root().string()),
                      L"<RoleRecording>" + FromUTF8(stem) + L"</RoleRecording>", entries, size)),
            "");
        std::filesystem::create_directories(m_mix.Root());
        std::filesystem::copy_file(m_sending.Root() / "transfer.dat", m_mix.Root() / (stem + ".dat"),
            std::filesystem::copy_options::overwrite_existing);
    }

    std::vector<short> Take(const std::string& name) { return ReadTake(m_mix.Native(name)); }

    static std::vector<short> ReadTake(const std::string& path)
    {
        WavFile wav(1, kRate);
        if (!TextOf(wav.ReadIn(FromUTF8(path))).empty())
            return {};
        std::vector<short> samples(static_cast<std::size_t>(wav.Frames()));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = wav.SampleAt(i);
        return samples;
    }

    // Every name in the mix folder.
    std::vector<std::string> Listed() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_mix.Root()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TestFolder m_sending;
    TestFolder m_mix;
};

// A role of two lines: its XML and two playable WAVs holding the takes (within the
// compressed form's error), the download's own files beside them, nothing else.
TEST_F(Unpacking, ARoleBecomesItsXmlAndOnePlayableWavPerLine)
{
    const std::vector<std::vector<short>> takes { Tone(440, kRate), Tone(660, kRate / 2) };
    Download("P12345678_Miranda", takes);
    ASSERT_EQ(TextOf(UnpackDownload(FromUTF8(m_mix.Root().string()), L"P12345678_Miranda.dat")), "");
    EXPECT_EQ(Listed(),
        (std::vector<std::string> { "P12345678_Miranda.dat", "P12345678_Miranda.xml", "P12345678_Miranda.zip",
            "P12345678_Miranda_1.wav", "P12345678_Miranda_2.wav", "transfer.tmp" }));
    for (std::size_t i = 0; i < takes.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        const std::vector<short> unpacked = Take("P12345678_Miranda_" + std::to_string(i + 1) + ".wav");
        ASSERT_EQ(unpacked.size(), takes[i].size());
        // The compressed form's error, once its step size has adapted, and over the whole take.
        int worst = 0;
        double signal = 0;
        double noise = 0;
        for (std::size_t s = 0; s < unpacked.size(); ++s) {
            const int error = unpacked[s] - takes[i][s];
            if (s >= 200)
                worst = std::max(worst, std::abs(error));
            signal += static_cast<double>(takes[i][s]) * takes[i][s];
            noise += static_cast<double>(error) * error;
        }
        EXPECT_LT(worst, 600) << "the line is not the take";
        EXPECT_GT(10 * std::log10(signal / noise), 25.0);
    }
}

// A download cut short, or one whose package is damaged or lies, is refused; the files of
// the last good download are untouched and nothing is left of the attempt.
TEST_F(Unpacking, ADamagedDownloadLeavesTheLastGoodFiles)
{
    const String folder = FromUTF8(m_mix.Root().string());
    Download("P12345678_Miranda", { Tone(440, kRate) });
    ASSERT_EQ(TextOf(UnpackDownload(folder, L"P12345678_Miranda.dat")), "");
    const std::vector<short> good = Take("P12345678_Miranda_1.wav");
    const std::vector<std::string> goodFiles = Listed();

    const struct {
        const char* damage;
        std::size_t keep;
    } cases[] = { { "a truncated download", 100 }, { "an empty download", 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        Download("P12345678_Miranda", { Tone(880, kRate), Tone(220, kRate) });
        std::filesystem::resize_file(m_mix.Root() / "P12345678_Miranda.dat", c.keep);
        EXPECT_NE(TextOf(UnpackDownload(folder, L"P12345678_Miranda.dat")), "");
        EXPECT_EQ(Take("P12345678_Miranda_1.wav"), good) << "the last good take was replaced";
        EXPECT_FALSE(std::filesystem::exists(m_mix.Root() / "P12345678_Miranda_2.wav"));
        std::vector<std::string> left = Listed();
        std::erase(left, "P12345678_Miranda.dat");
        std::vector<std::string> expected = goodFiles;
        std::erase(expected, "P12345678_Miranda.dat");
        EXPECT_EQ(left, expected) << "the attempt left files behind";
    }
    // Packages that lie: an entry climbing out of the folder, a length beyond the package.
    auto le = [](std::uint32_t n) {
        return std::string { static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff),
            static_cast<char>((n >> 16) & 0xff), static_cast<char>(n >> 24) };
    };
    auto field = [&](const std::string& bytes) { return le(static_cast<std::uint32_t>(bytes.size())) + bytes; };
    const std::string xml = field(std::string("<a/>", 4) + '\0');
    const struct {
        const char* lie;
        std::string package;
    } lies[] = {
        { "a climbing entry", xml + le(1) + field(std::string("../../evil", 10) + '\0') + field("abc") },
        { "a lying length", xml + le(1) + field(std::string("1", 1) + '\0') + le(100000) + "abc" },
    };
    for (const auto& l : lies) {
        SCOPED_TRACE(l.lie);
        std::ofstream(m_sending.Native("transfer.tmp"), std::ios::binary) << l.package;
        ASSERT_EQ(TextOf(ZipSingleFile(m_sending("transfer.tmp"), m_sending("transfer.zip"))), "");
        unsigned long size = 0;
        ASSERT_EQ(TextOf(ZipToDat(
                      m_sending("transfer.zip"), FromUTF8((m_mix.Root() / "P12345678_Miranda.dat").string()), size)),
            "");
        EXPECT_NE(TextOf(UnpackDownload(folder, L"P12345678_Miranda.dat")), "");
        EXPECT_EQ(Take("P12345678_Miranda_1.wav"), good) << "the last good take was replaced";
        EXPECT_FALSE(std::filesystem::exists(m_mix.Root().parent_path() / "evil"));
        EXPECT_FALSE(std::filesystem::exists(m_mix.Root().parent_path().parent_path() / "evil"));
    }
    // A stem that is not a plain file name never reaches the disc.
    for (const wchar_t* hostile : { L"../P1.dat", L".hidden.dat", L"P1/x.dat", L"P1" })
        EXPECT_NE(TextOf(UnpackDownload(folder, hostile)), "") << ToUTF8(hostile);
}

} // namespace
