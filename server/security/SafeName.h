#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace CuemoraServer {

// The longest name SafeName returns, in UTF-8 bytes: well below every file system's
// limit, with room for the suffixes the server adds.
inline constexpr std::size_t kMaxSafeNameBytes = 120;

// A user's text (UTF-8) made safe to use as a file name or a package entry name: only
// letters, decimal digits (of any script), combining marks after them, single spaces,
// '-', '_' and '.' are kept; no leading '.' or space, no "..", no trailing '.' or space,
// no path separators or control characters, a device name of other systems gets a
// leading '_', and the result is cut to kMaxSafeNameBytes on a character boundary.
// Empty when nothing safe remains, which callers must refuse. Any thread.
std::string SafeName(std::string_view text);

// Whether `name` is non-empty and SafeName would return it unchanged.
bool IsSafeName(std::string_view name);

} // namespace CuemoraServer
