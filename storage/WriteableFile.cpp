/*
 * Encodes a whole String into one byte buffer, then writes it through WritePrecise. The 16- and
 * 32-bit forms start with a mark. WritePrecise passes the buffer to the base file's
 * WriteOpenedFile and turns a short count into an error. Open has to come first; the raw Write is
 * a plain forward to the same base call.
 */
#include "storage/WriteableFile.h"

#include <string>

namespace Orvex {

namespace {

    // Splits the low 16 bits of unit into two bytes. For example, 0xFEFF gives FE FF when
    // bigEndian and FF FE otherwise. Higher bits are dropped, so callers pass values up to 0xFFFF.
    void PutUnit16(std::string& out, std::uint32_t unit, bool bigEndian)
    {
        const char high = static_cast<char>((unit >> 8) & 0xFF);
        const char low = static_cast<char>(unit & 0xFF);
        out.push_back(bigEndian ? high : low);
        out.push_back(bigEndian ? low : high);
    }

    // Always big-endian: 0xFEFF gives 00 00 FE FF.
    void PutUnit32(std::string& out, std::uint32_t unit)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>((unit >> shift) & 0xFF));
    }

    // Values above the Unicode range become U+FFFD; every other value passes through unchanged.
    std::uint32_t ValidCodePoint(wchar_t c)
    {
        const auto code = static_cast<std::uint32_t>(c);
        return code > 0x10FFFF ? 0xFFFD : code;
    }

} // namespace

WriteableFile::WriteableFile(String path, FileMedium* medium)
    : BaseFile(path, medium)
{
}

ErrorInfo* WriteableFile::Open(bool append) { return OpenToWrite(append); }

ErrorInfo* WriteableFile::WritePrecise(const void* buffer, unsigned long size)
{
    unsigned long count = size;
    ORVEX_TRY(WriteOpenedFile(buffer, count));
    if (count < size)
        return MakeError(L"Insufficient bytes written to file", GetPath());
    return nullptr;
}

ErrorInfo* WriteableFile::Write(const void* buffer, unsigned long& size) { return WriteOpenedFile(buffer, size); }

ErrorInfo* WriteableFile::WriteTextFile(String text, bool withTerminator, BaseFile::BOM bom)
{
    std::string bytes;
    const wchar_t* chars = text;
    const unsigned long length = text.Len();
    if (bom == kUTF8) {
        bytes = ToUTF8(text);
        if (withTerminator)
            bytes.push_back('\0');
    } else if (bom == kUTF16LittleEndian || bom == kUTF16BigEndian) {
        const bool bigEndian = bom == kUTF16BigEndian;
        // Two bytes for the mark and two for each character and the terminator. Characters above
        // U+FFFF take four, so this is only a starting capacity.
        bytes.reserve(2 + 2 * (length + 1));
        PutUnit16(bytes, 0xFEFF, bigEndian);
        for (unsigned long i = 0; i < length; ++i) {
            const std::uint32_t code = ValidCodePoint(chars[i]);
            if (code >= 0x10000) {
                // For example, U+1F600: 0x1F600 - 0x10000 = 0xF600, so the high unit is 0xD800 +
                // 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
                PutUnit16(bytes, 0xD800 + ((code - 0x10000) >> 10), bigEndian);
                PutUnit16(bytes, 0xDC00 + ((code - 0x10000) & 0x3FF), bigEndian);
            } else {
                PutUnit16(bytes, code, bigEndian);
            }
        }
        if (withTerminator)
            PutUnit16(bytes, 0, bigEndian);
    } else {
        // Four bytes each for the mark, every character and the terminator.
        bytes.reserve(4 * (length + 2));
        PutUnit32(bytes, 0xFEFF);
        for (unsigned long i = 0; i < length; ++i)
            PutUnit32(bytes, ValidCodePoint(chars[i]));
        if (withTerminator)
            PutUnit32(bytes, 0);
    }
    return WritePrecise(bytes.data(), bytes.size());
}

} // namespace Orvex
