/*
 * Carries out the disc directory's media operations by passing each one to its platform part. A
 * false result from the platform part becomes an error that names the path. The platform part
 * comes from MakeDiscDirectoryImp, built over this directory, or from the caller. A listing is one
 * MediaFindFirst followed by MediaFindNext calls, and `done` is forced on failure so a listing
 * loop ends.
 */
#include "storage/DiscDirectory.h"

#include "storage/platform/DiscDirectoryImp.h"

namespace Orvex {

namespace {

    // Null when the platform part succeeded, else the error text followed by the path.
    ErrorInfo* Failed(bool succeeded, const wchar_t* text, const String& path)
    {
        return succeeded ? nullptr : MakeError(text, path);
    }

} // namespace

DiscDirectory::DiscDirectory(String path, ListingType type, const wchar_t* wildcard)
    : Directory(path, type, wildcard)
    , m_imp(MakeDiscDirectoryImp(this))
{
}

DiscDirectory::DiscDirectory(
    String path, ListingType type, const wchar_t* wildcard, std::unique_ptr<DiscDirectoryImpInterface> imp)
    : Directory(path, type, wildcard)
    , m_imp(std::move(imp))
{
}

DiscDirectory::~DiscDirectory() = default;

// The full wildcard path is ignored; the platform part receives the directory and the wildcard
// separately.
ErrorInfo* DiscDirectory::MediaFindFirst(bool directories, String /*fullWildcardPath*/, String directory,
    String wildcard, String& name, DirectoryFileTime& time, FileSize& size, bool& done)
{
    if (!m_imp->FindFirst(directories, directory, wildcard, name, time, size, done)) {
        // Setting `done` on failure makes the caller's listing loop stop instead of asking for
        // another entry.
        done = true;
        return MakeError(L"Cannot list directory :", directory);
    }
    return nullptr;
}

ErrorInfo* DiscDirectory::MediaFindNext(bool /*directories*/, String /*fullWildcardPath*/, String directory,
    String /*wildcard*/, String& name, DirectoryFileTime& time, FileSize& size, bool& done)
{
    // FindNext gets no directory or wildcard: it continues the listing the preceding FindFirst
    // began on the same platform part, and `directory` serves only to name it in the error.
    if (!m_imp->FindNext(name, time, size, done)) {
        done = true;
        return MakeError(L"Cannot list directory :", directory);
    }
    return nullptr;
}

ErrorInfo* DiscDirectory::MediaChangeDirectory(String path)
{
    return Failed(m_imp->ChangeDirectory(path), L"Cannot find directory :", path);
}

ErrorInfo* DiscDirectory::MediaCheckDirectory(String path)
{
    return Failed(m_imp->IsDirectory(path), L"Cannot find directory :", path);
}

ErrorInfo* DiscDirectory::MediaCreateDirectoryIfNotExist(String path)
{
    return Failed(m_imp->CreateDirectoryIfNotExist(path), L"Cannot create directory :", path);
}

ErrorInfo* DiscDirectory::MediaRemoveDirectory(String path)
{
    return Failed(m_imp->RemoveDirectory(path), L"Cannot remove directory :", path);
}

ErrorInfo* DiscDirectory::MediaRemoveFile(String name)
{
    // The name is relative to this directory's own path; it is joined with EnsureSeparator, and
    // the error quotes the joined path, not the bare name.
    const String path = EnsureSeparator(GetPath()) + name;
    return Failed(m_imp->RemoveFile(path), L"Cannot remove file :", path);
}

ErrorInfo* DiscDirectory::MediaGetCurrentDirectory(String& path)
{
    if (!m_imp->GetCurrentDirectory(path))
        return MakeError(L"Cannot find the current directory");
    return nullptr;
}

} // namespace Orvex
