/*
 * Converts captured audio from one sample type and channel layout into fixed-size output buffers
 * of another, changing the sample rate with one soxr resampler per channel when the rates differ.
 * InitSampling validates the settings, picks the conversion routines for the type pair and calls
 * ResetSampling, which makes the first output buffer and the resamplers; it must succeed before
 * DoSampleConversion does anything. Equal rates go straight from the input into the current output
 * buffer; different rates go input to double blocks, through the resamplers in chunks, then from
 * double to the output type. Full buffers queue in m_pending and are handed to a link, a ring or a
 * staging list; buffers returned by a target are kept as spares so later buffers need no
 * allocation. Flush drains the resamplers and pads the last partial buffer with silence.
 */
#include "audio/convert/AudioStreamConverter.h"

#include "foundation/TextUtilities.h"

#include <soxr.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <exception>
#include <type_traits>

namespace Orvex {

namespace {

    // ---- One sample from one type to another ----

    template <typename In, typename Out>
    inline Out ConvertSample(In value)
    {
        // Between float and double a plain cast, with no scaling.
        if constexpr (std::is_floating_point_v<In> && std::is_floating_point_v<Out>) {
            return static_cast<Out>(value);
        } else if constexpr (std::is_floating_point_v<In>) {
            // Held within the 16-bit range: a sample beyond full scale (a resampler's
            // overshoot) must not wrap round into a click. A NaN becomes silence.
            In scaled = value * In(32767);
            scaled = scaled == scaled ? scaled : In(0);
            scaled = scaled < In(-32768) ? In(-32768) : scaled;
            scaled = scaled > In(32767) ? In(32767) : scaled;
            // The clamped value fits an int, so the cast is defined; 1.5 scales to 49150.5 and
            // clamps to 32767, and -0.5 gives -16383.5, which the cast truncates to -16383. An int
            // output therefore also stays within the 16-bit range.
            return static_cast<Out>(static_cast<int>(scaled));
        } else if constexpr (std::is_floating_point_v<Out>) {
            // Integer input, short or int alike, is read on the 16-bit scale and multiplied by 2
            // to the power -15: 16384 becomes 0.5 and -32768 becomes -1.0.
            return static_cast<Out>(value) * Out(0.000030517578125);
        } else {
            // Integer to integer is a plain cast, with no scaling or clamping.
            return static_cast<Out>(value);
        }
    }

    template <typename In>
    inline In Mean(In first, In second)
    {
        // Integers are summed as long long so two large int samples cannot overflow; the division
        // truncates toward zero, so the mean of -3 and 0 is -1.
        if constexpr (std::is_floating_point_v<In>)
            return (first + second) * In(0.5);
        else
            return static_cast<In>((static_cast<long long>(first) + second) / 2);
    }

    // ---- Layouts: a reader gives one or two channels of frame i, a writer takes them ----

    template <typename T>
    struct OneChannelReader {
        // Loop reads the channel count at compile time to choose its loop.
        static constexpr int kChannels = 1;
        const T* first;
        T First(unsigned long i) const { return first[i]; }
    };

    // Stride 1 serves blocks and separate buffers; stride 2 serves interleaved frames, where the
    // two pointers start one sample apart and each step skips the other channel.
    template <typename T, unsigned long Stride>
    struct TwoChannelReader {
        static constexpr int kChannels = 2;
        const T* first;
        const T* second;
        T First(unsigned long i) const { return first[i * Stride]; }
        T Second(unsigned long i) const { return second[i * Stride]; }
    };

    template <typename T>
    struct OneChannelWriter {
        static constexpr int kChannels = 1;
        T* first;
        void Put(unsigned long i, T value) const { first[i] = value; }
    };

    // The same strides as the reader: 1 for blocks and separate buffers, 2 for interleaved.
    template <typename T, unsigned long Stride>
    struct TwoChannelWriter {
        static constexpr int kChannels = 2;
        T* first;
        T* second;
        void Put(unsigned long i, T a, T b) const
        {
            first[i * Stride] = a;
            second[i * Stride] = b;
        }
    };

