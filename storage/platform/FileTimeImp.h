#pragma once

#include "storage/DirectoryFileTime.h"

#include <ctime>

namespace Orvex {

// The local calendar time of a file time, as directory listings and file queries give it.
inline void FillDirectoryFileTime(time_t seconds, DirectoryFileTime& time)
{
    struct tm local { };
    localtime_r(&seconds, &local);
    time.day = local.tm_mday;
    time.month = local.tm_mon + 1;
    time.year = local.tm_year + 1900;
    time.hour = local.tm_hour;
    time.minute = local.tm_min;
}

} // namespace Orvex
