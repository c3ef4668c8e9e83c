// A full cast recording on its way through the server: a transfer package of 500 lines
// of 30 KB each is built, zipped, turned into Base64 ".dat" text and cut into the upload's
// 4,194,304-byte parts, then joined, decoded, unzipped and split on the receiving side.
// Each stage's time per round trip is a counter in milliseconds.
#include "net/TransferPackage.h"
#include "storage/Archives.h"
#include "storage/ReadableFile.h"
#include "storage/WriteableFile.h"
#include "storage/testing/TestFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Orvex::ErrorInfo;
using Orvex::String;
using Orvex::TransferEntry;
using Orvex::Testing::TestFolder;

constexpr int kEntries = 500;
constexpr std::size_t kEntryBytes = 30 * 1024;
constexpr std::size_t kPartBytes = 4194304;

bool Failed(benchmark::State& state, ErrorInfo* error)
{
    if (!error)
        return false;
    state.SkipWithError(Orvex::ToUTF8(error->Text()).c_str());
    delete error;
    return true;
}

// Compressed speech is close to random: most of each entry is random bytes, with one
// quiet stretch in sixteen (small values only) that deflate can shrink a little.
std::vector<TransferEntry> MakeEntries()
{
    std::mt19937 random(29);
    std::vector<TransferEntry> entries;
    for (int i = 0; i < kEntries; ++i) {
        TransferEntry entry { String(L"Line ") << i, std::vector<unsigned char>(kEntryBytes) };
        const std::string header("RIFF\x24\x78\0\0WAVEfmt ", 16);
        std::copy(header.begin(), header.end(), entry.data.begin());
        for (std::size_t at = header.size(); at < kEntryBytes; ++at) {
            const bool quiet = (at / 256) % 16 == 7;
            entry.data[at] = static_cast<unsigned char>(quiet ? random() % 16 : random());
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

const char* const kXml = "<Recording Character=\"Hamlet\" Lines=\"500\"/>";

// Times one stage into a counter; false (the benchmark skipped) on error.
class Stages {
public:
    explicit Stages(benchmark::State& state)
        : m_state(state)
    {
    }

    template <typename Stage>
    bool Run(const char* name, Stage stage)
    {
        const auto start = std::chrono::steady_clock::now();
        ErrorInfo* error = stage();
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        m_state.counters[std::string(name) + "_ms"] = benchmark::Counter(
            m_state.counters[std::string(name) + "_ms"].value + elapsed.count(), benchmark::Counter::kAvgIterations);
        return !Failed(m_state, error);
    }

private:
    benchmark::State& m_state;
};

[[nodiscard]] ErrorInfo* ReadAll(const String& path, std::string& bytes)
{
    Orvex::ReadableFile file(path, nullptr);
    ORVEX_TRY(file.Open());
    bytes.resize(static_cast<std::size_t>(file.GetFileSize()));
    ORVEX_TRY(file.ReadFile(bytes.data(), static_cast<unsigned long>(bytes.size())));
    return file.Close();
}

[[nodiscard]] ErrorInfo* WriteAll(const String& path, const char* bytes, std::size_t size, bool append)
{
    Orvex::WriteableFile file(path, nullptr);
    ORVEX_TRY(file.Open(append));
    ORVEX_TRY(file.WritePrecise(bytes, static_cast<unsigned long>(size)));
    return file.Close();
}

// The upload reads the whole ".dat" into pieces and sends each as a file of its own.
[[nodiscard]] ErrorInfo* CutIntoParts(const TestFolder& folder, int& parts)
{
    std::string text;
    ORVEX_TRY(ReadAll(folder("sender/transfer.dat"), text));
    parts = 0;
    for (std::size_t at = 0; at < text.size(); at += kPartBytes) {
        const std::size_t size = std::min(kPartBytes, text.size() - at);
        ++parts;
        ORVEX_TRY(WriteAll(folder("parts/" + std::to_string(parts) + ".dat"), text.data() + at, size, false));
    }
    return nullptr;
}

// The download joins the received pieces in order into the stem's ".dat".
[[nodiscard]] ErrorInfo* JoinParts(const TestFolder& folder, int parts)
{
    std::string joined;
    for (int part = 1; part <= parts; ++part) {
        std::string piece;
        ORVEX_TRY(ReadAll(folder("parts/" + std::to_string(part) + ".dat"), piece));
        joined += piece;
    }
    return WriteAll(folder("receiver/Hamlet.dat"), joined.data(), joined.size(), false);
}

void PrepareFolders(const TestFolder& folder)
{
    for (const char* name : { "sender", "parts", "receiver", "receiver/unzipped" })
        std::filesystem::create_directories(folder.Native(name));
}

// Each stage through the storage and package functions it is made of.
void TransferStages(benchmark::State& state)
{
    const std::vector<TransferEntry> entries = MakeEntries();
    TestFolder folder;
    PrepareFolders(folder);
    Stages stages(state);
    unsigned long datSize = 0;
    int parts = 0;
    for (auto _ : state) {
        if (!stages.Run("1_build",
                [&] {
                    return Orvex::BuildTransferPackage(folder("sender/transfer.tmp"), Orvex::FromUTF8(kXml), entries);
                })
            || !stages.Run("2_zip",
                [&] { return Orvex::ZipSingleFile(folder("sender/transfer.tmp"), folder("sender/transfer.zip")); })
            || !stages.Run("3_base64",
                [&] { return Orvex::ZipToDat(folder("sender/transfer.zip"), folder("sender/transfer.dat"), datSize); })
            || !stages.Run("4_parts", [&] { return CutIntoParts(folder, parts); })
            || !stages.Run("5_join", [&] { return JoinParts(folder, parts); })
            || !stages.Run("6_decode",
                [&] { return Orvex::DatToZip(folder("receiver/Hamlet.dat"), folder("receiver/Hamlet.zip")); })
            || !stages.Run(
                "7_unzip", [&] { return Orvex::Unzip(folder("receiver/Hamlet.zip"), folder("receiver/unzipped")); })
            || !stages.Run("8_split", [&] {
                   return Orvex::SplitTransferPackage(
                       folder("receiver/unzipped/transfer.tmp"), folder("receiver"), L"Hamlet");
               }))
            break;
    }
    state.counters["dat_MB"] = static_cast<double>(datSize) / 1e6;
    state.counters["parts"] = parts;
    state.SetBytesProcessed(state.iterations() * kEntries * static_cast<long>(kEntryBytes));
}
BENCHMARK(TransferStages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The sending and receiving sides as the application calls them.
void TransferPackAndUnpack(benchmark::State& state)
{
    const std::vector<TransferEntry> entries = MakeEntries();
    TestFolder folder;
    PrepareFolders(folder);
    Stages stages(state);
    unsigned long datSize = 0;
    int parts = 0;
    for (auto _ : state) {
        if (!stages.Run("1_pack",
                [&] { return Orvex::PackTransferFiles(folder("sender"), Orvex::FromUTF8(kXml), entries, datSize); })
            || !stages.Run("2_parts", [&] { return CutIntoParts(folder, parts); })
            || !stages.Run("3_join", [&] { return JoinParts(folder, parts); })
            || !stages.Run("4_unpack", [&] { return Orvex::UnpackTransferDat(folder("receiver"), L"Hamlet"); }))
            break;
    }
    state.SetBytesProcessed(state.iterations() * kEntries * static_cast<long>(kEntryBytes));
}
BENCHMARK(TransferPackAndUnpack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
