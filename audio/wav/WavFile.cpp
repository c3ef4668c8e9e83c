/*
 * Holds a 16-bit PCM take as raw little-endian bytes and moves it to and from WAV files and the
 * compressed transfer form. WriteOut and ReadIn pair a WAVEHeader with the data bytes. ReadIn,
 * Compress and IsCorrupt share ReadWaveHeader, and the first two follow it with CheckWaveHeader;
 * that order matters because the check relies on the length bound the read has already enforced.
 * Normalise, the fades and the float append edit samples in place through SampleAt and
 * SetSampleAt. Compress and Decompress read a whole file into memory, run the ADPCM codec and
 * write a new file.
 */
#include "audio/wav/WavFile.h"

#include "audio/wav/AdpcmCodec.h"
#include "storage/ReadableFile.h"
#include "storage/WriteableFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace Orvex {

// Samples are kept in the file's byte order; this system runs on little-endian hosts.
static_assert(std::endian::native == std::endian::little);

namespace {

    // The RIFF size field stores dataLength + 36 in 32 bits, so longer data could not be
    // described.
    constexpr std::uint64_t kLongestData = std::numeric_limits<std::uint32_t>::max() - 36;

    // The header's fields checked against the bytes that follow it in a file of
    // `fileLength` bytes.
    [[nodiscard]] ErrorInfo* CheckWaveHeader(const WAVEHeader& header, FileSize fileLength)
    {
        if (header.bitsPerSample != 16 || header.channels < 1 || header.channels > 2)
            return MakeError(L"WAVE Format not supported");
        // ReadWaveHeader has already made fileLength at least one header long, so this subtraction
        // cannot wrap.
        if (header.dataLength > fileLength - WAVEHeader::kBytes)
            return MakeError(L"WAVE file shorter than its header says");
        return nullptr;
    }

    // Opens `path` and reads its header; `fileLength` becomes the file's length.
    [[nodiscard]] ErrorInfo* ReadWaveHeader(
        ReadableFile& file, unsigned char (&bytes)[WAVEHeader::kBytes], WAVEHeader& header, FileSize& fileLength)
    {
        fileLength = file.GetFileSize();
        if (fileLength < WAVEHeader::kBytes)
            return MakeError(L"WAVE file too short for its header");
        // The caller keeps the raw header bytes as well as the parsed header: Compress copies them
        // into its output unchanged.
        ORVEX_TRY(file.ReadFile(bytes, WAVEHeader::kBytes));
        header = WAVEHeader::Read(bytes);
        return nullptr;
    }

    [[nodiscard]] ErrorInfo* WriteBytes(WriteableFile& file, const void* bytes, std::uint64_t size)
    {
        // Zero-byte writes are skipped; every caller's size fits in 32 bits, so the cast keeps it
        // whole.
        if (size == 0)
            return nullptr;
        return file.WritePrecise(bytes, static_cast<unsigned long>(size));
    }

    [[nodiscard]] ErrorInfo* OutOfMemory(const String& path) { return MakeError(L"Not enough memory for", path); }

    std::int16_t ToSixteenBits(float sample)
    {
        const float scaled = sample * 32767.0f;
        // The negated test also catches NaN, which compares false to everything: NaN becomes 0 and
        // anything below range becomes -32768. 0.5 scales to 16383.5 and truncates to 16383.
        if (!(scaled >= -32768.0f))
            return scaled != scaled ? 0 : -32768;
        if (scaled > 32767.0f)
            return 32767;
        return static_cast<std::int16_t>(scaled);
    }

} // namespace

WavFile::WavFile(unsigned short channels, unsigned int rate)
    : m_channels(channels)
    , m_rate(rate)
{
}

// 10 bytes of stereo give 10 / 4 = 2 frames, with 2 bytes left over.
std::uint64_t WavFile::Frames() const { return m_channels == 0 ? 0 : m_data.size() / (2u * m_channels); }

