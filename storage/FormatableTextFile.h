#pragma once

#include "foundation/String.h"
#include "storage/WriteableFile.h"

namespace Orvex {

// A text file composed in memory with the String operators (<<) and written out by
// FlushFile. Opened without appending, the file on disc keeps its old content until
// Close succeeds, so a crash or a full disc never leaves it half-written. Text still
// pending when the object is destroyed without Close is discarded. One thread at a time.
class FormatableTextFile : public String, public WriteableFile {
public:
    static constexpr unsigned long kTextIncrement = 60000;

    explicit FormatableTextFile(String path, FileMedium* medium = nullptr);
    ~FormatableTextFile() override;

    // Writes the composed text, if any, hands it to the medium and empties it; on error
    // the text is kept.
    [[nodiscard]] ErrorInfo* FlushFile(bool withTerminator, BaseFile::BOM bom);
    // FlushFile(true, kUTF8), so pending text ends with a zero byte, then closes the
    // file. Flush with withTerminator false first to end the file without one.
    [[nodiscard]] ErrorInfo* Close() override;
};

} // namespace Orvex