    // One tight loop per pair of layouts, so that no decision is taken per sample.
    template <typename In, typename Out, typename Reader, typename Writer>
    void Loop(const Reader reader, const Writer writer, unsigned long frames)
    {
        if constexpr (Reader::kChannels == 1 && Writer::kChannels == 1) {
            for (unsigned long i = 0; i < frames; ++i)
                writer.Put(i, ConvertSample<In, Out>(reader.First(i)));
        } else if constexpr (Reader::kChannels == 1) {
            // One channel into two: the converted value goes to both.
            for (unsigned long i = 0; i < frames; ++i) {
                const Out value = ConvertSample<In, Out>(reader.First(i));
                writer.Put(i, value, value);
            }
        } else if constexpr (Writer::kChannels == 1) {
            // Two channels into one: the mean is taken in the input type, before conversion.
            for (unsigned long i = 0; i < frames; ++i)
                writer.Put(i, ConvertSample<In, Out>(Mean(reader.First(i), reader.Second(i))));
        } else {
            for (unsigned long i = 0; i < frames; ++i)
                writer.Put(i, ConvertSample<In, Out>(reader.First(i)), ConvertSample<In, Out>(reader.Second(i)));
        }
    }

    // `position` is the frames already in the output buffer and `capacity` its frames per channel,
    // so in TwoChannelBlocks the second channel starts `capacity` samples in: with capacity 320
    // and position 100, its writes start at element 420.
    template <typename In, typename Out, typename Reader>
    void ToLayout(const Reader reader, void* out, void* out2, unsigned long position, unsigned long capacity,
        AudioBuffersFormat format, unsigned long frames)
    {
        Out* first = static_cast<Out*>(out);
        switch (format) {
        case OneChannel:
            Loop<In, Out>(reader, OneChannelWriter<Out> { first + position }, frames);
            break;
        case TwoChannelBlocks:
            Loop<In, Out>(reader, TwoChannelWriter<Out, 1> { first + position, first + capacity + position }, frames);
            break;
        case TwoChannelsInterleaved:
            // Frame p of an interleaved buffer starts at element 2p.
            Loop<In, Out>(reader, TwoChannelWriter<Out, 2> { first + 2 * position, first + 2 * position + 1 }, frames);
            break;
        case TwoChannelBuffers:
            // TwoChannelBuffers puts the second channel in the separate buffer `out2`.
            Loop<In, Out>(
                reader, TwoChannelWriter<Out, 1> { first + position, static_cast<Out*>(out2) + position }, frames);
            break;
        }
    }

    // `inBlockFrames` is the length of each channel block when the input is TwoChannelBlocks;
    // positions and counts are in frames per channel.
    template <typename In, typename Out>
    void Convert(const void* in, const void* in2, unsigned long inPosition, unsigned long inBlockFrames,
        AudioBuffersFormat inFormat, unsigned long frames, void* out, void* out2, unsigned long outPosition,
        unsigned long outCapacity, AudioBuffersFormat outFormat)
    {
        const In* first = static_cast<const In*>(in);
        switch (inFormat) {
        case OneChannel:
            ToLayout<In, Out>(
                OneChannelReader<In> { first + inPosition }, out, out2, outPosition, outCapacity, outFormat, frames);
            break;
        case TwoChannelBlocks:
            ToLayout<In, Out>(TwoChannelReader<In, 1> { first + inPosition, first + inBlockFrames + inPosition }, out,
                out2, outPosition, outCapacity, outFormat, frames);
            break;
        case TwoChannelsInterleaved:
            ToLayout<In, Out>(TwoChannelReader<In, 2> { first + 2 * inPosition, first + 2 * inPosition + 1 }, out, out2,
                outPosition, outCapacity, outFormat, frames);
            break;
        case TwoChannelBuffers:
            ToLayout<In, Out>(TwoChannelReader<In, 1> { first + inPosition, static_cast<const In*>(in2) + inPosition },
                out, out2, outPosition, outCapacity, outFormat, frames);
            break;
        }
    }