std::int16_t WavFile::SampleAt(std::uint64_t index) const
{
    std::int16_t value;
    // memcpy reads the two bytes without depending on the byte vector's alignment; the
    // static_assert above makes the byte order match.
    std::memcpy(&value, m_data.data() + 2 * index, 2);
    return value;
}

void WavFile::SetSampleAt(std::uint64_t index, std::int16_t value)
{
    std::memcpy(m_data.data() + 2 * index, &value, 2);
}

void WavFile::AppendAudio(const short* samples, unsigned long bytes)
{
    const auto* first = reinterpret_cast<const unsigned char*>(samples);
    // Bytes are copied as given, so an odd byte count leaves part of a sample at the end.
    m_data.insert(m_data.end(), first, first + bytes);
}

void WavFile::AppendAudio(const float* samples, unsigned long bytes)
{
    const unsigned long count = bytes / 4;
    const std::size_t start = m_data.size();
    // Grows by two bytes per whole float and ignores a trailing part float; the new samples start
    // at sample index start / 2.
    m_data.resize(start + 2 * std::size_t { count });
    for (unsigned long i = 0; i < count; ++i)
        SetSampleAt(start / 2 + i, ToSixteenBits(samples[i]));
}

ErrorInfo* WavFile::WriteOut(String path)
{
    std::vector<unsigned char> data;
    // Swapping before any check is what leaves the image empty on every return, including the size
    // error.
    data.swap(m_data);
    if (data.size() > kLongestData)
        return MakeError(L"Too much audio for a WAV file:", path);

    WAVEHeader header;
    header.channels = m_channels;
    header.sampleRate = m_rate;
    header.bitsPerSample = m_bits;
    // Fits in 32 bits, because the check above holds the size to kLongestData or less.
    header.dataLength = static_cast<std::uint32_t>(data.size());
    unsigned char headerBytes[WAVEHeader::kBytes];
    header.Write(headerBytes);

    WriteableFile file(path, nullptr);
    ORVEX_TRY(file.Open(false));
    ORVEX_TRY(WriteBytes(file, headerBytes, WAVEHeader::kBytes));
    ORVEX_TRY(WriteBytes(file, data.data(), data.size()));
    // The file layer replaces the old file only when the close succeeds, so a close
    // error means the take is not on the disc.
    return file.Close();
}

ErrorInfo* WavFile::ReadIn(String path)
{
    ReadableFile file(path, nullptr);
    ORVEX_TRY(file.Open());
    unsigned char headerBytes[WAVEHeader::kBytes];
    WAVEHeader header;
    FileSize fileLength = 0;
    ORVEX_TRY(ReadWaveHeader(file, headerBytes, header, fileLength));
    ORVEX_TRY(CheckWaveHeader(header, fileLength));

    // The data goes into a local buffer and is swapped in only after the close succeeds, so any
    // earlier error leaves the image untouched.
    std::vector<unsigned char> data;
    try {
        // dataLength comes from the file, so a huge value surfaces as bad_alloc and is reported as
        // an out-of-memory error.
        data.resize(header.dataLength);
    } catch (const std::bad_alloc&) {
        return OutOfMemory(path);
    }
    if (!data.empty())
        ORVEX_TRY(file.ReadFile(data.data(), static_cast<unsigned long>(data.size())));
    ORVEX_TRY(file.Close());

    m_channels = header.channels;
    m_rate = header.sampleRate;
    m_bits = header.bitsPerSample;
    m_data.swap(data);
    return nullptr;
}

void WavFile::Normalise()
{
    const std::uint64_t frames = Frames();
    if (frames == 0)
        return;
    for (unsigned short channel = 0; channel < m_channels; ++channel) {
        int peak = 0;
        for (std::uint64_t frame = 0; frame < frames; ++frame)
            peak = std::max(peak, std::abs(int { SampleAt(frame * m_channels + channel) }));
        if (peak == 0)
            continue;
        // A peak of 1000 gives a gain of 32.767; the scaled products are truncated toward zero.
        const double gain = 32767.0 / peak;
        for (std::uint64_t frame = 0; frame < frames; ++frame) {
            const std::uint64_t index = frame * m_channels + channel;
            SetSampleAt(index, static_cast<std::int16_t>(SampleAt(index) * gain));
        }
    }
}

