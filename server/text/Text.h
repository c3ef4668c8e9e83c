#pragma once

#include <string>
#include <string_view>

namespace CuemoraServer {

// The text rules every part of the server shares, so that an address or a list item
// read in one script compares equal to the same one read in another.

// The text without the ASCII white space around it (space, and tab to carriage return:
// the set the application trims).
std::string_view Trimmed(std::string_view text);

// ASCII letters in lower case, every other byte kept.
std::string AsciiLowerCased(std::string_view text);

// An e-mail address as the server keys it: trimmed and lower-cased as the application
// lower-cases it (every letter when the address is valid UTF-8, otherwise ASCII letters
// only, so that no byte is lost).
std::string NormaliseEmail(std::string_view address);

// Whether text may hold line breaks.
enum class TextLines { kOne, kMany };

// Whether the bytes are text both databases store alike: valid UTF-8 (shortest forms, no
// surrogates, nothing past U+10FFFF) without control characters (C0, DEL, C1). Text of many
// lines may hold tabs, line feeds and carriage returns.
bool IsCleanText(std::string_view text, TextLines lines);

} // namespace CuemoraServer
