#include "storage/PlatformFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include <unistd.h>

using namespace Orvex;

namespace {

// Restores an environment variable as the test found it.
class SavedVariable {
public:
    explicit SavedVariable(const char* name)
        : m_name(name)
    {
        const char* value = std::getenv(name);
        m_set = value != nullptr;
        m_value = value ? value : "";
    }
    ~SavedVariable()
    {
        if (m_set)
            setenv(m_name, m_value.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_set = false;
    std::string m_value;
};

TEST(PlatformFolders, UserDataFolderFollowsXdgThenHomeAndIsFixedByTheFirstCall)
{
    const SavedVariable dataHome("XDG_DATA_HOME");
    const SavedVariable home("HOME");
    const struct {
        const char* dataHome;
        const char* home;
        const wchar_t* expected;
    } cases[] = {
        { "/srv/data/", "/home/elsewhere", L"/srv/data/Cuemora" },
        // HOME pointing away from the account's home (sudo -E, a container, a test) wins
        // over the user database, as it does for the run command.
        { nullptr, "/home/elsewhere", L"/home/elsewhere/.local/share/Cuemora" },
        { "relative/ignored", "/home/elsewhere/", L"/home/elsewhere/.local/share/Cuemora" },
        { "", "/home/elsewhere", L"/home/elsewhere/.local/share/Cuemora" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.dataHome ? row.dataHome : "(unset)") + " " + row.home);
        if (row.dataHome)
            setenv("XDG_DATA_HOME", row.dataHome, 1);
        else
            unsetenv("XDG_DATA_HOME");
        setenv("HOME", row.home, 1);
        EXPECT_EQ(imp_GetUserDataDir(L"Cuemora"), row.expected);
    }

    // Without HOME, the user database's home stands in.
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    const String fallback = imp_GetUserDataDir(L"Cuemora");
    EXPECT_EQ(fallback.Right(std::wcslen(L"/.local/share/Cuemora")), L"/.local/share/Cuemora");
    EXPECT_EQ(fallback.Left(1), L"/");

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
