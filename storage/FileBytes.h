#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"
#include "storage/ReadableFile.h"

#include <cstddef>

namespace Orvex {

// The whole file at `path` into `bytes` (a std::string or a vector of bytes), replacing
// what it held.
template <typename Bytes>
[[nodiscard]] ErrorInfo* ReadFileBytes(const String& path, Bytes& bytes)
{
    ReadableFile file(path, nullptr);
    ORVEX_TRY(file.Open());
    bytes.resize(static_cast<std::size_t>(file.GetFileSize()));
    if (!bytes.empty())
        ORVEX_TRY(file.ReadFile(bytes.data(), static_cast<unsigned long>(bytes.size())));
    return file.Close();
}

} // namespace Orvex
