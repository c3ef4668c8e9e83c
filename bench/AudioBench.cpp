// The audio engine on its three busy paths, each beside the bare libraries or a tool doing
// the same work: one 60 ms capture buffer from the device to the file sink (conversion and
// analysis) beside libsoxr, the WebRTC voice detector and the speexdsp denoiser called
// directly on the same buffers; a 10-second line read and converted for playback; and an
// hour of speech compressed to the transfer form and back. bench/audio_sox.sh times the
// sox command on the same files.
//
//   audio_bench [--audio_inputs=DIR] [--make_audio_inputs=DIR] [benchmark arguments...]
//       --make_audio_inputs writes the 10-second line and the hour of speech into DIR and
//       ends; --audio_inputs reads them from DIR (making any that is missing). Without
//       either the program makes its own in a temporary folder.
//
// The speech is a second of room noise and a sentence spoken by espeak-ng with the same
// noise under it, looped.
#include "audio/analysis/CaptureAnalyser.h"
#include "audio/analysis/platform/WebRtcVadFunctions.h"
#include "audio/chain/ExternalPushLink.h"
#include "audio/chain/InternalPushLink.h"
#include "audio/chain/RotatingFixedBuffers.h"
#include "audio/convert/AudioBufferTarget.h"
#include "audio/convert/AudioStreamConverter.h"
#include "audio/testing/SoundMeasures.h"
#include "audio/wav/WavFile.h"
#include "foundation/SafeItem.h"
#include "foundation/ThreadPool.h"
#include "foundation/VArray.h"

#include <benchmark/benchmark.h>
#include <soxr.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Orvex::Testing::Noise;

using Orvex::AudioStreamConverter;
using Orvex::AudioStreamConverterOutput;
using Orvex::ErrorInfo;
using Orvex::String;

// The capture device's buffer: 60 ms of stereo float at 48 kHz, which the capture chain
// turns into 60 ms of 16-bit mono at 16 kHz for the analyser and the file.
constexpr double kDeviceRate = 48000;
constexpr unsigned long kDeviceFrames = 2880;
constexpr int kSpeechRate = 16000;
constexpr unsigned long kBufferSamples = 960;
constexpr unsigned long kBufferBytes = kBufferSamples * sizeof(short);
constexpr double kBufferMs = 60;
constexpr double kBufferUs = kBufferMs * 1000;
// The detector and the denoiser take 20 ms frames, three to a buffer.
constexpr int kFrameSamples = 320;
constexpr int kFramesPerBuffer = 3;
constexpr int kRingSlots = 32;
constexpr int kVoiceDetectorMode = 1;
constexpr int kNoiseSuppressionDb = -25;

constexpr unsigned long kLineSeconds = 10;
constexpr unsigned long kHourSeconds = 3600;
// Room noise of RMS about 50 in sample units, as a quiet room gives through a headset.
constexpr unsigned long kQuietMs = 1000;

const char* const kSentence = "Now is the winter of our discontent, made glorious summer by this sun of York; "
                              "and all the clouds that loured upon our house in the deep bosom of the ocean buried.";
const char* const kLineFile = "line-10s.wav";
const char* const kHourFile = "speech-1h.wav";

bool Failed(benchmark::State& state, ErrorInfo* error)
{
    if (!error)
        return false;
    state.SkipWithError(Orvex::ToUTF8(error->Text()).c_str());
    delete error;
    return true;
}

// Takes an error's text and frees it; "" for no error.
std::string TextOf(ErrorInfo* error)
{
    if (!error)
        return "";
    std::string text = Orvex::ToUTF8(error->Text());
    delete error;
    return text;
}

