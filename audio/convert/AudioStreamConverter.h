#pragma once

#include "audio/convert/AudioBufferTarget.h"
#include "audio/convert/AudioBuffersFormat.h"
#include "foundation/ErrorInfo.h"
#include "foundation/SafeItem.h"
#include "foundation/VArray.h"

#include <cstdint>
#include <memory>
#include <typeindex>
#include <vector>

struct soxr;

namespace Orvex {

// Where a converter's completed buffers go; members not used are null. A link is used
// before a ring, and a ring before the staging list.
struct AudioStreamConverterOutput {
    AudioBufferTarget* ring = nullptr;
    NonSortableVArray<SafeBuffer>* staging = nullptr;
    AudioBufferTarget* link = nullptr;
};

// Turns a stream of buffers of one sample type (float, double, short or int), channel
// layout and rate into whole buffers of another, and hands each completed buffer on.
// The rate conversion is linear phase; its delay is not compensated, so the end of a
// stream must be flushed with Flush. Used by one thread at a time; it does not lock, and
// once initialised it allocates no more once the ring it fills has gone round (it
// reuses the buffers the ring gives back), except when a call passes more than the
// maximum input frames or the output is a staging list.
class AudioStreamConverter {
public:
    AudioStreamConverter();
    ~AudioStreamConverter();

    AudioStreamConverter(const AudioStreamConverter&) = delete;
    AudioStreamConverter& operator=(const AudioStreamConverter&) = delete;

    // Sets the input and output forms and starts afresh (ResetSampling). `maxInFrames` is
    // the most frames one call passes to the rate converter; output buffers hold the
    // integer part of outRate × outDurationMs / 1000 frames. On an error nothing changes.
    [[nodiscard]] ErrorInfo* InitSampling(std::type_index inType, std::type_index outType, AudioBuffersFormat inFormat,
        double inRate, unsigned long maxInFrames, AudioBuffersFormat outFormat, double outRate, double outDurationMs);
    // Frees pending and partial buffers and forgets the rate converters' history.
    [[nodiscard]] ErrorInfo* ResetSampling();

    // Converts `frames` input frames (`data2` is the second channel's buffer in the
    // TwoChannelBuffers layout, else unused) and delivers every buffer that completes.
    // Frames of an unfinished buffer wait for the next call.
    void DoSampleConversion(unsigned long frames, const void* data, const void* data2, AudioStreamConverterOutput& out);
    // Ends the stream: drains the frames the rate converters still hold, completes the
    // unfinished buffer with silence and delivers it. Returns how many frames of that
    // last buffer are audio (0 when there was none). The converter is then ready for a
    // new stream with the same settings.
    unsigned long Flush(AudioStreamConverterOutput& out);
    // Hands pending buffers to the output as far as it has room.
    void DeliverPending(AudioStreamConverterOutput& out);

    unsigned long OutputFramesPerBuffer() const { return static_cast<unsigned long>(m_outFramesPerBuffer); }
    // Bytes of one delivered buffer (of each of the two in the TwoChannelBuffers layout).
    unsigned long OutputBufferBytes() const;
    // Completed buffers waiting for room in a ring or link.
    unsigned long PendingCount() const { return static_cast<unsigned long>(m_pending.size()); }
    // Frames already in the unfinished output buffer.
    unsigned long FramesInCurrentBuffer() const { return static_cast<unsigned long>(m_current.filled); }

    // One conversion routine per pair of sample types; given the input, its second
    // buffer, the input frame position, where the second block of a TwoChannelBlocks
    // input starts (in frames), the input layout, the frame count, the output, its second
    // buffer, the output frame position, the output's capacity in frames and its layout.
    using ConvertRoutine = void (*)(const void* in, const void* in2, unsigned long inPosition,
        unsigned long inBlockFrames, AudioBuffersFormat inFormat, unsigned long frames, void* out, void* out2,
        unsigned long outPosition, unsigned long outCapacity, AudioBuffersFormat outFormat);

private:
    struct ResamplerDeleter {
        void operator()(soxr* resampler) const;
    };
    using Resampler = std::unique_ptr<soxr, ResamplerDeleter>;

    struct OutputBuffer {
        unsigned char* data = nullptr;
        unsigned char* data2 = nullptr;
        std::uint64_t filled = 0;
        std::uint64_t bytes = 0;
    };

    void DoSampleConversionSameRates(unsigned long frames, const void* data, const void* data2,
        unsigned long bufferBytes, AudioStreamConverterOutput& out);
    void DoSampleConversionDifferentRates(unsigned long frames, const void* data, const void* data2,
        unsigned long bufferBytes, AudioStreamConverterOutput& out);
    void DistributeFrequencyConversion(const double* first, const double* second, unsigned long bufferBytes,
        unsigned long frames, AudioStreamConverterOutput& out);
    // The same-rates path over any input routine.
    void FillBuffers(ConvertRoutine routine, unsigned long frames, const void* data, const void* data2,
        AudioBuffersFormat inFormat, unsigned long bufferBytes, AudioStreamConverterOutput& out);
    // Passes `frames` frames per channel through the rate converters, `first` and
    // `second` being null at the end of the stream.
    void Resample(const double* first, const double* second, unsigned long frames, unsigned long bufferBytes,
        AudioStreamConverterOutput& out);
    void Deliver(AudioStreamConverterOutput& out);
    void FreeBuffers();
    // A spare buffer of `bytes`, or a new one.
    unsigned char* TakeBuffer(unsigned long bytes);
    // Keeps a buffer given back by a target for reuse, or frees it; null does nothing.
    void KeepBuffer(unsigned char* buffer, unsigned long bytes);
    bool DifferentRates() const;

    OutputBuffer m_current;
    std::vector<OutputBuffer> m_pending;
    // Buffers a ring gave back for the ones it took, all of m_spareBytes, ready for reuse.
    std::vector<unsigned char*> m_spare;
    unsigned long m_spareBytes = 0;
    Resampler m_firstResampler;
    Resampler m_secondResampler;

    std::uint64_t m_outBytesPerSample = 0;
    AudioBuffersFormat m_inFormat = OneChannel;
    AudioBuffersFormat m_outFormat = OneChannel;
    double m_inRate = 0;
    double m_outRate = 0;
    std::uint64_t m_maxInFrames = 0;
    std::uint64_t m_outFramesPerBuffer = 0;

    // Chosen by InitSampling for its sample types: input to output, input to double, double
    // to output.
    ConvertRoutine m_convert = nullptr;
    ConvertRoutine m_convertToDouble = nullptr;
    ConvertRoutine m_convertFromDouble = nullptr;
    // The input as doubles (first channel, then second) and the rate converters' output.
    std::vector<double> m_work;
    std::vector<double> m_resampled;
    std::vector<double> m_resampled2;
};

} // namespace Orvex
