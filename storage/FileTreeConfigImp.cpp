/*
 * Stores settings as one file per key under a root folder. It reads the first line with
 * LineParsableFile and writes with FormatableTextFile. Reads swallow every error and give an empty
 * string, while writes return their errors. AppConfigImp differs only in the base path it builds.
 */
#include "storage/FileTreeConfigImp.h"

#include "foundation/ErrorLog.h"
#include "storage/DiscDirectory.h"
#include "storage/FormatableTextFile.h"
#include "storage/LineParsableFile.h"

namespace Orvex {

namespace {

    String WithoutTrailingSlash(String path)
    {
        // Only one trailing slash is removed, and a lone "/" is kept: "/home/u/" becomes
        // "/home/u", while "/" stays "/".
        if (path.Len() > 1 && path[path.Len() - 1] == L'/')
            path.Truncate(path.Len() - 1);
        return path;
    }

    String Joined(const String& folder, const String& name) { return folder + L"/" + name; }

} // namespace

FileTreeConfigImp::FileTreeConfigImp(String base)
    : m_root(Joined(WithoutTrailingSlash(base), L"Configuration"))
{
    // Reads then find nothing and writes fail with their own errors; the log says why.
    ErrorInfo* error = CheckExists(false);
    LogAndResetError(error);
}

ErrorInfo* FileTreeConfigImp::CheckExists(bool)
{
    DiscDirectory root(m_root);
    return root.EnsureExists();
}

String FileTreeConfigImp::ReadValue(const String& section, const String& key, SectionFolder folderMode)
{
    const String folder = Joined(m_root, section);
    DiscDirectory directory(folder);
    // With kLeave the folder is only checked, never created; an error from either call makes the
    // value empty.
    ErrorInfo* missing = folderMode == SectionFolder::kCreate ? directory.EnsureExists() : directory.DoesNotExist();
    if (missing) {
        delete missing;
        return String();
    }
    LineParsableFile file(Joined(folder, key + L".cfg"));
    String value;
    if (ErrorInfo* error = file.Open()) {
        delete error;
        return String();
    }
    ErrorInfo* error = nullptr;
    // NextLine returns 0 for an empty file or a read error; either way the value is empty and the
    // error is freed, since reads report none.
    if (file.NextLine(value, error, 0) == 0)
        value.SetEmpty();
    delete error;
    // The close error is dropped because the value has already been read.
    delete file.Close();
    return value;
}

String FileTreeConfigImp::GetStringNoDefault(String section, String key)
{
    return ReadValue(section, key, SectionFolder::kCreate);
}

String FileTreeConfigImp::GetReadOnlyString(String section, String key)
{
    return ReadValue(section, key, SectionFolder::kLeave);
}

ErrorInfo* FileTreeConfigImp::WriteProfileStr(String section, String key, String value)
{
    const String folder = Joined(m_root, section);
    DiscDirectory directory(folder);
    ORVEX_TRY(directory.EnsureExists());
    FormatableTextFile file(Joined(folder, key + L".cfg"));
    // Opened without appending, so the old value stays on disc until Close succeeds.
    ORVEX_TRY(file.Open(false));
    file << value << newline;
    // Flushing without a terminator here leaves only the value and its line end; Close then finds
    // nothing pending and adds no zero byte.
    if (ErrorInfo* error = file.FlushFile(false, BaseFile::kUTF8))
        return error;
    // Closing is what puts the new value in place, so its failure is the write's.
    return file.Close();
}

AppConfigImp::AppConfigImp(String first, String second, String baseDir)
    : FileTreeConfigImp(Joined(Joined(WithoutTrailingSlash(baseDir), first), second))
{
}

std::unique_ptr<AppConfigImpInterface> MakeAppConfigImp(String first, String second, String baseDir, bool)
{
    return std::make_unique<AppConfigImp>(first, second, baseDir);
}

} // namespace Orvex
