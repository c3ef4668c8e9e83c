/*
 * Encodes 16-bit PCM samples into 4-bit IMA ADPCM codes and decodes them back, over one block that
 * spans the whole take. compress seeds one ChannelState per channel from that channel's first
 * sample. It then walks the remaining samples in interleaved order, lets each sample's channel
 * state pick a code, and packs the codes two to a byte, high nibble first. decompress rebuilds the
 * same states from the ADPCMHeader and replays each code through Apply. Encode ends with that same
 * Apply step, so both sides keep identical predictors and step indices.
 */
#include "audio/wav/AdpcmCodec.h"

#include <algorithm>
#include <cstdlib>

namespace Orvex {

namespace {

    // Step sizes indexed by stepIndex, from 0 through kLastStepIndex; the clamp in Apply keeps
    // every reachable index inside this table.
    constexpr int kStepSizes[89] = { 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50,
        55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494,
        544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327,
        3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818,
        18500, 20350, 22385, 24623, 27086, 29794, 32767 };

    // Indexed by the full 4-bit code, so the sign bit (8) makes no difference: codes with
    // magnitude 0 to 3 shrink the step index by one, and larger magnitudes grow it.
    constexpr int kIndexAdjustments[16] = { -1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8 };

    constexpr int kLastStepIndex = 88;

    // One channel's running state; the encoder and the decoder step it the same way.
    struct ChannelState {
        int predictor = 0;
        int stepIndex = 0;

        // Rebuilds the difference from an eighth of the step plus the code's three magnitude bits;
        // step 7 with code 5 gives 0 + 7 + 1 = 8, and bit 8 negates it. The predictor is then
        // clamped to the 16-bit range and the index to the table.
        void Apply(int code)
        {
            const int step = kStepSizes[stepIndex];
            int difference = step >> 3;
            if (code & 4)
                difference += step;
            if (code & 2)
                difference += step >> 1;
            if (code & 1)
                difference += step >> 2;
            predictor += (code & 8) ? -difference : difference;
            predictor = std::clamp(predictor, -32768, 32767);
            stepIndex = std::clamp(stepIndex + kIndexAdjustments[code], 0, kLastStepIndex);
        }

        // Sets bits greedily against step, step/2 and step/4, then applies the code so the state
        // moves exactly as the decoder's will. From predictor 0 at index 0 (step 7), sample 10
        // gives code 6 (10 ≥ 7, leaving 3 ≥ 3), and Apply moves the predictor to 10 and the index
        // to 6.
        int Encode(int sample)
        {
            const int step = kStepSizes[stepIndex];
            const int difference = sample - predictor;
            int magnitude = std::abs(difference);
            int code = difference < 0 ? 8 : 0;
            if (magnitude >= step) {
                code |= 4;
                magnitude -= step;
            }
            if (magnitude >= step >> 1) {
                code |= 2;
                magnitude -= step >> 1;
            }
            if (magnitude >= step >> 2)
                code |= 1;
            Apply(code);
            return code;
        }
    };

    std::uint32_t CodeCount(std::uint32_t samples, std::uint32_t channels)
    {
        // Each channel's first sample travels in the header, so only the rest need codes.
        return samples < channels ? 0 : samples - channels;
    }

    std::uint32_t CodeBytesFor(std::uint32_t samples, std::uint32_t channels)
    {
        // Two codes per byte, rounded up: 5 samples on 2 channels give 3 codes in 2 bytes. The
        // 64-bit sum keeps the +1 from wrapping.
        return static_cast<std::uint32_t>((std::uint64_t { CodeCount(samples, channels) } + 1) / 2);
    }

    [[nodiscard]] ErrorInfo* Damaged(const wchar_t* reason)
    {
        return MakeError(L"Damaged compressed WAV file:", String(reason));
    }

} // namespace

std::uint32_t ADPCMDataSize(const WAVEHeader& wav) { return CodeBytesFor(wav.dataLength / 2, wav.channels); }

ErrorInfo* compress(
    std::span<const std::int16_t> samples, std::span<unsigned char> codes, const WAVEHeader& wav, ADPCMHeader& adpcm)
{
    if (wav.channels < 1 || wav.channels > 2 || wav.bitsPerSample != 16)
        return MakeError(L"WAVE Format not supported");
    const std::uint32_t channels = wav.channels;
    const std::uint32_t count = wav.dataLength / 2;
    const std::uint32_t codeBytes = ADPCMDataSize(wav);
    if (samples.size() < count || codes.size() < codeBytes)
        return MakeError(L"ADPCM buffers smaller than the WAV header says");

    adpcm = ADPCMHeader {};
    adpcm.channels = channels;
    adpcm.sampleCount = count;
    adpcm.codeBytes = codeBytes;
    adpcm.codeBytesPlus24 = codeBytes + 24;
    ChannelState states[2];
    // The c < count bound stops a take with fewer samples than channels from reading past the
    // samples.
    for (std::uint32_t c = 0; c < channels && c < count; ++c) {
        adpcm.firstSample[c] = samples[c];
        states[c].predictor = samples[c];
    }

    // Codes are ORed in below, so the block has to start zeroed.
    std::fill_n(codes.begin(), codeBytes, static_cast<unsigned char>(0));
    // i walks the samples after the first frame and j counts codes; i % channels picks the
    // interleaved channel, and an even j fills the high nibble.
    for (std::uint32_t i = channels, j = 0; i < count; ++i, ++j) {
        const int code = states[i % channels].Encode(samples[i]);
        codes[j / 2] |= static_cast<unsigned char>((j % 2 == 0) ? code << 4 : code);
    }
    return nullptr;
}

ErrorInfo* decompress(std::span<const unsigned char> codes, std::span<std::int16_t> samples, const ADPCMHeader& adpcm)
{
    if (adpcm.channels < 1 || adpcm.channels > 2)
        return Damaged(L"channel count");
    const std::uint32_t channels = adpcm.channels;
    const std::uint32_t count = adpcm.sampleCount;
    if (samples.size() < count)
        return Damaged(L"more samples than the WAV header holds");
    if (codes.size() < CodeBytesFor(count, channels))
        return Damaged(L"code block too short");

    ChannelState states[2];
    for (std::uint32_t c = 0; c < channels; ++c) {
        // An index outside the table would make Apply read kStepSizes out of range.
        if (adpcm.firstStepIndex[c] < 0 || adpcm.firstStepIndex[c] > kLastStepIndex)
            return Damaged(L"step index");
        states[c].predictor = adpcm.firstSample[c];
        states[c].stepIndex = adpcm.firstStepIndex[c];
        if (c < count)
            samples[c] = adpcm.firstSample[c];
    }
    for (std::uint32_t i = channels, j = 0; i < count; ++i, ++j) {
        // Mirrors compress: even j reads the high nibble, odd j the low one.
        const int code = (j % 2 == 0) ? codes[j / 2] >> 4 : codes[j / 2] & 0x0F;
        ChannelState& state = states[i % channels];
        state.Apply(code);
        samples[i] = static_cast<std::int16_t>(state.predictor);
    }
    return nullptr;
}

} // namespace Orvex