// A folder for the program's files, removed when the program ends.
class Scratch {
public:
    Scratch()
        : m_path(std::filesystem::temp_directory_path() / ("cuemora-audio-bench-" + std::to_string(::getpid())))
    {
        std::filesystem::create_directories(m_path);
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string operator()(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

Scratch& TheScratch()
{
    static Scratch s_scratch;
    return s_scratch;
}

// Where the input files are; the scratch folder unless --audio_inputs named one.
std::filesystem::path& InputFolder()
{
    static std::filesystem::path s_folder;
    return s_folder;
}

std::string InputPath(const char* name)
{
    return InputFolder().empty() ? TheScratch()(name) : (InputFolder() / name).string();
}

// Every buffer a converter delivered to a staging list, joined; `lastFrames` of the last
// buffer are audio and the rest is padding.
template <typename Sample>
std::vector<Sample> Joined(
    const Orvex::NonSortableVArray<Orvex::SafeBuffer>& staging, unsigned long lastFrames, unsigned channels)
{
    std::vector<Sample> joined;
    for (unsigned long i = 0; i < staging.Count(); ++i) {
        const unsigned long samples = i + 1 == staging.Count() && lastFrames > 0
            ? lastFrames * channels
            : staging[i].Size() / static_cast<unsigned long>(sizeof(Sample));
        const auto* first = reinterpret_cast<const Sample*>(staging[i].Data());
        joined.insert(joined.end(), first, first + samples);
    }
    return joined;
}

// A second of digital silence and then the sentence, at 16 kHz and without noise; empty
// when espeak-ng could not speak it. The silence comes first so that the analyser learns
// the room's noise, not the voice, at the start of a take.
std::vector<short> MakeCleanLoop()
{
    const std::string path = TheScratch()("sentence.wav");
    const std::string command = "espeak-ng -w '" + path + "' '" + kSentence + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    Orvex::WavFile wav(1, 22050);
    if (!TextOf(wav.ReadIn(Orvex::FromUTF8(path))).empty() || wav.Channels() != 1 || wav.Frames() == 0)
        return {};
    const auto frames = static_cast<unsigned long>(wav.Frames());

    AudioStreamConverter converter;
    if (!TextOf(converter.InitSampling(typeid(short), typeid(short), Orvex::OneChannel, wav.SampleRate(), frames,
                    Orvex::OneChannel, kSpeechRate, kBufferMs))
             .empty())
        return {};
    Orvex::NonSortableVArray<Orvex::SafeBuffer> staging;
    AudioStreamConverterOutput out;
    out.staging = &staging;
    converter.DoSampleConversion(frames, wav.Data(), nullptr, out);
    const unsigned long lastFrames = converter.Flush(out);
    std::vector<short> loop(kQuietMs * kSpeechRate / 1000, 0);
    const std::vector<short> sentence = Joined<short>(staging, lastFrames, 1);
    loop.insert(loop.end(), sentence.begin(), sentence.end());
    return loop;
}

const std::vector<short>& CleanLoop()
{
    static const std::vector<short> s_loop = MakeCleanLoop();
    return s_loop;
}

// Appends `samples` samples of the loop repeated from `position` on, which it advances,
// with the room's noise under all of it.
void AppendSpeech(std::vector<short>& out, std::size_t samples, std::size_t& position, Noise& noise)
{
    const std::vector<short>& loop = CleanLoop();
    out.reserve(out.size() + samples);
    for (std::size_t i = 0; i < samples; ++i, ++position)
        out.push_back(static_cast<short>(std::clamp(loop[position % loop.size()] + noise.Next(), -32768, 32767)));
}

// Writes `seconds` of looped speech as a 16 kHz mono 16-bit WAV file, a minute at a time so
// that an hour is never held twice in memory.
[[nodiscard]] ErrorInfo* WriteSpeech(const std::string& path, unsigned long seconds)
{
    if (CleanLoop().empty())
        return Orvex::MakeError(L"espeak-ng could not speak the sentence");
    constexpr unsigned long kChunkSeconds = 60;
    Orvex::WavFile wav(1, kSpeechRate);
    Noise noise;
    std::size_t position = 0;
    std::vector<short> chunk;
    for (unsigned long done = 0; done < seconds; done += kChunkSeconds) {
        chunk.clear();
        AppendSpeech(chunk, std::size_t { std::min(kChunkSeconds, seconds - done) } * kSpeechRate, position, noise);
        wav.AppendAudio(chunk.data(), static_cast<unsigned long>(chunk.size() * sizeof(short)));
    }
    return wav.WriteOut(Orvex::FromUTF8(path));
}

// The input file `name` of `seconds` seconds, made when it is not there yet.
[[nodiscard]] ErrorInfo* EnsureSpeechFile(const char* name, unsigned long seconds)
{
    const std::string path = InputPath(name);
    if (std::filesystem::exists(path))
        return nullptr;
    return WriteSpeech(path, seconds);
}

// What the capture device delivers while the speaker reads: the noisy loop at 48 kHz in
// stereo float, a whole number of device buffers long (the end padded with silence).
struct CaptureInput {
    std::vector<float> device;
    // The same in double, one channel at a time as the converter hands it to its rate
    // converters, and the mean of the two.
    std::vector<double> left;
    std::vector<double> right;
    std::vector<double> mono;
    // The 16 kHz buffers the chain's converter makes of the device buffers, as the
    // analyser receives them.
    std::vector<std::vector<short>> buffers;

    unsigned long DeviceBuffers() const { return static_cast<unsigned long>(device.size() / (2 * kDeviceFrames)); }
};

std::optional<CaptureInput> MakeCaptureInput()
{
    if (CleanLoop().empty())
        return std::nullopt;
    Noise noise;
    std::size_t position = 0;
    std::vector<short> speech;
    AppendSpeech(speech, CleanLoop().size(), position, noise);

    CaptureInput input;
    {
        AudioStreamConverter converter;
        if (!TextOf(
                converter.InitSampling(typeid(short), typeid(float), Orvex::OneChannel, kSpeechRate,
                    static_cast<unsigned long>(speech.size()), Orvex::TwoChannelsInterleaved, kDeviceRate, kBufferMs))
                 .empty())
            return std::nullopt;
        Orvex::NonSortableVArray<Orvex::SafeBuffer> staging;
        AudioStreamConverterOutput out;
        out.staging = &staging;
        converter.DoSampleConversion(static_cast<unsigned long>(speech.size()), speech.data(), nullptr, out);
        (void)converter.Flush(out);
        // Whole buffers, the padding of the last included.
        input.device = Joined<float>(staging, 0, 2);
    }
    for (std::size_t i = 0; i + 1 < input.device.size(); i += 2) {
        input.left.push_back(input.device[i]);
        input.right.push_back(input.device[i + 1]);
        input.mono.push_back((input.device[i] + static_cast<double>(input.device[i + 1])) * 0.5);
    }

    AudioStreamConverter converter;
    if (!TextOf(converter.InitSampling(typeid(float), typeid(short), Orvex::TwoChannelsInterleaved, kDeviceRate,
                    kDeviceFrames, Orvex::OneChannel, kSpeechRate, kBufferMs))
             .empty())
        return std::nullopt;
    Orvex::NonSortableVArray<Orvex::SafeBuffer> staging;
    AudioStreamConverterOutput out;
    out.staging = &staging;
    for (unsigned long b = 0; b < input.DeviceBuffers(); ++b)
        converter.DoSampleConversion(kDeviceFrames, input.device.data() + 2 * kDeviceFrames * b, nullptr, out);
    (void)converter.Flush(out);
    for (unsigned long i = 0; i < staging.Count(); ++i) {
        const auto* first = reinterpret_cast<const short*>(staging[i].Data());
        input.buffers.emplace_back(first, first + kBufferSamples);
    }
    return input;
}

const CaptureInput* TheCaptureInput()
{
    static const std::optional<CaptureInput> s_input = MakeCaptureInput();
    return s_input ? &*s_input : nullptr;
}

// ---- The capture chain --------------------------------------------------------------

// The capture manager's place at the head of the chain: the converter writes into its
// ring, and each buffer written is pushed through the analyser at once.
class DeviceHead final : public Orvex::ExternalPushLink {
public:
    DeviceHead() { GetOwnLinkBuffers().SetProperties(kRingSlots, kBufferBytes); }

    void Process() override { }
};

// The file sink's place: takes one buffer per push and drops it.
class DroppingSink final : public Orvex::InternalPushLink {
public:
    explicit DroppingSink(Orvex::ThreadPool& pool)
        : Orvex::InternalPushLink(pool)
    {
        SetSynchronous();
    }

    void Process() override
    {
        Orvex::RotatingFixedBuffers* prev = GetPrevLinkBuffers();
        if (prev && prev->BeginRead())
            prev->EndRead();
    }
};

// The converter's target in the chain, counting the buffers it is given.
class CountingTarget final : public Orvex::AudioBufferTarget {
public:
    explicit CountingTarget(DeviceHead& head)
        : m_target(head)
    {
    }

    unsigned char** BeginWrite() override { return m_target.BeginWrite(); }
    unsigned char* WriteExchange(unsigned char* buffer) override { return m_target.WriteExchange(buffer); }
    void EndWrite() override
    {
        m_target.EndWrite();
        ++m_written;
    }
    unsigned long BufferBytes() override { return m_target.BufferBytes(); }

    unsigned long Written() const { return m_written; }

private:
    Orvex::AudioBufferTargetOf<Orvex::ExternalPushLink> m_target;
    unsigned long m_written = 0;
};

// Head → analyser (the real detector and denoiser, armed as for a take) → sink.
class CaptureChain {
public:
    CaptureChain()
        : m_analyser(m_pool)
        , m_sink(m_pool)
    {
        m_head.LinkToFollowing(&m_analyser);
        m_analyser.LinkToFollowing(&m_sink);
        // Time-outs no run reaches: the take never ends, so every buffer is analysed.
        m_analyser.ResetCaptureAnalysisSettings();
        m_analyser.SetFlagOpeningSilence(INT_MAX, &CaptureChain::Ignore, nullptr, true);
        m_analyser.SetFlagTrailingSilence(INT_MAX, &CaptureChain::Ignore, nullptr);
        m_analyser.Initialise(typeid(short), kSpeechRate, 1);
    }
    ~CaptureChain() { m_head.StopLinkedProcessing(); }

    CaptureChain(const CaptureChain&) = delete;
    CaptureChain& operator=(const CaptureChain&) = delete;

    DeviceHead& Head() { return m_head; }
    const Orvex::CaptureAnalyser& Analyser() const { return m_analyser; }

private:
    static void Ignore(void*) { }

    Orvex::ThreadPool m_pool { "audio bench pool", 1 };
    DeviceHead m_head;
    Orvex::CaptureAnalyser m_analyser;
    DroppingSink m_sink;
};

// Time per 16 kHz buffer and its share of one core in real time, from a loop's wall time.
void SetBufferCounters(benchmark::State& state, std::chrono::steady_clock::duration elapsed, unsigned long buffers)
{
    if (buffers == 0)
        return;
    const double us = std::chrono::duration<double, std::micro>(elapsed).count() / static_cast<double>(buffers);
    state.counters["us_per_buffer"] = us;
    state.counters["core_pct"] = 100 * us / kBufferUs;
    state.counters["buffers"] = static_cast<double>(buffers);
}

// One device buffer per iteration through the converter and the analyser, as the capture
// callback drives them.
void CaptureBuffer(benchmark::State& state)
{
    const CaptureInput* input = TheCaptureInput();
    if (!input) {
        state.SkipWithError("espeak-ng could not speak the sentence");
        return;
    }
    CaptureChain chain;
    CountingTarget target(chain.Head());
    AudioStreamConverter converter;
    if (Failed(state,
            converter.InitSampling(typeid(float), typeid(short), Orvex::TwoChannelsInterleaved, kDeviceRate,
                kDeviceFrames, Orvex::OneChannel, kSpeechRate, kBufferMs)))
        return;
    AudioStreamConverterOutput out;
    out.link = &target;
    unsigned long next = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        converter.DoSampleConversion(kDeviceFrames, input->device.data() + 2 * kDeviceFrames * next, nullptr, out);
        next = next + 1 == input->DeviceBuffers() ? 0 : next + 1;
    }
    SetBufferCounters(state, std::chrono::steady_clock::now() - start, target.Written());
    if (chain.Analyser().CurrentPhase() == Orvex::CaptureAnalyser::Phase::WaitingForVoice
        && state.iterations() > 4 * static_cast<long>(input->DeviceBuffers()))
        state.SkipWithError("the analyser never found the voice");
}
BENCHMARK(CaptureBuffer)->Unit(benchmark::kMicrosecond);

// The converter's share: device buffers to 16 kHz buffers in a ring that is emptied.
void CaptureConvertOnly(benchmark::State& state)
{
    const CaptureInput* input = TheCaptureInput();
    if (!input) {
        state.SkipWithError("espeak-ng could not speak the sentence");
        return;
    }
    Orvex::RotatingFixedBuffers ring(kRingSlots, kBufferBytes);
    Orvex::AudioBufferTargetOf<Orvex::RotatingFixedBuffers> target(ring);
    AudioStreamConverter converter;
    if (Failed(state,
            converter.InitSampling(typeid(float), typeid(short), Orvex::TwoChannelsInterleaved, kDeviceRate,
                kDeviceFrames, Orvex::OneChannel, kSpeechRate, kBufferMs)))
        return;
    AudioStreamConverterOutput out;
    out.ring = &target;
    unsigned long next = 0;
    for (auto _ : state) {
        converter.DoSampleConversion(kDeviceFrames, input->device.data() + 2 * kDeviceFrames * next, nullptr, out);
        while (ring.BeginRead())
            ring.EndRead();
        next = next + 1 == input->DeviceBuffers() ? 0 : next + 1;
    }
}
BENCHMARK(CaptureConvertOnly)->Unit(benchmark::kMicrosecond);

// The analyser's share: 16 kHz buffers copied into the head's ring as a device would.
void CaptureAnalyseOnly(benchmark::State& state)
{
    const CaptureInput* input = TheCaptureInput();
    if (!input) {
        state.SkipWithError("espeak-ng could not speak the sentence");
        return;
    }
    CaptureChain chain;
    std::size_t next = 0;
    for (auto _ : state) {
        unsigned char** slot = chain.Head().BeginWrite();
        if (!slot) {
            state.SkipWithError("the analyser left buffers in the head's ring");
            break;
        }
        std::memcpy(*slot, input->buffers[next].data(), kBufferBytes);
        chain.Head().EndWrite();
        next = next + 1 == input->buffers.size() ? 0 : next + 1;
    }
}
BENCHMARK(CaptureAnalyseOnly)->Unit(benchmark::kMicrosecond);

// ---- The bare libraries on the same buffers -----------------------------------------

struct SoxrDeleter {
    void operator()(soxr* resampler) const { soxr_delete(resampler); }
};
using Soxr = std::unique_ptr<soxr, SoxrDeleter>;

// A rate converter with the settings AudioStreamConverter gives its own: one channel of
// doubles, linear phase at the "high" precision, one thread.
Soxr MakeSoxr(double inRate, double outRate)
{
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_LINEAR_PHASE);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    Soxr made(soxr_create(inRate, outRate, 1, &error, &io, &quality, &runtime));
    return error ? nullptr : std::move(made);
}

struct VadDeleter {
    void operator()(WebRtcVadInst* detector) const { WebRtcVad_Free(detector); }
};
using Vad = std::unique_ptr<WebRtcVadInst, VadDeleter>;

Vad MakeVad()
{
    Vad made(WebRtcVad_Create());
    if (!made || WebRtcVad_Init(made.get()) != 0 || WebRtcVad_set_mode(made.get(), kVoiceDetectorMode) != 0)
        return nullptr;
    return made;
}

struct SpeexDeleter {
    void operator()(SpeexPreprocessState* state) const { speex_preprocess_state_destroy(state); }
};
using Speex = std::unique_ptr<SpeexPreprocessState, SpeexDeleter>;

// The denoiser as the application configures it: noise suppression at -25 dB, nothing else.
Speex MakeSpeex()
{
    Speex made(speex_preprocess_state_init(kFrameSamples, kSpeechRate));
    if (!made)
        return nullptr;
    int suppression = kNoiseSuppressionDb;
    int on = 1;
    int off = 0;
    speex_preprocess_ctl(made.get(), SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppression);
    speex_preprocess_ctl(made.get(), SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(made.get(), SPEEX_PREPROCESS_SET_DEREVERB, &off);
    return made;
}

// The libraries' work on one capture buffer, each piece switched on by a flag.
enum LibraryWork : int {
    kResample = 1,
    kDetect = 2,
    kDenoise = 4,
    kAll = kResample | kDetect | kDenoise,
};

// What the rate conversion is given: both channels, as AudioStreamConverter does it, or
// only their mean, which is all a mono output needs.
enum class Resampled {
    BothChannels,
    TheirMean,
};

// Per device buffer, the libraries alone on the same sound as CaptureBuffer: the rate
// conversion from 48 kHz to 16 kHz, then three detector frames and three denoiser frames
// on the 16 kHz buffer the chain makes of that device buffer.
void CaptureLibrariesAlone(benchmark::State& state, int work, Resampled resampled)
{
    const CaptureInput* input = TheCaptureInput();
    if (!input) {
        state.SkipWithError("espeak-ng could not speak the sentence");
        return;
    }
    const bool mean = resampled == Resampled::TheirMean;
    Soxr first = MakeSoxr(kDeviceRate, kSpeechRate);
    Soxr second = MakeSoxr(kDeviceRate, kSpeechRate);
    Vad vad = MakeVad();
    Speex speex = MakeSpeex();
    if (!first || !second || !vad || !speex) {
        state.SkipWithError("a library could not be set up");
        return;
    }
    std::vector<double> output(kBufferSamples + 256);
    std::vector<short> buffer(kBufferSamples);
    unsigned long nextDevice = 0;
    std::size_t nextBuffer = 0;
    long voiced = 0;
    for (auto _ : state) {
        if (work & kResample) {
            const std::size_t at = std::size_t { nextDevice } * kDeviceFrames;
            std::size_t used = 0;
            std::size_t made = 0;
            soxr_process(first.get(), (mean ? input->mono : input->left).data() + at, kDeviceFrames, &used,
                output.data(), output.size(), &made);
            if (!mean)
                soxr_process(
                    second.get(), input->right.data() + at, kDeviceFrames, &used, output.data(), output.size(), &made);
            benchmark::DoNotOptimize(made);
            nextDevice = nextDevice + 1 == input->DeviceBuffers() ? 0 : nextDevice + 1;
        }
        if (work & (kDetect | kDenoise)) {
            // The denoiser works in place, so it gets a fresh copy each time.
            std::memcpy(buffer.data(), input->buffers[nextBuffer].data(), kBufferBytes);
            for (int f = 0; f < kFramesPerBuffer; ++f) {
                short* frame = buffer.data() + f * kFrameSamples;
                if (work & kDetect)
                    voiced += WebRtcVad_Process(vad.get(), kSpeechRate, frame, kFrameSamples) == 1 ? 1 : 0;
                if (work & kDenoise)
                    speex_preprocess_run(speex.get(), frame);
            }
            benchmark::DoNotOptimize(buffer.data());
            nextBuffer = nextBuffer + 1 == input->buffers.size() ? 0 : nextBuffer + 1;
        }
    }
    if ((work & kDetect) && state.iterations() > 0)
        state.counters["voiced_pct"]
            = 100.0 * static_cast<double>(voiced) / (static_cast<double>(state.iterations()) * kFramesPerBuffer);
}
BENCHMARK_CAPTURE(CaptureLibrariesAlone, all, kAll, Resampled::BothChannels)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CaptureLibrariesAlone, all_mean_resampled, kAll, Resampled::TheirMean)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CaptureLibrariesAlone, soxr_two_channels, kResample, Resampled::BothChannels)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CaptureLibrariesAlone, soxr_mean, kResample, Resampled::TheirMean)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CaptureLibrariesAlone, vad_three_frames, kDetect, Resampled::BothChannels)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CaptureLibrariesAlone, speex_three_frames, kDenoise, Resampled::BothChannels)
    ->Unit(benchmark::kMicrosecond);

