#pragma once

#include "foundation/String.h"
#include "storage/DirectoryFileTime.h"
#include "storage/FileBase.h"

#include <memory>

namespace Orvex {

// The platform part behind a DiscMedium: one open file stream. Results are plain
// success flags; the DiscMedium turns them into the error texts. One thread at a time.
class DiscMediumImpInterface {
public:
    virtual ~DiscMediumImpInterface() = default;

    virtual bool IsOpen() const = 0;
    // Opens an existing regular file for reading; on failure nothing is left open.
    virtual bool OpenToRead(const String& path) = 0;
    // Appending writes in place at the end of the file (made if missing). Otherwise the
    // bytes go to a new hidden temporary file beside `path`, which Close puts in place.
    virtual bool OpenToWrite(const String& path, bool append) = 0;
    // Reads up to `size` bytes and sets `size` to the count read, 0 at the end; false on
    // a read error.
    virtual bool Read(void* buffer, unsigned long& size) = 0;
    // Buffers or writes all `size` bytes; false once the stream has failed.
    virtual bool Write(const void* buffer, unsigned long size) = 0;
    // Hands the buffered bytes to the operating system.
    virtual bool Flush() = 0;
    // Ends the stream. A replacing write is flushed, synced to the disc and renamed over
    // its path; when that or any earlier write failed the temporary file is removed,
    // the old file kept and false returned.
    virtual bool Close() = 0;
    // Ends the stream without putting a replacing write in place: its temporary file is
    // removed and the old file kept. An appending stream is simply closed.
    virtual void Abandon() = 0;
    virtual bool GetPosition(unsigned long& position) = 0;
    virtual bool SetPosition(unsigned long position) = 0;
    // Size and local modification time of the open file, or of `path` when none is open.
    virtual bool Query(const String& path, FileSize& size, DirectoryFileTime& modified) = 0;
};

// The disc part over POSIX files; `owner` converts paths to and from UTF-8.
std::unique_ptr<DiscMediumImpInterface> MakeDiscMediumImp(FileBase* owner);

// Whether `name` (a name without directory, as UTF-8) is a temporary file made by a
// replacing write: ".<name>.tmp-XXXXXX". Listings leave such names out.
bool IsReplacementTemporaryName(const char* name);

} // namespace Orvex
