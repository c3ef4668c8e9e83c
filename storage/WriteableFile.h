#pragma once

#include "storage/BaseFile.h"

namespace Orvex {

// A file written as raw bytes or as one whole text in a chosen encoding. Opened without
// appending, the old content is replaced only when the file is closed successfully.
// One thread at a time.
class WriteableFile : public virtual BaseFile {
public:
    WriteableFile(String path, FileMedium* medium);
    ~WriteableFile() override = default;

    [[nodiscard]] virtual ErrorInfo* Open(bool append);
    // Writes exactly `size` bytes.
    [[nodiscard]] virtual ErrorInfo* WritePrecise(const void* buffer, unsigned long size);
    // Writes `size` bytes; `size` becomes the count written.
    [[nodiscard]] virtual ErrorInfo* Write(const void* buffer, unsigned long& size);
    // kUTF8: the UTF-8 bytes without a mark. The 16-bit forms: the mark, then UTF-16
    // units (surrogate pairs above U+FFFF) in the marked order. Any other value: the
    // mark 00 00 FE FF, then big-endian 32-bit units. The terminator adds one zero unit.
    [[nodiscard]] virtual ErrorInfo* WriteTextFile(String text, bool withTerminator, BaseFile::BOM bom);
};

} // namespace Orvex
