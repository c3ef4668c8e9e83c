#pragma once

#include "storage/Directory.h"

#include <memory>

namespace Orvex {

class DiscDirectoryImpInterface;

// A directory on the local disc. Owns its platform part. One thread at a time.
class DiscDirectory : public Directory {
public:
    DiscDirectory(String path, ListingType type = kFiles, const wchar_t* wildcard = L"*");
    // A directory over a given platform part (tests pass a fake).
    DiscDirectory(
        String path, ListingType type, const wchar_t* wildcard, std::unique_ptr<DiscDirectoryImpInterface> imp);
    ~DiscDirectory() override;

    [[nodiscard]] ErrorInfo* MediaFindFirst(bool directories, String fullWildcardPath, String directory,
        String wildcard, String& name, DirectoryFileTime& time, FileSize& size, bool& done) override;
    [[nodiscard]] ErrorInfo* MediaFindNext(bool directories, String fullWildcardPath, String directory, String wildcard,
        String& name, DirectoryFileTime& time, FileSize& size, bool& done) override;
    [[nodiscard]] ErrorInfo* MediaChangeDirectory(String path) override;
    [[nodiscard]] ErrorInfo* MediaCheckDirectory(String path) override;
    [[nodiscard]] ErrorInfo* MediaCreateDirectoryIfNotExist(String path) override;
    [[nodiscard]] ErrorInfo* MediaRemoveDirectory(String path) override;
    [[nodiscard]] ErrorInfo* MediaRemoveFile(String name) override;
    [[nodiscard]] ErrorInfo* MediaGetCurrentDirectory(String& path) override;

private:
    std::unique_ptr<DiscDirectoryImpInterface> m_imp;
};

} // namespace Orvex
