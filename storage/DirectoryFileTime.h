#pragma once

#include <cstdint>

namespace Orvex {

// The last-modification time of a file or directory in local time, as delivered by
// directory listings and file queries. A plain value.
struct DirectoryFileTime {
    std::int32_t day = 0; // of the month, 1 to 31
    std::int32_t month = 0; // 1 to 12
    std::int32_t year = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
};

} // namespace Orvex