void WavFile::ApplyFadeIn(unsigned long frames)
{
    // For two frames or fewer, frames / 3 would be 0 and the ratio below would divide by it.
    if (m_channels == 0 || frames <= 2)
        return;
    const unsigned long length = frames / 3;
    // A take shorter than the fade is faded as far as it goes.
    const std::uint64_t last = std::min<std::uint64_t>(length, Frames());
    for (std::uint64_t frame = 0; frame < last; ++frame) {
        // With frames 9, length is 3, so frames 0, 1 and 2 get gains of 0, about 0.037 and about
        // 0.296; later frames keep their full level.
        const float ratio = static_cast<float>(frame) / static_cast<float>(length);
        const float gain = ratio * ratio * ratio;
        for (unsigned short channel = 0; channel < m_channels; ++channel) {
            const std::uint64_t index = frame * m_channels + channel;
            SetSampleAt(index, static_cast<std::int16_t>(static_cast<float>(SampleAt(index)) * gain));
        }
    }
}

void WavFile::ApplyFadeOut(unsigned int ms)
{
    // 500 ms of 44100 Hz stereo is 44100 samples, or 88200 bytes; the 64-bit product cannot
    // overflow.
    const std::uint64_t samples = std::uint64_t { ms } * m_channels * m_rate / 1000;
    const std::uint64_t bytes = 2 * samples;
    // A take shorter than the cut becomes empty.
    std::uint64_t length = m_data.size() > bytes ? m_data.size() - bytes : 0;
    // The end stays on a frame boundary.
    if (m_channels > 0)
        length -= length % (2u * m_channels);
    m_data.resize(static_cast<std::size_t>(length));
}

ErrorInfo* WavFile::Compress(String wavPath, String compressedPath)
{
    ReadableFile input(wavPath, nullptr);
    // The open error belongs to this caller, which deletes it and returns its own message.
    if (ErrorInfo* error = input.Open()) {
        delete error;
        return MakeError(L"Cannot find input file");
    }
    unsigned char wavBytes[WAVEHeader::kBytes];
    WAVEHeader wav;
    FileSize fileLength = 0;
    ORVEX_TRY(ReadWaveHeader(input, wavBytes, wav, fileLength));
    ORVEX_TRY(CheckWaveHeader(wav, fileLength));

    std::vector<std::int16_t> samples;
    std::vector<unsigned char> codes;
    try {
        samples.resize(wav.dataLength / 2);
        codes.resize(ADPCMDataSize(wav));
    } catch (const std::bad_alloc&) {
        return OutOfMemory(wavPath);
    }
    if (!samples.empty())
        ORVEX_TRY(input.ReadFile(samples.data(), static_cast<unsigned long>(2 * samples.size())));
    ORVEX_TRY(input.Close());

    ADPCMHeader adpcm;
    ORVEX_TRY(compress(samples, codes, wav, adpcm));
    unsigned char adpcmBytes[ADPCMHeader::kBytes];
    adpcm.Write(adpcmBytes);

    WriteableFile output(compressedPath, nullptr);
    ORVEX_TRY(output.Open(false));
    ORVEX_TRY(WriteBytes(output, adpcmBytes, ADPCMHeader::kBytes));
    // The WAV header goes out as it was read, and Decompress writes it back byte for byte.
    ORVEX_TRY(WriteBytes(output, wavBytes, WAVEHeader::kBytes));
    ORVEX_TRY(WriteBytes(output, codes.data(), codes.size()));
    return output.Close();
}

