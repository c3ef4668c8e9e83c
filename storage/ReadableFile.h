#pragma once

#include "storage/BaseFile.h"

namespace Orvex {

// A file read as raw bytes or as one whole text with its byte-order mark. One thread at
// a time.
class ReadableFile : public virtual BaseFile {
public:
    ReadableFile(String path, FileMedium* medium);
    ~ReadableFile() override = default;

    [[nodiscard]] virtual ErrorInfo* Open();
    // Reads exactly `size` bytes.
    [[nodiscard]] virtual ErrorInfo* ReadFile(void* buffer, unsigned long size);
    // Reads up to `size` bytes; `size` becomes the count read.
    [[nodiscard]] virtual ErrorInfo* ReadFile(void* buffer, unsigned long& size, bool& endOfFile);
    // Reads the file's size in bytes from the current position and decodes it by its
    // mark: UTF-8 (a UTF-8 mark stays in the text as U+FEFF), UTF-16 either order, or
    // UTF-32. The text ends at the first zero character.
    [[nodiscard]] virtual ErrorInfo* ReadTextFile(String& text);
};

} // namespace Orvex
