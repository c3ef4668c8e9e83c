/*
 * Tests AppConfig and the ConfigList helpers against files in a temporary folder. Each AppConfig
 * setting is one file, key.cfg in a section folder under Cuemora/Cuemora/Configuration in the
 * given root, with the value on its first line followed by CR LF. SettingFile builds that relative
 * path so tests can read or plant the file directly. The tests cover stored defaults, decoding of
 * existing files, read-only lookups, writes and their failures, two-option toggles, and
 * one-item-per-line list files.
 */
#include "storage/AppConfig.h"
#include "storage/ConfigList.h"

#include "foundation/ErrorLog.h"
#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace Orvex;
using Orvex::Testing::TestFolder;
using Orvex::Testing::TextOf;

namespace {

class ConfigTest : public ::testing::Test {
protected:
    TestFolder m_folder;
    // Declared after m_folder, so the folder already exists when the config is built on it:
    // members are constructed in declaration order.
    AppConfig m_config { L"Cuemora", L"Cuemora", m_folder(), false };

    std::string SettingFile(const std::string& section, const std::string& key) const
    {
        return "Cuemora/Cuemora/Configuration/" + section + "/" + key + ".cfg";
    }
};

TEST_F(ConfigTest, AMissingSettingTakesItsDefaultAndStoresIt)
{
    EXPECT_EQ(m_config.GetString(L"Application", L"JustInstalled", L"yes"), L"yes");
    // The default is written to the setting's file followed by CR LF.
    EXPECT_EQ(m_folder.Get(SettingFile("Application", "JustInstalled")), "yes\r\n");
    // Stored now, so another default does not replace it.
    EXPECT_EQ(m_config.GetString(L"Application", L"JustInstalled", L"no"), L"yes");
}

TEST_F(ConfigTest, ReadsTheFirstLineOfTheFileAsItStands)
{
    std::filesystem::create_directories(m_folder.Native("Cuemora/Cuemora/Configuration/Application"));
    // Only the first line counts: spaces are kept, a missing line end or a bare LF is accepted,
    // UTF-8 is decoded, and UTF-16 text with its mark is converted; the explicit length 10 keeps
    // the zero bytes a plain literal would cut off.
    const struct {
        std::string bytes;
        const wchar_t* value;
    } cases[] = {
        { "Job\r\nignored\r\n", L"Job" }, { "  two words \r\n", L"  two words " }, { "no line end", L"no line end" },
        { "lf\nonly", L"lf" }, { "caf\xC3\xA9\r\n", L"caf\u00e9" },
        { std::string("\xFF\xFE"
                      "a\0b\0\r\0\n\0",
              10),
            L"ab" }, // UTF-16 with its mark.
    };
    for (const auto& c : cases) {
        m_folder.Put(SettingFile("Application", "Key"), c.bytes);
        EXPECT_EQ(m_config.GetReadOnlyString(L"Application", L"Key"), c.value) << c.bytes;
    }
}

TEST_F(ConfigTest, AnEmptyValueIsReplacedByTheDefault)
{
    ASSERT_EQ(TextOf(m_config.WriteProfileStr(L"Application", L"LastViewed", L"")), "");
    // An empty value is stored as a bare CR LF, yet GetString treats it as missing and stores the
    // default over it.
    EXPECT_EQ(m_folder.Get(SettingFile("Application", "LastViewed")), "\r\n");
    EXPECT_EQ(m_config.GetString(L"Application", L"LastViewed", L"Production"), L"Production");
    EXPECT_EQ(m_folder.Get(SettingFile("Application", "LastViewed")), "Production\r\n");
}

TEST_F(ConfigTest, ReadOnlyReadsCreateNothing)
{
    // A missing section gives an empty string and, unlike GetString, creates no folder.
    EXPECT_EQ(m_config.GetReadOnlyString(L"NoSuchSection", L"Key"), L"");
    EXPECT_FALSE(std::filesystem::exists(m_folder.Native("Cuemora/Cuemora/Configuration/NoSuchSection")));
}

TEST_F(ConfigTest, WritesReplaceTheValueAndReportFailures)
{
    ASSERT_EQ(TextOf(m_config.WriteProfileStr(L"UserDetails", L"Name", L"Ann \u00c9lise")), "");
    ASSERT_EQ(TextOf(m_config.WriteProfileStr(L"UserDetails", L"Name", L"Bo")), "");
    EXPECT_EQ(m_config.GetReadOnlyString(L"UserDetails", L"Name"), L"Bo");
    EXPECT_EQ(m_folder.Get(SettingFile("UserDetails", "Name")), "Bo\r\n");

    // A section that cannot be a folder: a file stands in its place.
    m_folder.Put("Cuemora/Cuemora/Configuration/Blocked", "not a folder");
    // A plain file where the section folder should be makes the write fail, and GetString then
    // hands back its default.
    EXPECT_NE(TextOf(m_config.WriteProfileStr(L"Blocked", L"Key", L"v")), "");
    EXPECT_EQ(m_config.GetString(L"Blocked", L"Key", L"fallback"), L"fallback");
}

// A default that cannot be stored still serves this run; the log says why the next run
// will not find it.
TEST_F(ConfigTest, ADefaultThatCannotBeStoredIsLogged)
{
    TestFolder logs;
    // The error log goes to its own temporary folder during the failing read and is reset to an
    // empty path before that folder is destroyed.
    SetErrLogPath(logs());
    m_folder.Put("Cuemora/Cuemora/Configuration/Blocked", "not a folder");
    EXPECT_EQ(m_config.GetString(L"Blocked", L"Key", L"fallback"), L"fallback");
    SetErrLogPath(String());
    std::string logged;
    // Log file names are not fixed, so every file in the folder is read and searched for the
    // section name.
    for (const auto& entry : std::filesystem::directory_iterator(logs.Root())) {
        std::ifstream in(entry.path());
        logged += std::string(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(logged.find("Blocked"), std::string::npos) << logged;
}

TEST_F(ConfigTest, TogglesAcceptOnlyTheirTwoOptions)
{
    String value;
    // A missing value is filled with the default Production; a stored value that is neither option
    // gives this exact error text and is still handed back in value.
    ASSERT_EQ(
        TextOf(m_config.TestProfileToggle(L"Application", L"LastViewed", value, L"Production", L"Job", L"Production")),
        "");
    EXPECT_EQ(value, L"Production");

    ASSERT_EQ(TextOf(m_config.WriteProfileStr(L"Application", L"LastViewed", L"maybe")), "");
    EXPECT_EQ(
        TextOf(m_config.TestProfileToggle(L"Application", L"LastViewed", value, L"Production", L"Job", L"Production")),
        "Error reading configuration. In section [Application] entry : LastViewed. Illegal option. Must be Production "
        "or Job");
    EXPECT_EQ(value, L"maybe");
}

TEST(ConfigList, KeepsItemsOneALine)
{
    TestFolder folder;
    // The space and the ! in the list name each become x in the file name.
    EXPECT_EQ(ConfigListPath(folder(), L"recent files!"), folder() + L"/recentxfilesx.cfg");

    VArray<String, String> items;
    items.Add(L"stale");
    // A missing list leaves items empty, so the stale entry is cleared rather than kept.
    GetConfigList(folder(), L"ProductionNames", items);
    EXPECT_EQ(items.Count(), 0u); // A missing list is an empty one.

    // Leading and trailing spaces are trimmed and the empty line skipped, giving a and b.
    folder.Put("recentxfilesx.cfg", "  a \r\n\r\nb\r\n");
    GetConfigList(folder(), L"recent files!", items);
    ASSERT_EQ(items.Count(), 2u);
    EXPECT_EQ(items[0], L"a");
    EXPECT_EQ(items[1], L"b");

    VArray<String, String> written;
    written.Add(L"Night + NightOriginal");
    written.Add(L"Caf\u00e9");
    ASSERT_EQ(TextOf(WriteConfigList(folder(), L"ProductionNames", written)), "");
    // Each item is written in UTF-8 with CR LF and the file ends with one zero byte: 21 + 2, then
    // 5 + 2, then 1, giving 31.
    EXPECT_EQ(folder.Get("ProductionNames.cfg"), std::string("Night + NightOriginal\r\nCaf\xC3\xA9\r\n\0", 31));
    GetConfigList(folder(), L"ProductionNames", items);
    ASSERT_EQ(items.Count(), 2u);
    EXPECT_EQ(items[1], L"Caf\u00e9");

    // Writing an empty list leaves a file that reads back as no items.
    ASSERT_EQ(TextOf(WriteConfigList(folder(), L"ProductionNames", VArray<String, String>())), "");
    GetConfigList(folder(), L"ProductionNames", items);
    EXPECT_EQ(items.Count(), 0u);
}

} // namespace
