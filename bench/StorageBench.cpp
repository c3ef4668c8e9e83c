// Production-sized XML files on disc, and the archive chain of a 50 MB recording (zip,
// Base64 ".dat" and back), each beside a reference: Poco's DOM parser reading the same
// file, and the zip, base64 and unzip command-line tools on the same recording.
#include "bench/ProductionDocument.h"
#include "foundation/XML.h"
#include "storage/Archives.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

using Orvex::ErrorInfo;
using Orvex::String;
using Orvex::XML;
using Orvex::Bench::BuildProduction;

// A folder for one benchmark's files, removed afterwards.
class Scratch {
public:
    // The folder name depends only on the process id, so every Scratch in one process names the
    // same folder; each benchmark makes one and removes it when it ends.
    Scratch()
        : m_path(std::filesystem::temp_directory_path() / ("cuemora-bench-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_path);
    }
    ~Scratch() { std::filesystem::remove_all(m_path); }
    // Joins a file name onto the folder; an empty name gives the folder path itself, as the shell
    // command below uses.
    std::string operator()(const std::string& name) const { return (m_path / name).string(); }
    String Path(const std::string& name) const { return Orvex::FromUTF8((*this)(name)); }

private:
    std::filesystem::path m_path;
};

// Returns true when the call failed: the benchmark is marked skipped with the error's text, and
// the error is deleted because the caller owns it.
bool Failed(benchmark::State& state, ErrorInfo* error)
{
    if (!error)
        return false;
    state.SkipWithError(Orvex::ToUTF8(error->Text()).c_str());
    delete error;
    return true;
}

// Writes Production.xml of the benchmark's scale; false (the benchmark skipped) on error.
bool WriteProductionFile(benchmark::State& state, const Scratch& scratch)
{
    XML document(L"Production");
    BuildProduction(document, state.range(0));
    return !Failed(state, document.Write(scratch.Path("Production.xml")));
}

const long kScales[] = { 1, 10, 100 };

void Scales(benchmark::internal::Benchmark* b)
{
    for (long scale : kScales)
        b->Arg(scale);
}

void XmlWriteFile(benchmark::State& state)
{
    Scratch scratch;
    XML document(L"Production");
    // Built once outside the loop, so only writing the file is timed.
    BuildProduction(document, state.range(0));
    for (auto _ : state) {
        if (Failed(state, document.Write(scratch.Path("Production.xml"))))
            break;
    }
    // The byte rate uses the size of the last file written; for example, a 2 MB file over 50
    // iterations counts 100 MB.
    state.SetBytesProcessed(
        state.iterations() * static_cast<long>(std::filesystem::file_size(scratch("Production.xml"))));
}
BENCHMARK(XmlWriteFile)->Apply(Scales)->Unit(benchmark::kMillisecond);

void XmlReadFile(benchmark::State& state)
{
    Scratch scratch;
    // The file is written before timing starts; on failure the benchmark has already been skipped.
    if (!WriteProductionFile(state, scratch))
        return;
    for (auto _ : state) {
        // A fresh document each pass, so every read starts empty.
        XML document;
        if (Failed(state, document.ReadFile(scratch.Path("Production.xml"))))
            break;
        // Using the nested count keeps the parsed tree from being optimised away.
        benchmark::DoNotOptimize(document.GetRoot()->GetNestedCount());
    }
    state.SetBytesProcessed(
        state.iterations() * static_cast<long>(std::filesystem::file_size(scratch("Production.xml"))));
}
BENCHMARK(XmlReadFile)->Apply(Scales)->Unit(benchmark::kMillisecond);

void PocoDomParseFile(benchmark::State& state)
{
    Scratch scratch;
    if (!WriteProductionFile(state, scratch))
        return;
    for (auto _ : state) {
        Poco::XML::DOMParser parser;
        // The AutoPtr releases the document at the end of each pass, so its teardown is timed too.
        Poco::AutoPtr<Poco::XML::Document> document = parser.parse(scratch("Production.xml"));
        benchmark::DoNotOptimize(document.get());
    }
    state.SetBytesProcessed(
        state.iterations() * static_cast<long>(std::filesystem::file_size(scratch("Production.xml"))));
}
BENCHMARK(PocoDomParseFile)->Apply(Scales)->Unit(benchmark::kMillisecond);

// 50 MB of 16-bit mono samples: a voice-like tone with noise, about as compressible as a
// recorded line.
void WriteRecording(const std::string& path)
{
    // 52,428,800 bytes, which is 26,214,400 two-byte samples.
    constexpr std::size_t kBytes = 50u * 1024 * 1024;
    std::string samples(kBytes, '\0');
    // A fixed seed writes the same bytes on every run.
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 300.0);
    for (std::size_t i = 0; i + 1 < kBytes; i += 2) {
        // t steps by 1/16000 per sample, so the 220-cycle sine repeats about every 72.7 samples.
        const double t = static_cast<double>(i / 2) / 16000.0;
        const auto value = static_cast<int16_t>(4000.0 * std::sin(2 * M_PI * 220.0 * t) + noise(random));
        samples[i] = static_cast<char>(value & 0xFF);
        samples[i + 1] = static_cast<char>((value >> 8) & 0xFF);
    }
    // The temporary stream closes at the end of this statement, so the file is complete before
    // zipping.
    std::ofstream(path, std::ios::binary).write(samples.data(), static_cast<std::streamsize>(samples.size()));
}

void DatChain(benchmark::State& state)
{
    Scratch scratch;
    WriteRecording(scratch("line.wav"));
    std::filesystem::create_directory(scratch("received"));
    for (auto _ : state) {
        unsigned long size = 0;
        // Each stage reads the previous stage's output, and the chain stops at the first failure.
        if (Failed(state, Orvex::ZipSingleFile(scratch.Path("line.wav"), scratch.Path("line.zip")))
            || Failed(state, Orvex::ZipToDat(scratch.Path("line.zip"), scratch.Path("line.dat"), size))
            || Failed(state, Orvex::DatToZip(scratch.Path("line.dat"), scratch.Path("back.zip")))
            || Failed(state, Orvex::Unzip(scratch.Path("back.zip"), scratch.Path("received"))))
            break;
    }
}
BENCHMARK(DatChain)->Unit(benchmark::kSecond)->Iterations(2);

void ZipAndBase64Tools(benchmark::State& state)
{
    Scratch scratch;
    WriteRecording(scratch("line.wav"));
    std::filesystem::create_directory(scratch("received"));
    // -j stores the file without its folder, -w 0 writes the Base64 on one line as the library's
    // encoder does, and -o lets unzip overwrite the file from the previous pass.
    const std::string command = "cd '" + scratch("")
        + "' && zip -q -9 -j line.zip line.wav && base64 -w 0 line.zip > line.dat"
        + " && base64 -d line.dat > back.zip && unzip -q -o back.zip -d received";
    for (auto _ : state) {
        // Without this, zip would update the archive left by the previous pass instead of making a
        // new one.
        std::filesystem::remove(scratch("line.zip"));
        // Any failing step ends the && chain with a nonzero status.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the command-line tools failed");
            break;
        }
    }
}
BENCHMARK(ZipAndBase64Tools)->Unit(benchmark::kSecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
