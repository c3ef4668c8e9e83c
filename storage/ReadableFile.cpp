/*
 * Reads through the file's medium: the counted ReadFile insists on the full byte count.
 * ReadTextFile reads the whole file into a zero-padded buffer and decodes it by its byte-order
 * mark as UTF-16 in either order, big-endian UTF-32, or UTF-8 otherwise. Each decoder stops at the
 * first zero unit.
 */
#include "storage/ReadableFile.h"

#include <new>
#include <string>
#include <vector>

namespace Orvex {

namespace {

    constexpr wchar_t kReplacement = 0xFFFD;

    bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
    bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

    // Whole 16-bit units from `begin` to `end` only: a trailing odd byte is no character.
    String DecodeUTF16(const unsigned char* begin, const unsigned char* end, bool bigEndian)
    {
        auto unitAt = [bigEndian](const unsigned char* at) -> std::uint32_t {
            return bigEndian ? (at[0] << 8) | at[1] : at[0] | (at[1] << 8);
        };
        std::wstring text;
        for (const unsigned char* at = begin; end - at >= 2; at += 2) {
            std::uint32_t unit = unitAt(at);
            // A zero unit ends the text, as a terminator would.
            if (unit == 0)
                break;
            // A high surrogate joins only with a following low one; an unpaired surrogate is kept
            // as it is. D83D then DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (IsHighSurrogate(unit) && end - at >= 4 && IsLowSurrogate(unitAt(at + 2))) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (unitAt(at + 2) - 0xDC00);
                at += 2;
            }
            text.push_back(static_cast<wchar_t>(unit));
        }
        return String::FromRange(text.data(), text.size());
    }

    String DecodeUTF32(const unsigned char* begin, const unsigned char* end)
    {
        std::wstring text;
        for (const unsigned char* at = begin; end - at >= 4; at += 4) {
            // The unit is read big-endian; widening at[0] first keeps the shift by 24 unsigned.
            const std::uint32_t unit = (std::uint32_t { at[0] } << 24) | (at[1] << 16) | (at[2] << 8) | at[3];
            if (unit == 0)
                break;
            // Values above 0x10FFFF become U+FFFD.
            text.push_back(unit > 0x10FFFF ? kReplacement : static_cast<wchar_t>(unit));
        }
        return String::FromRange(text.data(), text.size());
    }

} // namespace

ReadableFile::ReadableFile(String path, FileMedium* medium)
    : BaseFile(path, medium)
{
}

ErrorInfo* ReadableFile::Open() { return OpenToRead(); }

ErrorInfo* ReadableFile::ReadFile(void* buffer, unsigned long size)
{
    unsigned long count = size;
    bool endOfFile = false;
    ORVEX_TRY(ReadOpenedFile(buffer, count, endOfFile));
    // A read that reaches end of file is an error here, since the caller asked for `size` bytes.
    if (endOfFile)
        return MakeError(L"Unexpected end of file when reading from", GetPath());
    if (count < size)
        return MakeError(L"Insufficient bytes read from file", GetPath());
    return nullptr;
}

ErrorInfo* ReadableFile::ReadFile(void* buffer, unsigned long& size, bool& endOfFile)
{
    return ReadOpenedFile(buffer, size, endOfFile);
}

ErrorInfo* ReadableFile::ReadTextFile(String& text)
{
    const FileSize size = GetFileSize();
    // Four zero bytes after the content: room for the mark test on a short file and a
    // terminator for the UTF-8 decoder.
    std::vector<unsigned char> buffer;
    try {
        // A size too large to allocate is reported as an error instead of escaping as an
        // exception.
        buffer.assign(static_cast<std::size_t>(size) + 4, 0);
    } catch (const std::bad_alloc&) {
        return MakeError(L"Not enough memory to read file", GetPath());
    } catch (const std::length_error&) {
        return MakeError(L"Not enough memory to read file", GetPath());
    }
    ORVEX_TRY(ReadFile(buffer.data(), static_cast<unsigned long>(size)));
    const unsigned char* end = buffer.data() + size;
    // GetBOM may look at the first four bytes; the zero padding keeps that inside the buffer even
    // for a file shorter than four bytes.
    switch (GetBOM(reinterpret_cast<const char*>(buffer.data()))) {
    case kUTF16LittleEndian:
        // The two mark bytes are skipped, and `end` excludes the padding, so decoding stops at the
        // file's last byte.
        text = DecodeUTF16(buffer.data() + 2, end, false);
        break;
    case kUTF16BigEndian:
        text = DecodeUTF16(buffer.data() + 2, end, true);
        break;
    case kUTF32:
        text = DecodeUTF32(buffer.data() + 4, end);
        break;
    default:
        // Without a UTF-16 or UTF-32 mark the bytes are decoded as UTF-8, which relies on the zero
        // padding as its terminator.
        text = DecodeFromUTF8(reinterpret_cast<const char*>(buffer.data()));
        break;
    }
    return nullptr;
}

} // namespace Orvex
