// Start-up of an application on the headless UI binding: folders, settings, the error
// log, the web files and the single-copy check; and the temporary pages.
#include "frame/BasicApplication.h"

#include "foundation/testing/EventWaits.h"
#include "frame/testing/AppHarness.h"
#include "frame/testing/TestApp.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

using namespace Orvex;
using namespace Orvex::Testing;
namespace fs = std::filesystem;

namespace {

using Harness = AppHarness<TestApp>;

// Returns the numbers of the temporary pages in folder whose names are prefix, then digits only,
// then ".htm". With prefix "tmp", "tmp89.htm" gives 89; leading zeros are read as a number, so
// "help007.htm" gives 7.
std::set<int> NumbersOf(const fs::path& folder, const std::string& prefix)
{
    std::set<int> numbers;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The length test keeps at least one character between prefix and extension, so "tmp.htm"
        // is skipped and std::stoi never sees an empty string.
        if (name.rfind(prefix, 0) != 0 || name.size() <= prefix.size() + 4 || !name.ends_with(".htm"))
            continue;
        // For "tmp89.htm" the name has 9 characters and the prefix 3, so this takes the 2
        // characters from index 3: "89".
        const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        // Web files share the folder and may begin with a prefix too ("help_English.htm").
        if (std::all_of(middle.begin(), middle.end(), [](char c) { return c >= '0' && c <= '9'; }))
            numbers.insert(std::stoi(middle));
    }
    return numbers;
}

TEST(BasicApplication, StartUpOnAnEmptyDataFolderMakesTheFoldersAndCopiesTheWebFiles)
{
    Harness harness;
    // Constructing the harness makes the GUI skeleton once, before Start runs.
    EXPECT_EQ(harness.ui().GuiSkeletonsCreated(), 1);
    harness.Start();
    ASSERT_TRUE(WaitFor(harness.app().initialised));
    EXPECT_TRUE(harness.app().initialisedOk);
    // Start-up runs on a worker thread, not on the thread that called Start.
    EXPECT_NE(harness.app().initialisedOn, std::this_thread::get_id());

    for (const char* folder : { "ErrLogs", "Snapshots", "Local Web", "Downloads" })
        EXPECT_TRUE(fs::is_directory(harness.UserData() / folder)) << folder;
    EXPECT_TRUE(fs::is_regular_file(harness.LocalWeb() / "styles.css"));
    EXPECT_EQ(harness.app().LocalWebDir(), FromUTF8(harness.LocalWeb().string()));
    EXPECT_NE(harness.app().Config(), nullptr);
    EXPECT_EQ(harness.app().Link(), nullptr) << "no server host, no link";
    // The link record exists even without a host, but nothing started it.
    EXPECT_EQ(harness.app().link->starts, 0);
}

// The application's link to its server: made and started on the start-up worker with the
// host and security the application was given, stopped once when the application ends; a
// link that cannot start ends the start-up.
TEST(BasicApplication, StartUpWithAServerHostStartsTheServerLinkAndTheEndStopsIt)
{
    for (const bool failing : { false, true }) {
        SCOPED_TRACE(failing ? "a link that fails to start" : "a link that starts");
        // Kept outside the inner block so the stop count can still be read after the harness and
        // its application are destroyed.
        std::shared_ptr<ServerLinkRecord> link;
        {
            AppHarness<TestApp> harness(String(L"https://cuemora.test:8443"));
            link = harness.app().link;
            // Set before Start so that the start-up worker meets the failure.
            link->failStart = failing;
            harness.Start();
            ASSERT_TRUE(WaitFor(harness.app().initialised));
            EXPECT_EQ(harness.app().initialisedOk, !failing);
            EXPECT_EQ(link->starts, 1);
            EXPECT_EQ(link->startedOn, harness.app().initialisedOn) << "on the start-up worker";
            EXPECT_EQ(link->host, L"https://cuemora.test:8443");
            EXPECT_FALSE(link->secure) << "the test application asks for none";
            // The link is kept even when its start failed, so it is still stopped once at the end.
            EXPECT_NE(harness.app().Link(), nullptr);
            EXPECT_EQ(link->stops, 0);
        }
        // Leaving the block destroyed the harness, and that stopped the link.
        EXPECT_EQ(link->stops, 1);
    }
}

TEST(BasicApplication, SecondCopyDoesNotStart)
{
    Harness harness;
    // The headless binding reports another copy as running.
    harness.ui().SetInstanceAlreadyRunning(true);
    harness.Start();
    ASSERT_TRUE(WaitFor(harness.app().initialised));
    EXPECT_FALSE(harness.app().initialisedOk);
    EXPECT_TRUE(harness.ui().WaitUntil([&] { return harness.ui().QuitRequested(); }));
    EXPECT_FALSE(fs::exists(harness.LocalWeb() / "styles.css")) << "the web files belong to the running copy";
}

