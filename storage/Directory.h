#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"
#include "foundation/VArray.h"
#include "storage/DirectoryFileTime.h"
#include "storage/FileBase.h"

namespace Orvex {

// A directory, named by its path: lists its entries by wildcard, checks and creates it
// level by level, and removes files in it. The listing is a snapshot taken by
// RefreshList or the first FirstFile; later changes on disc are not seen until the next
// refresh. The medium operations are supplied by a subclass. One thread at a time.
class Directory : public FileBase {
public:
    enum ListingType : int {
        kFiles = 0,
        kDirectories = 1,
    };

    // One listed entry: the name without the directory.
    struct Entry {
        String name;
        DirectoryFileTime time;
        FileSize size = 0;

        bool operator<(const Entry& other) const { return name < other.name; }
        bool operator==(const Entry& other) const { return name == other.name; }
    };

    // A medium operation applied to a path by IterateComponents.
    using ComponentMethod = ErrorInfo* (Directory::*)(String path);

    Directory(String path, ListingType type, const wchar_t* wildcard);
    ~Directory() override;

    const String& GetPath() const { return m_path; }

    // `path` with '/' appended unless it ends with '/' or '\'; an empty path (the
    // current directory) stays empty.
    static String EnsureSeparator(String path);

    // Lists again with the type and wildcard last used.
    [[nodiscard]] ErrorInfo* RefreshList();
    // Lists the entries of the type whose names match `wildcard` without regard to case
    // ('*' any run, '?' any one character; "*.*", "*." and "" mean "*"), where the part
    // before the first '*' must also match with case. Sorted by name.
    [[nodiscard]] ErrorInfo* RefreshList(ListingType type, String wildcard);
    // Delivers the first entry, listing first when needed; false when there is none or
    // on error (`error` is then set and owned by the caller).
    bool FirstFile(String& name, DirectoryFileTime& time, FileSize& size, ErrorInfo*& error);
    // Delivers the entry after the last one delivered; false after the last.
    bool NextFile(String& name, DirectoryFileTime& time, FileSize& size, ErrorInfo*& error);

    // Null when the directory exists; otherwise the error names the first missing level.
    [[nodiscard]] ErrorInfo* DoesNotExist();
    // Creates every missing level.
    [[nodiscard]] ErrorInfo* EnsureExists();
    // Removes the files (not directories) matching `wildcard` ("" meaning every file),
    // stopping at the first error. The next FirstFile lists again with the directory's
    // own type and wildcard.
    [[nodiscard]] ErrorInfo* DeleteAllFiles(String wildcard);
    // Calls `method` on each level of the path: the growing prefixes ("/a", "/a/b")
    // when `cumulative`, else each component alone. Empty components are passed over,
    // and so are "." and ".." levels and a leading drive ("c:"); without `cumulative`
    // every component beginning with '.' is. Stops at the first error.
    [[nodiscard]] ErrorInfo* IterateComponents(ComponentMethod method, bool cumulative);

    // The medium operations. The find operations deliver one entry each while `done`
    // stays false.
    [[nodiscard]] virtual ErrorInfo* MediaFindFirst(bool directories, String fullWildcardPath, String directory,
        String wildcard, String& name, DirectoryFileTime& time, FileSize& size, bool& done)
        = 0;
    [[nodiscard]] virtual ErrorInfo* MediaFindNext(bool directories, String fullWildcardPath, String directory,
        String wildcard, String& name, DirectoryFileTime& time, FileSize& size, bool& done)
        = 0;
    // Makes `path` the process's current directory (shared by every thread).
    [[nodiscard]] virtual ErrorInfo* MediaChangeDirectory(String path) = 0;
    // Null when `path` is an existing directory.
    [[nodiscard]] virtual ErrorInfo* MediaCheckDirectory(String path) = 0;
    [[nodiscard]] virtual ErrorInfo* MediaCreateDirectoryIfNotExist(String path) = 0;
    // Removes an empty directory; nothing when it does not exist.
    [[nodiscard]] virtual ErrorInfo* MediaRemoveDirectory(String path) = 0;
    // Removes the file `name` of this directory; nothing when it does not exist.
    [[nodiscard]] virtual ErrorInfo* MediaRemoveFile(String name) = 0;
    [[nodiscard]] virtual ErrorInfo* MediaGetCurrentDirectory(String& path) = 0;

private:
    static constexpr unsigned long kListingIncrement = 66;

    [[nodiscard]] ErrorInfo* List(ListingType type, const String& wildcard, VArray<Entry>& listing);
    bool Deliver(String& name, DirectoryFileTime& time, FileSize& size);

    String m_path;
    String m_wildcard;
    ListingType m_type;
    bool m_needsRefresh = true;
    unsigned long m_cursor = 0;
    VArray<Entry> m_listing;
};

} // namespace Orvex