ErrorInfo* WavFile::Decompress(String compressedPath, String wavPath)
{
    ReadableFile input(compressedPath, nullptr);
    if (ErrorInfo* error = input.Open()) {
        delete error;
        return MakeError(L"Cannot find input file");
    }
    std::vector<unsigned char> bytes;
    try {
        // The whole file is read at once, so its length alone sets the buffer size.
        bytes.resize(static_cast<std::size_t>(input.GetFileSize()));
    } catch (const std::bad_alloc&) {
        return OutOfMemory(compressedPath);
    }
    if (!bytes.empty())
        ORVEX_TRY(input.ReadFile(bytes.data(), static_cast<unsigned long>(bytes.size())));
    ORVEX_TRY(input.Close());

    constexpr std::size_t kHeadersBytes = ADPCMHeader::kBytes + WAVEHeader::kBytes;
    if (bytes.size() < kHeadersBytes)
        return MakeError(L"Damaged compressed WAV file: too short for its headers");
    unsigned char adpcmBytes[ADPCMHeader::kBytes];
    unsigned char wavBytes[WAVEHeader::kBytes];
    std::memcpy(adpcmBytes, bytes.data(), ADPCMHeader::kBytes);
    std::memcpy(wavBytes, bytes.data() + ADPCMHeader::kBytes, WAVEHeader::kBytes);
    const ADPCMHeader adpcm = ADPCMHeader::Read(adpcmBytes);
    const WAVEHeader wav = WAVEHeader::Read(wavBytes);

    // The two headers must tell the same story, and the file must hold the codes they
    // promise, before a single sample is decoded.
    if (wav.bitsPerSample != 16 || wav.channels != adpcm.channels)
        return MakeError(L"Damaged compressed WAV file: the headers disagree on the format");
    if (adpcm.sampleCount != wav.dataLength / 2)
        return MakeError(L"Damaged compressed WAV file: the headers disagree on the length");
    // The 64-bit sum stops a codeBytes near the 32-bit limit from wrapping round to match a small
    // stored total.
    if (adpcm.codeBytes != ADPCMDataSize(wav) || std::uint64_t { adpcm.codeBytes } + 24 != adpcm.codeBytesPlus24)
        return MakeError(L"Damaged compressed WAV file: wrong code block size");
    // The subtraction cannot wrap after the headers-length check above.
    if (bytes.size() - kHeadersBytes < adpcm.codeBytes)
        return MakeError(L"Damaged compressed WAV file: code block too short");

    std::vector<std::int16_t> samples;
    try {
        // Room for the whole data length, an odd last byte included.
        samples.resize((std::size_t { wav.dataLength } + 1) / 2);
    } catch (const std::bad_alloc&) {
        return OutOfMemory(compressedPath);
    }
    // The span covers exactly codeBytes, so any bytes after the code block are ignored.
    ORVEX_TRY(
        decompress(std::span<const unsigned char>(bytes.data() + kHeadersBytes, adpcm.codeBytes), samples, adpcm));

    WriteableFile output(wavPath, nullptr);
    ORVEX_TRY(output.Open(false));
    ORVEX_TRY(WriteBytes(output, wavBytes, WAVEHeader::kBytes));
    // When dataLength is odd, its last byte comes from the extra sample, which resize left at zero
    // and decompress does not write.
    ORVEX_TRY(WriteBytes(output, samples.data(), wav.dataLength));
    return output.Close();
}

bool WavFile::IsCorrupt(String path)
{
    ReadableFile file(path, nullptr);
    if (ErrorInfo* error = file.Open()) {
        delete error;
        return true;
    }
    unsigned char headerBytes[WAVEHeader::kBytes];
    WAVEHeader header;
    FileSize fileLength = 0;
    if (ErrorInfo* error = ReadWaveHeader(file, headerBytes, header, fileLength)) {
        delete error;
        return true;
    }
    // ReadWaveHeader has made fileLength at least one header long, so this cannot wrap. A file
    // longer than its header says also counts as corrupt, and the format fields are not checked
    // here.
    return fileLength - WAVEHeader::kBytes != header.dataLength;
}

} // namespace Orvex
