/*
 * Encodes bytes to standard-alphabet Base64 and decodes it back, into buffers the caller sizes
 * with the two Calculate functions. Encoding works in three-byte groups and pads a short last
 * group with '='. Decoding maps each character through a 256-entry table built at compile time and
 * drops the ones it does not know. It caps its output at the size RequiredDecodeSize gives, which
 * is the same size callers are told to allocate.
 */
#include "foundation/Base64.h"

#include <array>
#include <cstring>

namespace Orvex {

namespace {

    constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Used only to size the encode buffer; the encoder itself writes no line breaks.
    constexpr unsigned long kLineLength = 76;

    // Decoding values: 0-63 for the alphabet, kPad for '=', kSkip for everything else.
    constexpr unsigned char kPad = 64;
    constexpr unsigned char kSkip = 255;

    constexpr std::array<unsigned char, 256> MakeDecodeTable()
    {
        // The table starts all zeros, then every entry is set to kSkip before the alphabet and '='
        // overwrite their own entries.
        std::array<unsigned char, 256> table {};
        for (auto& value : table)
            value = kSkip;
        for (unsigned char i = 0; i < 64; ++i)
            table[static_cast<unsigned char>(kAlphabet[i])] = i;
        table['='] = kPad;
        return table;
    }

    constexpr std::array<unsigned char, 256> kDecodeTable = MakeDecodeTable();

    // For example, 8 characters ending "==" give 3 * 2 - 2 = 4 bytes, and the 1-character text "="
    // gives 0 - 1, which is clamped to 0.
    unsigned long RequiredDecodeSize(const char* text, std::size_t length)
    {
        unsigned long size = 3 * (length / 4);
        unsigned long padding = 0;
        if (length >= 1 && text[length - 1] == '=')
            padding = (length >= 2 && text[length - 2] == '=') ? 2 : 1;
        // A short text such as "=" would otherwise ask for a negative size.
        return size > padding ? size - padding : 0;
    }

} // namespace

unsigned long CalculateRequiredEncodeOutputBufferSize(unsigned int n)
{
    // For example, n = 100 gives 4 * 34 = 136 characters, plus 2 * (136 / 76) = 2, plus 1, so 139
    // bytes.
    const unsigned long characters = 4 * ((static_cast<unsigned long>(n) + 2) / 3);
    return characters + 2 * (characters / kLineLength) + 1;
}

void Base64EncodeBuffer(const char* data, unsigned int n, char* out)
{
    // Zero-filling leaves the terminator and the unused line-break room as zeros.
    std::memset(out, 0, CalculateRequiredEncodeOutputBufferSize(n));
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    // For example, n = 5 gives one whole group of 3 bytes and rest = 2.
    const unsigned int whole = n - n % 3;
    char* o = out;
    for (unsigned int i = 0; i < whole; i += 3) {
        // The three bytes form 24 bits, high byte first, and each 6-bit slice indexes the
        // alphabet.
        const unsigned long bits = (static_cast<unsigned long>(in[i]) << 16) | (in[i + 1] << 8) | in[i + 2];
        o[0] = kAlphabet[(bits >> 18) & 0x3F];
        o[1] = kAlphabet[(bits >> 12) & 0x3F];
        o[2] = kAlphabet[(bits >> 6) & 0x3F];
        o[3] = kAlphabet[bits & 0x3F];
        o += 4;
    }
    const unsigned int rest = n - whole;
    if (rest > 0) {
        unsigned long bits = static_cast<unsigned long>(in[whole]) << 16;
        if (rest == 2)
            bits |= static_cast<unsigned long>(in[whole + 1]) << 8;
        o[0] = kAlphabet[(bits >> 18) & 0x3F];
        o[1] = kAlphabet[(bits >> 12) & 0x3F];
        // One leftover byte gives two characters and "=="; two leftover bytes give three
        // characters and "=".
        o[2] = rest == 2 ? kAlphabet[(bits >> 6) & 0x3F] : '=';
        o[3] = '=';
    }
}

unsigned long CalculateRequiredDecodeOutputBufferSize(const char* text)
{
    return RequiredDecodeSize(text, std::strlen(text));
}

unsigned long Base64DecodeBuffer(const char* text, char* out)
{
    const std::size_t length = std::strlen(text);
    // Skipped characters, a '=' that does not end the text and a length that is not a
    // multiple of 4 can all make the groups yield more bytes than the size callers
    // allocate ("TWFu=" asks for 2 and holds a 3-byte group), so output stops there.
    const unsigned long capacity = RequiredDecodeSize(text, length);
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    auto* o = reinterpret_cast<unsigned char*>(out);
    unsigned long written = 0;
    unsigned char group[4];
    int have = 0;
    // Once capacity is reached, the rest of the text is ignored.
    for (std::size_t i = 0; i < length && written < capacity; ++i) {
        // Fast path for the common case: a whole group of four alphabet characters.
        if (have == 0 && length - i >= 4 && capacity - written >= 3) {
            const unsigned long a = kDecodeTable[in[i]];
            const unsigned long b = kDecodeTable[in[i + 1]];
            const unsigned long c = kDecodeTable[in[i + 2]];
            const unsigned long d = kDecodeTable[in[i + 3]];
            // kPad (64) and kSkip (255) are both at least 64, so the OR stays below 64 only when
            // all four characters are in the alphabet.
            if ((a | b | c | d) < 64) {
                const unsigned long bits = (a << 18) | (b << 12) | (c << 6) | d;
                o[written] = static_cast<unsigned char>(bits >> 16);
                o[written + 1] = static_cast<unsigned char>(bits >> 8);
                o[written + 2] = static_cast<unsigned char>(bits);
                written += 3;
                // The loop's ++i adds the fourth step.
                i += 3;
                continue;
            }
        }
        const unsigned char value = kDecodeTable[in[i]];
        if (value == kSkip)
            continue;
        group[have++] = value;
        if (have < 4)
            continue;
        have = 0;
        unsigned long produced = 3;
        // A group "xy==" yields 1 byte and "xyz=" yields 2.
        if (group[3] == kPad)
            produced = group[2] == kPad ? 1 : 2;
        // Masking turns kPad (64) into 0, so a '=' in any other position adds zero bits.
        const unsigned long bits = (static_cast<unsigned long>(group[0] & 0x3F) << 18)
            | (static_cast<unsigned long>(group[1] & 0x3F) << 12) | (static_cast<unsigned long>(group[2] & 0x3F) << 6)
            | (group[3] & 0x3F);
        // Trims the final group to fit the capacity.
        if (produced > capacity - written)
            produced = capacity - written;
        const unsigned char bytes[3] = { static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 8),
            static_cast<unsigned char>(bits) };
        for (unsigned long k = 0; k < produced; ++k)
            o[written + k] = bytes[k];
        written += produced;
    }
    // A last group of 1 to 3 characters is dropped without output.
    return written;
}

} // namespace Orvex
