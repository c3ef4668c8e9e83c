#include "storage/DiscDirectory.h"

#include "storage/platform/DiscDirectoryImp.h"

namespace Orvex {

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

ErrorInfo* DiscDirectory::MediaFindFirst(bool directories, String /*fullWildcardPath*/, String directory,
    String wildcard, String& name, DirectoryFileTime& time, FileSize& size, bool& done)
{
    if (!m_imp->FindFirst(directories, directory, wildcard, name, time, size, done)) {
        done = true;
        return MakeError(L"Cannot list directory :", directory);
    }
    return nullptr;
}

ErrorInfo* DiscDirectory::MediaFindNext(bool /*directories*/, String /*fullWildcardPath*/, String directory,
    String /*wildcard*/, String& name, DirectoryFileTime& time, FileSize& size, bool& done)
{
    if (!m_imp->FindNext(name, time, size, done)) {
        done = true;
        return MakeError(L"Cannot list directory :", directory);
    }
    return nullptr;
}

ErrorInfo* DiscDirectory::MediaChangeDirectory(String path)
{
    if (!m_imp->ChangeDirectory(path))
        return MakeError(L"Cannot find directory :", path);
    return nullptr;
}

ErrorInfo* DiscDirectory::MediaCheckDirectory(String path)
{
    if (!m_imp->IsDirectory(path))
        return MakeError(L"Cannot find directory :", path);
    return nullptr;
}

ErrorInfo* DiscDirectory::MediaCreateDirectoryIfNotExist(String path)
{
    if (!m_imp->CreateDirectoryIfNotExist(path))
        return MakeError(L"Cannot create directory :", path);
    return nullptr;
}

ErrorInfo* DiscDirectory::MediaRemoveDirectory(String path)
{
    if (!m_imp->RemoveDirectory(path))
        return MakeError(L"Cannot remove directory :", path);
    return nullptr;
}

ErrorInfo* DiscDirectory::MediaRemoveFile(String name)
{
    const String path = EnsureSeparator(GetPath()) + name;
    if (!m_imp->RemoveFile(path))
        return MakeError(L"Cannot remove file :", path);
    return nullptr;
}

ErrorInfo* DiscDirectory::MediaGetCurrentDirectory(String& path)
{
    if (!m_imp->GetCurrentDirectory(path))
        return MakeError(L"Cannot find the current directory");
    return nullptr;
}

} // namespace Orvex