// ---- Preparing a line for playback --------------------------------------------------

// Milliseconds of each stage, averaged over the iterations, as counters.
class Stages {
public:
    explicit Stages(benchmark::State& state)
        : m_state(state)
    {
    }

    template <typename Stage>
    void Run(const char* name, Stage stage)
    {
        const auto start = std::chrono::steady_clock::now();
        stage();
        const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
        const std::string counter = std::string(name) + "_ms";
        m_state.counters[counter]
            = benchmark::Counter(m_state.counters[counter].value + elapsed.count(), benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& m_state;
};

// A 10-second 16 kHz mono line read from the disc and converted whole, with the final
// Flush, to 48 kHz stereo float in 60 ms buffers, as the player prepares a cue.
void PrepareLine(benchmark::State& state)
{
    if (Failed(state, EnsureSpeechFile(kLineFile, kLineSeconds)))
        return;
    const String path = Orvex::FromUTF8(InputPath(kLineFile));
    Stages stages(state);
    AudioStreamConverter converter;
    unsigned long buffers = 0;
    for (auto _ : state) {
        Orvex::WavFile wav(1, kSpeechRate);
        ErrorInfo* error = nullptr;
        stages.Run("1_read", [&] { error = wav.ReadIn(path); });
        if (Failed(state, error))
            break;
        const auto frames = static_cast<unsigned long>(wav.Frames());
        stages.Run("2_init", [&] {
            error = converter.InitSampling(typeid(short), typeid(float), Orvex::OneChannel, wav.SampleRate(), frames,
                Orvex::TwoChannelsInterleaved, kDeviceRate, kBufferMs);
        });
        if (Failed(state, error))
            break;
        Orvex::NonSortableVArray<Orvex::SafeBuffer> staging;
        AudioStreamConverterOutput out;
        out.staging = &staging;
        stages.Run("3_convert", [&] { converter.DoSampleConversion(frames, wav.Data(), nullptr, out); });
        stages.Run("4_flush", [&] { (void)converter.Flush(out); });
        buffers = staging.Count();
        benchmark::DoNotOptimize(staging[0].Data());
    }
    state.counters["buffers"] = static_cast<double>(buffers);
    state.SetBytesProcessed(state.iterations() * static_cast<long>(kLineSeconds * kSpeechRate * sizeof(short)));
}
BENCHMARK(PrepareLine)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The compressed transfer form ---------------------------------------------------

void CompressHour(benchmark::State& state)
{
    if (Failed(state, EnsureSpeechFile(kHourFile, kHourSeconds)))
        return;
    const String wav = Orvex::FromUTF8(InputPath(kHourFile));
    const String compressed = Orvex::FromUTF8(TheScratch()("compressed.adpcm"));
    for (auto _ : state) {
        if (Failed(state, Orvex::WavFile::Compress(wav, compressed)))
            break;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(std::filesystem::file_size(InputPath(kHourFile))));
}
BENCHMARK(CompressHour)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void DecompressHour(benchmark::State& state)
{
    if (Failed(state, EnsureSpeechFile(kHourFile, kHourSeconds)))
        return;
    const String compressed = Orvex::FromUTF8(TheScratch()("decompress-input.adpcm"));
    const String back = Orvex::FromUTF8(TheScratch()("decompressed.wav"));
    if (Failed(state, Orvex::WavFile::Compress(Orvex::FromUTF8(InputPath(kHourFile)), compressed)))
        return;
    for (auto _ : state) {
        if (Failed(state, Orvex::WavFile::Decompress(compressed, back)))
            break;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long>(std::filesystem::file_size(InputPath(kHourFile))));
}
BENCHMARK(DecompressHour)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Takes `--name=VALUE` out of the arguments; the value, or nullopt when it is not there.
std::optional<std::string> TakeArgument(int& argc, char** argv, std::string_view name)
{
    const std::string prefix = "--" + std::string(name) + "=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument.substr(0, prefix.size()) != prefix)
            continue;
        std::string value(argument.substr(prefix.size()));
        std::copy(argv + i + 1, argv + argc, argv + i);
        --argc;
        return value;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const std::optional<std::string> make = TakeArgument(argc, argv, "make_audio_inputs");
    const std::optional<std::string> inputs = TakeArgument(argc, argv, "audio_inputs");
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (make || inputs) {
        InputFolder() = make ? *make : *inputs;
        std::filesystem::create_directories(InputFolder());
    }
    if (make) {
        for (const auto& [name, seconds] :
            { std::pair { kLineFile, kLineSeconds }, std::pair { kHourFile, kHourSeconds } }) {
            if (ErrorInfo* error = EnsureSpeechFile(name, seconds)) {
                std::fprintf(stderr, "audio_bench: %s\n", TextOf(error).c_str());
                return 1;
            }
        }
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
