#pragma once

#include "audio/wav/WavHeaders.h"
#include "foundation/ErrorInfo.h"

#include <cstdint>
#include <span>

namespace Orvex {

// The IMA ADPCM codec of the compressed WAV transfer form: one block over the whole
// file, a predictor and step index per channel, samples taken in file order. Both
// functions check their spans against the headers and never reach outside them.

// Bytes of 4-bit codes for the samples `wav` describes: every sample but the first of
// each channel, two codes to a byte; 0 when there are fewer samples than channels.
std::uint32_t ADPCMDataSize(const WAVEHeader& wav);

// Fills `adpcm` from `wav` and codes the WAV header's sample count from `samples` into
// `codes`, which must hold ADPCMDataSize(wav) bytes.
[[nodiscard]] ErrorInfo* compress(
    std::span<const std::int16_t> samples, std::span<unsigned char> codes, const WAVEHeader& wav, ADPCMHeader& adpcm);

// Decodes the header's sample count into `samples` from `codes`, after checking the
// header's channels, step indices and sizes against the spans.
[[nodiscard]] ErrorInfo* decompress(
    std::span<const unsigned char> codes, std::span<std::int16_t> samples, const ADPCMHeader& adpcm);

} // namespace Orvex
