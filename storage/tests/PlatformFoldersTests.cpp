#include "storage/PlatformFolders.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Orvex;

namespace {

TEST(PlatformFolders, UserDataFolderFollowsXdgAndIsFixedByTheFirstCall)
{
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string restore = saved ? saved : "";
    setenv("XDG_DATA_HOME", "/srv/data/", 1);
    EXPECT_EQ(imp_GetUserDataDir(L"Cuemora"), L"/srv/data/Cuemora");
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    const String fallback = imp_GetUserDataDir(L"Cuemora");
    EXPECT_EQ(fallback.Right(std::wcslen(L"/.local/share/Cuemora")), L"/.local/share/Cuemora");
    if (saved)
        setenv("XDG_DATA_HOME", restore.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");

    const String first = GetUserDataDir(L"A");
    EXPECT_EQ(first.Right(2), L"/A");
    EXPECT_EQ(GetUserDataDir(L"B"), first);
}

TEST(PlatformFolders, KnowsTheExecutableTheUserAndTheWebFiles)
{
    const String appPath = imp_GetAppPath();
    ASSERT_FALSE(appPath.IsEmpty());
    EXPECT_EQ(access(ToUTF8(appPath).c_str(), X_OK), 0);
    EXPECT_NE(appPath[appPath.Len() - 1], L'/');

    EXPECT_FALSE(imp_GetUserName().IsEmpty());
    EXPECT_EQ(GetFixedDeviceIdentifier(), imp_GetUserName());

    // From a build tree the web files are those of the source tree.
    const String web = GetInstallDataDir(L"Cuemora") + L"/" + GetInstallationWebSubdirectory();
    EXPECT_EQ(access(ToUTF8(web).c_str(), F_OK), 0) << ToUTF8(web);
}

} // namespace
