#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"
#include "storage/FileBase.h"

namespace Orvex {

// Where the bytes of a file live: opens one file at a time by path and reads or writes
// it as a stream. A file object owns or borrows one medium; a medium is used by one
// thread at a time.
class FileMedium : public FileBase {
public:
    ~FileMedium() override = default;

    // Whether a stream is open.
    virtual bool Valid() const = 0;
    // The local modification time (month 1 to 12) of the file last opened.
    [[nodiscard]] virtual ErrorInfo* GetLastModTime(int& day, int& month, int& year, int& hour, int& minute) = 0;
    // The size in bytes of the open file, or of the file last opened; 0 when unknown.
    virtual FileSize GetFileSize() = 0;
    // The byte position of the open stream.
    [[nodiscard]] virtual ErrorInfo* GetFilePtr(unsigned long& position) = 0;
    [[nodiscard]] virtual ErrorInfo* SetFilePtr(unsigned long position) = 0;
    // Closes any open stream first; a failure to close is returned and nothing is opened.
    [[nodiscard]] virtual ErrorInfo* OpenToRead(String path) = 0;
    // Without `append` the file's content is replaced when the stream is closed
    // successfully; until then the old file stays as it was.
    [[nodiscard]] virtual ErrorInfo* OpenToWrite(String path, bool append) = 0;
    // Reads up to `size` bytes, sets `size` to the count read and `endOfFile` when it is 0.
    [[nodiscard]] virtual ErrorInfo* ReadOpenedFile(void* buffer, unsigned long& size, bool& endOfFile) = 0;
    // Writes `size` bytes; on failure `size` becomes 0.
    [[nodiscard]] virtual ErrorInfo* WriteOpenedFile(const void* buffer, unsigned long& size) = 0;
    [[nodiscard]] virtual ErrorInfo* FlushOpenedFile() = 0;
    // Ends the stream. A replacing write is made durable and put in place here; if it
    // or any earlier write failed, the error is returned and the old file is kept.
    [[nodiscard]] virtual ErrorInfo* Close() = 0;
    // Ends the stream without putting a replacing write in place, keeping the old file:
    // what a file destroyed without Close does, so an abandoned rewrite loses nothing.
    virtual void Abandon() = 0;
};

} // namespace Orvex