    // ---- The four sample types ----

    enum SampleType { kFloat, kDouble, kShort, kInt, kUnsupported };

    SampleType SampleTypeOf(std::type_index type)
    {
        if (type == typeid(float))
            return kFloat;
        if (type == typeid(double))
            return kDouble;
        if (type == typeid(short))
            return kShort;
        if (type == typeid(int))
            return kInt;
        return kUnsupported;
    }

    // Indexed in the enum's order; only a supported type may be passed, which InitSampling ensures
    // by rejecting kUnsupported first.
    std::uint64_t BytesOf(SampleType type)
    {
        constexpr std::uint64_t kBytes[] = { sizeof(float), sizeof(double), sizeof(short), sizeof(int) };
        return kBytes[type];
    }

    // Picks the Convert instantiation for one output type, so the sixteen type pairs each get
    // their own loop.
    template <typename In>
    AudioStreamConverter::ConvertRoutine RoutineTo(SampleType out)
    {
        switch (out) {
        case kFloat:
            return &Convert<In, float>;
        case kDouble:
            return &Convert<In, double>;
        case kShort:
            return &Convert<In, short>;
        case kInt:
            return &Convert<In, int>;
        case kUnsupported:
            break;
        }
        return nullptr;
    }

    AudioStreamConverter::ConvertRoutine RoutineFor(SampleType in, SampleType out)
    {
        switch (in) {
        case kFloat:
            return RoutineTo<float>(out);
        case kDouble:
            return RoutineTo<double>(out);
        case kShort:
            return RoutineTo<short>(out);
        case kInt:
            return RoutineTo<int>(out);
        case kUnsupported:
            break;
        }
        return nullptr;
    }

