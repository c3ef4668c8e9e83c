#include "server/text/Text.h"

#include "foundation/String.h"

namespace CuemoraServer {

namespace {

    bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace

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
    if (Orvex::ToUTF8(text) == bytes)
        return Orvex::ToUTF8(text.AsLower());
    return AsciiLowerCased(bytes);
}

} // namespace CuemoraServer
