/*
 * Implements the server's shared text rules: trimming ASCII white space, lower-casing an address
 * into one key, and checking that bytes are clean UTF-8. IsCleanText walks the text one code point
 * at a time through NextCodePoint, which refuses malformed, overlong, surrogate and out-of-range
 * sequences, and then tests each decoded point against the control ranges.
 */
#include "server/text/Text.h"

#include "foundation/String.h"

#include <optional>

namespace CuemoraServer {

namespace {

    // Space plus the bytes from tab to carriage return: tab, line feed, vertical tab, form feed
    // and carriage return.
    bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    // Tested on decoded code points, so a C1 control arrives here as one value read from a
    // two-byte sequence.
    bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

    bool IsAllowedControl(char32_t c, TextLines lines)
    {
        return lines == TextLines::kMany && (c == '\t' || c == '\n' || c == '\r');
    }

    // The code point that starts at `at`, moving `at` past it; nullopt for bytes that are not
    // UTF-8 in its shortest form.
    std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& at)
    {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
        const unsigned char lead = byte(at);
        std::size_t length = 0;
        char32_t c = 0;
        // The smallest value each length may encode: "\xC0\xAF" builds 0x2F, which is below 0x80,
        // so it is refused as overlong.
        char32_t lowest = 0;
        if (lead < 0x80) {
            ++at;
            return lead;
        } else if ((lead & 0xe0) == 0xc0) {
            length = 2;
            c = lead & 0x1f;
            lowest = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            c = lead & 0x0f;
            lowest = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            c = lead & 0x07;
            lowest = 0x10000;
        } else {
            return std::nullopt;
        }
        // The caller keeps `at` below the size, so this subtraction cannot wrap; a sequence cut
        // short by the end of the text is refused.
        if (text.size() - at < length)
            return std::nullopt;
        for (std::size_t i = 1; i < length; ++i) {
            if ((byte(at + i) & 0xc0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (byte(at + i) & 0x3f);
        }
        if (c < lowest || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
            return std::nullopt;
        at += length;
        return c;
    }

} // namespace

// Returns a view into the caller's buffer, which must outlive the result.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string AsciiLowerCased(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

std::string NormaliseEmail(std::string_view address)
{
    const std::string bytes(Trimmed(address));
    const Orvex::String text = Orvex::FromUTF8(bytes);
    // Every letter is lowered only when the round trip through Orvex::String gives back exactly
    // the same bytes.
    if (Orvex::ToUTF8(text) == bytes)
        return Orvex::ToUTF8(text.AsLower());
    return AsciiLowerCased(bytes);
}

bool IsCleanText(std::string_view text, TextLines lines)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::optional<char32_t> c = NextCodePoint(text, at);
        if (!c || (IsControl(*c) && !IsAllowedControl(*c, lines)))
            return false;
    }
    return true;
}

} // namespace CuemoraServer