    // Room for the rate converter's output of one chunk; more output than that waits in
    // the converter for the next round of the same call.
    std::size_t ResampledCapacity(std::uint64_t maxInFrames, double inRate, double outRate)
    {
        // With 480 input frames from 48000 to 16000 Hz: ceil(480 * 16000 / 48000) = 160, plus 256,
        // gives 416 frames.
        return static_cast<std::size_t>(std::ceil(static_cast<double>(maxInFrames) * outRate / inRate)) + 256;
    }

} // namespace

// Lets the Resampler unique_ptr free its converter through soxr_delete.
void AudioStreamConverter::ResamplerDeleter::operator()(soxr* resampler) const { soxr_delete(resampler); }

AudioStreamConverter::AudioStreamConverter() = default;

// The resamplers are freed by their unique_ptrs; the buffers need FreeBuffers.
AudioStreamConverter::~AudioStreamConverter() { FreeBuffers(); }

// Returns an error, or null on success; every check fails before any member changes, so a rejected
// call leaves the earlier settings in place.
ErrorInfo* AudioStreamConverter::InitSampling(std::type_index inType, std::type_index outType,
    AudioBuffersFormat inFormat, double inRate, unsigned long maxInFrames, AudioBuffersFormat outFormat, double outRate,
    double outDurationMs)
{
    const SampleType in = SampleTypeOf(inType);
    if (in == kUnsupported)
        return MakeError(L"Input buffer can only be short, int, float or double");
    const SampleType out = SampleTypeOf(outType);
    if (out == kUnsupported)
        return MakeError(L"Output buffer can only be short, int, float or double");
    assert(inFormat >= OneChannel && inFormat <= TwoChannelBuffers);
    assert(outFormat >= OneChannel && outFormat <= TwoChannelBuffers);
    // Written negated so that a NaN rate, for which every comparison is false, is rejected too.
    if (!(inRate > 0 && outRate > 0 && std::isfinite(inRate) && std::isfinite(outRate)))
        return MakeError(L"Sample rates must be above 0");
    if (maxInFrames == 0)
        return MakeError(L"The maximum input frames must be above 0");
    // 16000 Hz for 20 ms gives 320 frames; 44100 Hz for 10 ms gives 441; fractions of a frame are
    // dropped.
    const double outFrames = std::floor(outRate * outDurationMs / 1000);
    // A buffer that holds no frame could never complete.
    if (!(outFrames >= 1 && outFrames < 1e9))
        return MakeError(L"Output buffers must hold at least one frame");

    m_outBytesPerSample = BytesOf(out);
    m_convert = RoutineFor(in, out);
    // The resampling path converts into double for soxr and from double afterwards.
    m_convertToDouble = RoutineFor(in, kDouble);
    m_convertFromDouble = RoutineFor(kDouble, out);
    m_inFormat = inFormat;
    m_outFormat = outFormat;
    m_inRate = inRate;
    m_outRate = outRate;
    m_maxInFrames = maxInFrames;
    m_outFramesPerBuffer = static_cast<std::uint64_t>(outFrames);
    return ResetSampling();
}

// Discards every buffer, pending ones included, and rebuilds the resamplers, so data not yet
// delivered is lost.
ErrorInfo* AudioStreamConverter::ResetSampling()
{
    FreeBuffers();
    // Room for about a second of buffers that find a full ring, so that waiting buffers
    // do not allocate.
    m_pending.reserve(16);
    m_spare.reserve(4);
    // The first output buffer is made here rather than by the first conversion, which may
    // run on a device's callback thread; the ones after it come back from the ring.
    if (const unsigned long bytes = OutputBufferBytes(); bytes > 0) {
        m_current.data = new unsigned char[bytes];
        // Only TwoChannelBuffers needs a second buffer of the same size.
        m_current.data2 = m_outFormat == TwoChannelBuffers ? new unsigned char[bytes] : nullptr;
        m_current.bytes = bytes;
    }
    // Dropped here and rebuilt below only when the rates differ.
    m_firstResampler.reset();
    m_secondResampler.reset();
    if (!DifferentRates())
        return nullptr;

    const unsigned channels = ChannelsOf(m_inFormat);
    // Each resampler carries a single channel, so its interleaved double layout is a plain array.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    // Linear phase at 20-bit ("high") precision, with the library's own pass band for that
    // precision (about 91 % of the lower Nyquist frequency). A narrower transition band
    // makes the library work in blocks several buffers long, so that output would come
    // in bursts that the device callbacks cannot absorb.
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, SOXR_LINEAR_PHASE);
    // One thread per resampler.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    for (unsigned channel = 0; channel < channels; ++channel) {
        soxr_error_t error = nullptr;
        Resampler made(soxr_create(m_inRate, m_outRate, 1, &error, &io, &quality, &runtime));
        // The first resampler is reset so that DoSampleConversionDifferentRates, which checks it,
        // drops input instead of using a half-built pair.
        if (error || !made) {
            m_firstResampler.reset();
            return MakeError(L"Cannot create the sample rate converter:", FromUTF8(soxr_strerror(error)));
        }
        (channel == 0 ? m_firstResampler : m_secondResampler) = std::move(made);
    }
    try {
        // Room for maxInFrames per channel, so calls within that promise never resize it.
        m_work.assign(static_cast<std::size_t>(m_maxInFrames) * channels, 0.0);
        const std::size_t capacity = ResampledCapacity(m_maxInFrames, m_inRate, m_outRate);
        m_resampled.assign(capacity, 0.0);
        m_resampled2.assign(channels == 2 ? capacity : 0, 0.0);
    } catch (const std::exception&) {
        // Without resamplers the resampling path does nothing rather than using undersized
        // buffers.
        m_firstResampler.reset();
        m_secondResampler.reset();
        return MakeError(L"Not enough memory for the sample rate converter");
    }
    return nullptr;
}

