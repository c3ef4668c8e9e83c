#pragma once

#include "foundation/String.h"
#include "storage/DirectoryFileTime.h"
#include "storage/FileBase.h"

#include <memory>

namespace Orvex {

// The platform part behind a DiscDirectory: lists and changes directories on the disc.
// Results are plain success flags; the DiscDirectory turns them into the error texts.
// One thread at a time.
class DiscDirectoryImpInterface {
public:
    virtual ~DiscDirectoryImpInterface() = default;

    // Reads the direct entries of `directory` (hidden ones included, never "." or "..",
    // nor the temporaries of replacing writes) whose names match `pattern` without
    // regard to case, keeping only directories or only the rest, and delivers the first.
    // `done` is set when there is no entry to deliver. False when the directory cannot
    // be read.
    virtual bool FindFirst(bool directories, const String& directory, const String& pattern, String& name,
        DirectoryFileTime& time, FileSize& size, bool& done)
        = 0;
    virtual bool FindNext(String& name, DirectoryFileTime& time, FileSize& size, bool& done) = 0;
    virtual bool ChangeDirectory(const String& path) = 0;
    virtual bool IsDirectory(const String& path) = 0;
    // True when the directory exists afterwards.
    virtual bool CreateDirectoryIfNotExist(const String& path) = 0;
    // True when the directory or file no longer exists afterwards.
    virtual bool RemoveDirectory(const String& path) = 0;
    virtual bool RemoveFile(const String& path) = 0;
    virtual bool GetCurrentDirectory(String& path) = 0;
};

// The disc part over POSIX directories; `owner` converts names to and from UTF-8.
std::unique_ptr<DiscDirectoryImpInterface> MakeDiscDirectoryImp(FileBase* owner);

// Whether `name` matches `pattern` without regard to case: '*' any run of characters,
// '?' any one; "*.*", "*." and "" match everything.
bool WildcardMatches(const String& name, const String& pattern);

} // namespace Orvex
