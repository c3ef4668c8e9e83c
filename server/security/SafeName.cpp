/*
 * Turns user text into a name fit for files by decoding UTF-8 with Poco and sorting each code
 * point into a Kind. It keeps word characters, '-' and '_', marks that follow a word or a mark,
 * and spaces or dots that neither start the name nor repeat the previous kept kind. A device-name
 * stem then gets a leading '_'. The name is cut to kMaxSafeNameBytes, and trailing spaces and dots
 * are trimmed. IsSafeName accepts a name only when SafeName returns it unchanged.
 */
#include "server/security/SafeName.h"

#include <Poco/String.h>
#include <Poco/TextIterator.h>
#include <Poco/UTF8Encoding.h>
#include <Poco/Unicode.h>

#include <array>

namespace CuemoraServer {

namespace {

    // Names that other systems treat as devices whatever their extension; packages made
    // here may be unpacked there.
    constexpr std::array<std::string_view, 22> kDeviceNames { "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3",
        "COM4", "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8",
        "LPT9" };

    // Input beyond what could survive the cut is not worth decoding.
    constexpr std::size_t kMaxBytesBuilt = 4 * kMaxSafeNameBytes;

    enum class Kind { kDropped, kWord, kMark, kSpace, kDot, kPunctuation };

    Kind KindOf(int character)
    {
        // A negative value is not a character and is dropped.
        if (character < 0)
            return Kind::kDropped;
        if (character == ' ')
            return Kind::kSpace;
        if (character == '.')
            return Kind::kDot;
        if (character == '-' || character == '_')
            return Kind::kPunctuation;
        // ASCII punctuation such as '/', '\\' and ':' and all control characters are dropped here,
        // which keeps path separators out of the name.
        if (character < 0x80) {
            const bool alphanumeric = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
                || (character >= '0' && character <= '9');
            return alphanumeric ? Kind::kWord : Kind::kDropped;
        }
        Poco::Unicode::CharacterProperties properties;
        Poco::Unicode::properties(character, properties);
        // A letter of any script or a decimal digit is kept. Other numeric characters and symbols
        // are dropped.
        if (properties.category == Poco::Unicode::UCP_LETTER || properties.type == Poco::Unicode::UCP_DECIMAL_NUMBER)
            return Kind::kWord;
        if (properties.category == Poco::Unicode::UCP_MARK)
            return Kind::kMark;
        return Kind::kDropped;
    }

    void AppendUtf8(int character, std::string& out)
    {
        static const Poco::UTF8Encoding kEncoding;
        unsigned char bytes[4];
        const int length = kEncoding.convert(character, bytes, sizeof bytes);
        // convert returns the number of bytes written; a result of zero or less appends nothing.
        out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length > 0 ? length : 0));
    }

    bool IsDeviceName(const std::string& name)
    {
        // The stem runs up to the first dot, with trailing spaces removed. "con .txt" and
        // "Con.tar.gz" therefore match without regard to case, while "CONSOLE" does not.
        const std::string stem = Poco::trimRight(name.substr(0, name.find('.')));
        for (std::string_view device : kDeviceNames)
            if (Poco::icompare(stem, std::string(device)) == 0)
                return true;
        return false;
    }

    // Cuts to `limit` bytes without splitting a UTF-8 sequence.
    void CutTo(std::string& name, std::size_t limit)
    {
        if (name.size() <= limit)
            return;
        std::size_t end = limit;
        // Steps back over continuation bytes (10xxxxxx) so that name[end] begins a character. If
        // limit 120 lands on the second byte of a two-byte character, end becomes 119.
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
            --end;
        name.resize(end);
    }

    void TrimTrailingSpacesAndDots(std::string& name)
    {
        while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
            name.pop_back();
    }

} // namespace

std::string SafeName(std::string_view text)
{
    const std::string input(text);
    const Poco::UTF8Encoding encoding;
    Poco::TextIterator it(input, encoding);
    const Poco::TextIterator end(input);
    std::string name;
    Kind previous = Kind::kDropped;
    // Stops once 480 bytes are built, because the cut keeps at most 120 of them.
    for (; it != end && name.size() < kMaxBytesBuilt; ++it) {
        const int character = *it;
        const Kind kind = KindOf(character);
        bool keep = false;
        switch (kind) {
        case Kind::kDropped:
            break;
        case Kind::kWord:
        case Kind::kPunctuation:
            keep = true;
            break;
        case Kind::kMark:
            // A mark belongs to the character before it; on its own it could hide in or
            // change the look of a separator.
            keep = previous == Kind::kWord || previous == Kind::kMark;
            break;
        case Kind::kSpace:
            // No leading space and no run of spaces. The same rule applies to dots on the next
            // case.
            keep = !name.empty() && previous != Kind::kSpace;
            break;
        case Kind::kDot:
            keep = !name.empty() && previous != Kind::kDot;
            break;
        }
        if (!keep)
            continue;
        AppendUtf8(character, name);
        previous = kind;
    }
    // Done before the cut, so the added '_' counts toward the limit.
    if (IsDeviceName(name))
        name = "_" + name;
    CutTo(name, kMaxSafeNameBytes);
    // Runs after the cut because the cut can leave a space or dot at the end.
    TrimTrailingSpacesAndDots(name);
    return name;
}

// Empty input would map to itself, so it is refused explicitly.
bool IsSafeName(std::string_view name) { return !name.empty() && SafeName(name) == name; }

} // namespace CuemoraServer