// 320 frames of short take 640 bytes per channel: 1280 bytes for TwoChannelBlocks or
// TwoChannelsInterleaved, 640 for OneChannel, and 640 in each of the two buffers for
// TwoChannelBuffers.
unsigned long AudioStreamConverter::OutputBufferBytes() const
{
    const std::uint64_t perChannel = m_outFramesPerBuffer * m_outBytesPerSample;
    const bool together = m_outFormat == TwoChannelBlocks || m_outFormat == TwoChannelsInterleaved;
    return static_cast<unsigned long>(together ? 2 * perChannel : perChannel);
}

bool AudioStreamConverter::DifferentRates() const { return compare(m_inRate, m_outRate) != 0; }

// `frames` counts frames per channel; `data2` is the second channel's buffer when the input is
// TwoChannelBuffers.
void AudioStreamConverter::DoSampleConversion(
    unsigned long frames, const void* data, const void* data2, AudioStreamConverterOutput& out)
{
    assert(m_convert && "InitSampling must succeed first");
    // Without a successful InitSampling, or with no frames, nothing is converted.
    if (!m_convert || frames == 0)
        return;
    const unsigned long bufferBytes = OutputBufferBytes();
    if (DifferentRates())
        DoSampleConversionDifferentRates(frames, data, data2, bufferBytes, out);
    else
        DoSampleConversionSameRates(frames, data, data2, bufferBytes, out);
}

void AudioStreamConverter::DoSampleConversionSameRates(unsigned long frames, const void* data, const void* data2,
    unsigned long bufferBytes, AudioStreamConverterOutput& out)
{
    FillBuffers(m_convert, frames, data, data2, m_inFormat, bufferBytes, out);
}

// Fills the current buffer and delivers it each time it is full; `position` tracks how far into
// the input the next frame is. With 320 frames per buffer, 300 already filled and 100 coming: 20
// frames complete and deliver the buffer, then 80 start a new one.
void AudioStreamConverter::FillBuffers(ConvertRoutine routine, unsigned long frames, const void* data,
    const void* data2, AudioBuffersFormat inFormat, unsigned long bufferBytes, AudioStreamConverterOutput& out)
{
    unsigned long position = 0;
    unsigned long remaining = frames;
    while (remaining > 0) {
        if (!m_current.data) {
            // Only the first buffer can come from the spares; the second is newly allocated each
            // time.
            m_current.data = TakeBuffer(bufferBytes);
            m_current.data2 = m_outFormat == TwoChannelBuffers ? new unsigned char[bufferBytes] : nullptr;
            m_current.filled = 0;
            m_current.bytes = bufferBytes;
        }
        const auto n
            = static_cast<unsigned long>(std::min<std::uint64_t>(m_outFramesPerBuffer - m_current.filled, remaining));
        // The whole call's frame count is passed as the block length, since a TwoChannelBlocks
        // input holds each channel over all of it.
        routine(data, data2, position, frames, inFormat, n, m_current.data, m_current.data2,
            static_cast<unsigned long>(m_current.filled), static_cast<unsigned long>(m_outFramesPerBuffer),
            m_outFormat);
        m_current.filled += n;
        if (m_current.filled == m_outFramesPerBuffer)
            Deliver(out);
        position += n;
        remaining -= n;
    }
}