TEST(BasicApplication, UnusableDataFolderQuitsTheProgram)
{
    Harness harness;
    // A file where the user data folder should be: nothing can be made inside it.
    std::ofstream(harness.UserData()) << "not a folder";
    harness.Start();
    ASSERT_TRUE(WaitFor(harness.app().initialised));
    EXPECT_FALSE(harness.app().initialisedOk);
    // A failed start-up ends in a quit request on the UI binding rather than in a running program.
    EXPECT_TRUE(harness.ui().WaitUntil([&] { return harness.ui().QuitRequested(); }));
}

TEST(BasicApplication, TemporaryPagesAreNumberedPerPrefixAndPrunedEveryNinety)
{
    Harness harness;
    harness.Start();
    ASSERT_TRUE(WaitFor(harness.app().initialised));

    String name;
    String path;
    for (int i = 1; i <= 89; ++i) {
        // Each call starts from an empty name, and the chosen name is read back from it.
        name.SetEmpty();
        harness.app().CreateTempHtmlFile(L"<html>page</html>", L"tmp", name, path);
    }
    EXPECT_EQ(name, L"tmp89.htm");
    name.SetEmpty();
    harness.app().CreateTempHtmlFile(L"<html>other</html>", L"help", name, path);
    EXPECT_EQ(name, L"help1.htm") << "each prefix counts on its own";

    // The 90th page first keeps only the newest 30 (60 to 89), then is written.
    name.SetEmpty();
    harness.app().CreateTempHtmlFile(L"<html>page</html>", L"tmp", name, path);
    EXPECT_EQ(name, L"tmp90.htm");
    std::set<int> expected;
    // Pruning kept 60 to 89, which is thirty pages, and page 90 was written after it, so 31
    // numbers remain.
    for (int i = 60; i <= 90; ++i)
        expected.insert(i);
    EXPECT_EQ(NumbersOf(harness.LocalWeb(), "tmp"), expected);
    // Pruning the tmp pages left the help page alone.
    EXPECT_EQ(NumbersOf(harness.LocalWeb(), "help"), std::set<int> { 1 });

    // A keep count of 0 removes every numbered tmp page.
    harness.app().ClearCachedTemporaries(L"tmp", L".htm", 0);
    EXPECT_TRUE(NumbersOf(harness.LocalWeb(), "tmp").empty());
    EXPECT_EQ(NumbersOf(harness.LocalWeb(), "help"), std::set<int> { 1 });

    // A web file whose name begins with a prefix is not a temporary page.
    std::ofstream(harness.LocalWeb() / "help_English.htm") << "<html>template</html>";
    // A numbered page with leading zeros is still a temporary page and is removed below.
    std::ofstream(harness.LocalWeb() / "help007.htm") << "<html>old page</html>";
    harness.app().ClearCachedTemporaries(L"help", L".htm", 0);
    EXPECT_TRUE(NumbersOf(harness.LocalWeb(), "help").empty());
    EXPECT_TRUE(fs::exists(harness.LocalWeb() / "help_English.htm"));
}

TEST(BasicApplication, TemporaryPageIsUtf8WithoutMarkAndEndsAtItsHtmlEnd)
{
    Harness harness;
    harness.Start();
    ASSERT_TRUE(WaitFor(harness.app().initialised));
    String name;
    String path;
    harness.app().CreateTempHtmlFile(L"<html>Zoë</html>\r\nleft-over", L"tmp", name, path);
    // The path is converted to UTF-8 for the standard stream, and binary mode keeps the bytes as
    // written.
    std::ifstream in(ToUTF8(path), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // ë is written as its two UTF-8 bytes, with no byte-order mark before the text and nothing
    // after "</html>".
    EXPECT_EQ(bytes, "<html>Zo\xc3\xab</html>");
}

TEST(BasicApplication, NamedListsLiveInTheUserDataFolder)
{
    Harness harness;
    harness.Start();
    ASSERT_TRUE(WaitFor(harness.app().initialised));
    VArray<String> written;
    written.Add(L"Hamlet 12-12-2026");
    written.Add(L"Macbeth");
    // A null result means the write succeeded.
    ASSERT_EQ(harness.app().WriteConfigList(L"Mix Update/Info", written), nullptr);
    // The list's file takes the list name with the space and the slash each written as 'x', plus
    // ".cfg".
    EXPECT_TRUE(fs::exists(harness.UserData() / "MixxUpdatexInfo.cfg"));
    VArray<String> read;
    harness.app().GetConfigList(L"Mix Update/Info", read);
    ASSERT_EQ(read.Count(), 2u);
    // Entries come back in the order they were written.
    EXPECT_EQ(std::as_const(read)[1], L"Macbeth");
}

} // namespace
