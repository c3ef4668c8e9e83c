/*
 * Keeps each platform answer in a function-local static filled once under std::call_once.
 * Concurrent first calls therefore compute it once, and every caller sees the same value.
 */
#include "storage/PlatformFolders.h"

#include <mutex>

namespace Orvex {

namespace {

    // A value computed once, on the first call, by whichever thread comes first.
    template <typename Compute>
    String Cached(std::once_flag& once, String& value, Compute compute)
    {
        std::call_once(once, [&] { value = compute(); });
        return value;
    }

} // namespace

String GetUserDataDir(String name)
{
    static std::once_flag s_once;
    static String s_value;
    // `name` is used only by the first call; later arguments have no effect.
    return Cached(s_once, s_value, [&] { return imp_GetUserDataDir(name); });
}

// The argument is unused.
String GetInstallDataDir(String)
{
    static std::once_flag s_once;
    static String s_value;
    return Cached(s_once, s_value, [] { return imp_GetInstallDataDir(); });
}

String GetInstallationWebSubdirectory() { return L"web"; }

String GetFixedDeviceIdentifier()
{
    static std::once_flag s_once;
    static String s_value;
    return Cached(s_once, s_value, [] { return imp_GetFixedDeviceIdentifier(); });
}

} // namespace Orvex