void AudioStreamConverter::DoSampleConversionDifferentRates(unsigned long frames, const void* data, const void* data2,
    unsigned long bufferBytes, AudioStreamConverterOutput& out)
{
    // Resampler creation failed in ResetSampling, so the input is dropped.
    if (!m_firstResampler)
        return;
    const bool twoChannels = ChannelsOf(m_inFormat) == 2;
    const std::size_t needed = std::size_t { frames } * (twoChannels ? 2 : 1);
    // Only a call longer than promised to InitSampling grows the buffer.
    if (m_work.size() < needed)
        m_work.resize(needed);
    // The whole call becomes doubles laid out as two blocks of `frames`, so the second channel
    // starts `frames` values into m_work.
    m_convertToDouble(data, data2, 0, frames, m_inFormat, frames, m_work.data(), nullptr, 0, frames,
        twoChannels ? TwoChannelBlocks : OneChannel);

    const double* first = m_work.data();
    const double* second = twoChannels ? m_work.data() + frames : nullptr;
    // Chunks of at most maxInFrames keep each chunk's output within ResampledCapacity: 1000 frames
    // with a maximum of 480 go as 480, 480 and 40.
    for (unsigned long done = 0; done < frames;) {
        const auto chunk = static_cast<unsigned long>(std::min<std::uint64_t>(m_maxInFrames, frames - done));
        Resample(first + done, second ? second + done : nullptr, chunk, bufferBytes, out);
        done += chunk;
    }
}

// A null `first` asks the resamplers to drain what they still hold.
void AudioStreamConverter::Resample(const double* first, const double* second, unsigned long frames,
    unsigned long bufferBytes, AudioStreamConverterOutput& out)
{
    const bool ending = first == nullptr;
    const bool twoChannels = static_cast<bool>(m_secondResampler);
    const std::size_t capacity = m_resampled.size();
    std::size_t consumed = 0;
    for (;;) {
        std::size_t used = 0;
        std::size_t made = 0;
        // A soxr error drops the rest of the chunk.
        if (soxr_process(m_firstResampler.get(), ending ? nullptr : first + consumed, frames - consumed,
                ending ? nullptr : &used, m_resampled.data(), capacity, &made))
            return;
        if (twoChannels) {
            std::size_t used2 = 0;
            std::size_t made2 = 0;
            if (soxr_process(m_secondResampler.get(), ending ? nullptr : second + consumed, frames - consumed,
                    ending ? nullptr : &used2, m_resampled2.data(), capacity, &made2))
                return;
            // Both converters have the same settings and see the same counts, so they
            // stay in step.
            assert(used2 == used && made2 == made);
            // Only frames that both channels have are delivered.
            made = std::min(made, made2);
        }
        if (made > 0)
            DistributeFrequencyConversion(
                m_resampled.data(), twoChannels ? m_resampled2.data() : nullptr, bufferBytes, made, out);
        consumed += used;
        // At the end the converter is drained until it gives nothing more. Otherwise a
        // full output buffer may have left more behind, and a round that neither takes
        // nor gives means it has nothing more for now.
        if (ending) {
            if (made == 0)
                return;
        } else if ((consumed >= frames && made < capacity) || (used == 0 && made == 0)) {
            return;
        }
    }
}

// The resampled doubles become output samples, read as one channel or as two separate buffers.
void AudioStreamConverter::DistributeFrequencyConversion(const double* first, const double* second,
    unsigned long bufferBytes, unsigned long frames, AudioStreamConverterOutput& out)
{
    FillBuffers(m_convertFromDouble, frames, first, second, second ? TwoChannelBuffers : OneChannel, bufferBytes, out);
}

