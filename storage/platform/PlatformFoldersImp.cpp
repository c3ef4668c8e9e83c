#include "storage/PlatformFolders.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace Orvex {

namespace {

    // The effective user's entry of the user database, or null.
    const passwd* UserEntry(std::vector<char>& buffer, passwd& entry)
    {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        buffer.resize(size > 0 ? static_cast<std::size_t>(size) : 16384);
        passwd* result = nullptr;
        if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) != 0)
            return nullptr;
        return result;
    }

    // $HOME as the shell and every other program see it; the user database's home only
    // when HOME is unset, so that the run command, which knows only $HOME, and the program
    // agree on the user data folder under sudo -E, in containers and in tests.
    std::string HomeFolder()
    {
        if (const char* home = std::getenv("HOME"); home && *home)
            return home;
        std::vector<char> buffer;
        passwd entry {};
        if (const passwd* user = UserEntry(buffer, entry); user && user->pw_dir)
            return user->pw_dir;
        return "";
    }

    bool IsFolder(const std::filesystem::path& path)
    {
        std::error_code error;
        return std::filesystem::is_directory(path, error);
    }

} // namespace

String imp_GetAppPath()
{
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return String();
    const String path = FromUTF8(executable.string());
    long cut = -1;
    for (unsigned long i = 0; i < path.Len(); ++i) {
        if (path[i] == L'/' || path[i] == L'\\' || path[i] == L':')
            cut = static_cast<long>(i);
    }
    // A path whose only separator is its first character is returned whole.
    return cut <= 0 ? path : path.Left(static_cast<unsigned long>(cut));
}

String imp_GetUserName()
{
    std::vector<char> buffer;
    passwd entry {};
    const passwd* user = UserEntry(buffer, entry);
    return user && user->pw_name ? FromUTF8(user->pw_name) : String();
}

String imp_GetFixedDeviceIdentifier() { return imp_GetUserName(); }

String imp_GetUserDataDir(String name)
{
    // Only an absolute XDG_DATA_HOME counts; a relative one is to be ignored.
    const auto withoutTrailingSlashes = [](std::string path) {
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    };
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const std::string base = dataHome && dataHome[0] == '/' ? withoutTrailingSlashes(dataHome)
                                                            : withoutTrailingSlashes(HomeFolder()) + "/.local/share";
    return FromUTF8(base) + L"/" + name;
}

String imp_GetInstallDataDir()
{
    const std::filesystem::path installed
        = std::filesystem::path(ToUTF8(imp_GetAppPath())) / ".." / "share" / "cuemora";
    if (IsFolder(installed))
        return FromUTF8(installed.lexically_normal().string());
#ifdef CUEMORA_SOURCE_DIR
    // Run from a build tree: the web files are those of the source tree.
    return FromUTF8(CUEMORA_SOURCE_DIR);
#else
    return FromUTF8(installed.lexically_normal().string());
#endif
}

} // namespace Orvex