// Returns the audio frames in the padded last buffer, or 0: with 100 of 320 frames filled it
// returns 100 and delivers the buffer with 220 frames of silence. Clearing the resamplers makes
// the next stream start without the old one's history.
unsigned long AudioStreamConverter::Flush(AudioStreamConverterOutput& out)
{
    const unsigned long bufferBytes = OutputBufferBytes();
    if (DifferentRates() && m_firstResampler) {
        Resample(nullptr, nullptr, 0, bufferBytes, out);
        soxr_clear(m_firstResampler.get());
        if (m_secondResampler)
            soxr_clear(m_secondResampler.get());
    }
    unsigned long audioFrames = 0;
    if (m_current.data && m_current.filled > 0) {
        audioFrames = static_cast<unsigned long>(m_current.filled);
        // Silence is all-zero bytes in each of the four sample types.
        const std::size_t start = static_cast<std::size_t>(m_current.filled * m_outBytesPerSample);
        // `start` is bytes per channel, so interleaved data starts twice as far in: 100 short
        // frames give start 200 and silence from byte 400.
        if (m_outFormat == TwoChannelsInterleaved) {
            std::memset(m_current.data + 2 * start, 0, m_current.bytes - 2 * start);
        } else if (m_outFormat == TwoChannelBlocks) {
            // Each channel fills its own half, so each half is padded from `start`.
            const std::size_t half = static_cast<std::size_t>(m_current.bytes / 2);
            std::memset(m_current.data + start, 0, half - start);
            std::memset(m_current.data + half + start, 0, half - start);
        } else {
            std::memset(m_current.data + start, 0, m_current.bytes - start);
            if (m_current.data2)
                std::memset(m_current.data2 + start, 0, m_current.bytes - start);
        }
        Deliver(out);
    } else {
        // With no partial buffer, buffers that found a full target are tried again.
        DeliverPending(out);
    }
    return audioFrames;
}

// Emptying m_current makes the next FillBuffers take a fresh buffer.
void AudioStreamConverter::Deliver(AudioStreamConverterOutput& out)
{
    m_pending.push_back(m_current);
    m_current = OutputBuffer {};
    DeliverPending(out);
}

// A link takes precedence over a ring. Buffers go oldest first while the target has a free slot;
// the rest stay pending in order for the next delivery. Only the first buffer goes to a target and
// the second is freed; the buffer the slot held becomes a spare.
void AudioStreamConverter::DeliverPending(AudioStreamConverterOutput& out)
{
    AudioBufferTarget* target = out.link ? out.link : out.ring;
    std::size_t delivered = 0;
    if (target) {
        while (delivered < m_pending.size() && target->BeginWrite()) {
            OutputBuffer& buffer = m_pending[delivered++];
            unsigned char* returned = target->WriteExchange(buffer.data);
            delete[] buffer.data2;
            target->EndWrite();
            KeepBuffer(returned, target->BufferBytes());
        }
    } else if (out.staging) {
        for (; delivered < m_pending.size(); ++delivered) {
            OutputBuffer& buffer = m_pending[delivered];
            out.staging->Add(SafeBuffer(buffer.data, static_cast<unsigned long>(buffer.bytes)));
            if (buffer.data2)
                out.staging->Add(SafeBuffer(buffer.data2, static_cast<unsigned long>(buffer.bytes)));
        }
    }
    // Removes only the delivered buffers from the front.
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(delivered));
}

unsigned char* AudioStreamConverter::TakeBuffer(unsigned long bytes)
{
    // A spare is used only when its size matches; otherwise a new buffer is allocated.
    if (!m_spare.empty() && m_spareBytes == bytes) {
        unsigned char* buffer = m_spare.back();
        m_spare.pop_back();
        return buffer;
    }
    return new unsigned char[bytes];
}

void AudioStreamConverter::KeepBuffer(unsigned char* buffer, unsigned long bytes)
{
    if (!buffer)
        return;
    // The first spare after the list empties sets the size the list holds; a buffer of any other
    // size is freed.
    if (m_spare.empty())
        m_spareBytes = bytes;
    // The list never grows past what was reserved: growing would allocate.
    if (bytes == m_spareBytes && m_spare.size() < m_spare.capacity())
        m_spare.push_back(buffer);
    else
        delete[] buffer;
}

// Frees spares, pending buffers and the current buffer, leaving m_current empty for ResetSampling
// to refill.
void AudioStreamConverter::FreeBuffers()
{
    for (unsigned char* buffer : m_spare)
        delete[] buffer;
    m_spare.clear();
    for (OutputBuffer& buffer : m_pending) {
        delete[] buffer.data;
        delete[] buffer.data2;
    }
    m_pending.clear();
    delete[] m_current.data;
    delete[] m_current.data2;
    m_current = OutputBuffer {};
}

} // namespace Orvex
