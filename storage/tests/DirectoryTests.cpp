/*
 * Tests DiscDirectory listings and directory operations on a temporary folder. A DiscDirectory is
 * built from a path with an optional listing type and wildcard. It is read with FirstFile and then
 * NextFile until false, with errors handed back through an ErrorInfo out-parameter. Names gathers
 * that loop into a vector and checks that no error is left. RecordingDirectory overrides
 * MediaChangeDirectory to record the paths IterateComponents visits and to fail at a chosen one.
 */
#include "storage/DiscDirectory.h"
#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace Orvex::Testing {
namespace {

    class DirectoryTest : public ::testing::Test {
    protected:
        TestFolder m_folder;
    };

    // Each call starts again with FirstFile, so a second call lists from the beginning; a pending
    // error is checked and freed through TextOf.
    std::vector<std::string> Names(Directory& directory)
    {
        std::vector<std::string> names;
        String name;
        DirectoryFileTime time;
        FileSize size = 0;
        ErrorInfo* error = nullptr;
        for (bool more = directory.FirstFile(name, time, size, error); more;
             more = directory.NextFile(name, time, size, error))
            names.push_back(ToUTF8(name));
        EXPECT_EQ(TextOf(error), "");
        return names;
    }

    // Records the paths IterateComponents hands to the medium, failing at one of them.
    class RecordingDirectory : public DiscDirectory {
    public:
        RecordingDirectory(String path, String failAt)
            : DiscDirectory(path)
            , m_failAt(failAt)
        {
        }
        // Every path handed over is recorded; the one equal to m_failAt gets an error, which ends
        // the iteration there.
        ErrorInfo* MediaChangeDirectory(String path) override
        {
            m_seen.push_back(ToUTF8(path));
            return path == m_failAt ? MakeError(L"stop at", path) : nullptr;
        }
        std::vector<std::string> m_seen;

    private:
        String m_failAt;
    };

} // namespace

TEST_F(DirectoryTest, ListsByWildcardPrefixAndType)
{
    for (const char* name :
        { "faq1.txt", "FAQ2.TXT", "faq3.TXT", "faqx.doc", "a.txt", "B.txt", "b.cfg", "noext", ".hidden.txt" })
        m_folder.Put(name, "abc");
    // A directory named sub.txt must appear only in directory listings, and Zdir's inner file
    // never among the root's files.
    std::filesystem::create_directory(m_folder.Root() / "sub.txt");
    std::filesystem::create_directory(m_folder.Root() / "Zdir");
    m_folder.Put("Zdir/inner.txt", "");
    using V = std::vector<std::string>;
    // Expected lists are in byte order, capitals first, with the hidden name included.
    const V allFiles { ".hidden.txt", "B.txt", "FAQ2.TXT", "a.txt", "b.cfg", "faq1.txt", "faq3.TXT", "faqx.doc",
        "noext" };
    struct Case {
        Directory::ListingType type;
        const wchar_t* wildcard;
        V expected;
    };
    // faq*.txt takes faq3.TXT but not FAQ2.TXT, while b.CFG finds b.cfg and *q?.t* finds FAQ2.TXT;
    // *.*, *., * and an empty wildcard all list every file, noext included.
    const Case cases[] = {
        { Directory::kFiles, L"faq*.txt", { "faq1.txt", "faq3.TXT" } },
        { Directory::kFiles, L"*.txt", { ".hidden.txt", "B.txt", "FAQ2.TXT", "a.txt", "faq1.txt", "faq3.TXT" } },
        { Directory::kFiles, L"*.*", allFiles },
        { Directory::kFiles, L"*.", allFiles },
        { Directory::kFiles, L"*", allFiles },
        { Directory::kFiles, L"", allFiles },
        { Directory::kFiles, L"faq*.*", { "faq1.txt", "faq3.TXT", "faqx.doc" } },
        { Directory::kFiles, L"?.txt", { "B.txt", "a.txt" } },
        { Directory::kFiles, L"b.CFG", { "b.cfg" } },
        { Directory::kFiles, L"fa?*", { "faq1.txt", "faq3.TXT", "faqx.doc" } },
        { Directory::kFiles, L"*q?.t*", { "FAQ2.TXT", "faq1.txt", "faq3.TXT" } },
        { Directory::kFiles, L"nothing*", {} },
        { Directory::kDirectories, L"*", { "Zdir", "sub.txt" } },
        { Directory::kDirectories, L"*.txt", { "sub.txt" } },
    };
    for (const Case& c : cases) {
        DiscDirectory directory(m_folder(), c.type, c.wildcard);
        EXPECT_EQ(Names(directory), c.expected) << ToUTF8(c.wildcard) << " type " << c.type;
    }
}

TEST_F(DirectoryTest, EntriesCarrySizeAndTime)
{
    m_folder.Put("five.bin", "12345");
    DiscDirectory directory(m_folder(), Directory::kFiles, L"*");
    String name;
    DirectoryFileTime time;
    FileSize size = 0;
    ErrorInfo* error = nullptr;
    ASSERT_TRUE(directory.FirstFile(name, time, size, error));
    // The size is in bytes: five characters give 5.
    EXPECT_EQ(size, 5u);
    struct stat facts { };
    ASSERT_EQ(::stat(m_folder.Native("five.bin").c_str(), &facts), 0);
    struct tm local { };
    // The entry's time is compared with stat's modification time in local time, with the month
    // counted from 1 and the full year; seconds are not compared.
    localtime_r(&facts.st_mtime, &local);
    EXPECT_EQ(std::vector<int>({ time.day, time.month, time.year, time.hour, time.minute }),
        std::vector<int>({ local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min }));
}

TEST_F(DirectoryTest, ListingIsASnapshotUntilRefreshed)
{
    m_folder.Put("a", "");
    m_folder.Put("b", "");
    DiscDirectory directory(m_folder(), Directory::kFiles, L"*");
    EXPECT_EQ(Names(directory), (std::vector<std::string> { "a", "b" }));
    std::filesystem::remove(m_folder.Root() / "a");
    // Removing a file does not change a listing already read; only RefreshList rereads the
    // directory.
    EXPECT_EQ(Names(directory), (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(TextOf(directory.RefreshList()), "");
    EXPECT_EQ(Names(directory), (std::vector<std::string> { "b" }));
}

TEST_F(DirectoryTest, MissingDirectoryNamesTheFirstMissingLevel)
{
    const String path = m_folder("gone") + L"/deeper";
    DiscDirectory directory(path, Directory::kFiles, L"*");
    // The error names the first missing level, gone, not the full path; the root / exists, so it
    // gives no error.
    EXPECT_EQ(TextOf(directory.DoesNotExist()), "Cannot find directory : " + m_folder.Native("gone"));
    String name;
    DirectoryFileTime time;
    FileSize size = 0;
    ErrorInfo* error = nullptr;
    EXPECT_FALSE(directory.FirstFile(name, time, size, error));
    EXPECT_EQ(TextOf(error), "Cannot find directory : " + m_folder.Native("gone"));
    EXPECT_EQ(TextOf(DiscDirectory(L"/").DoesNotExist()), "");
}

TEST_F(DirectoryTest, EnsureExistsCreatesEveryMissingLevel)
{
    std::filesystem::create_directory(m_folder.Root() / "one");
    DiscDirectory directory(m_folder("one/two/three"));
    // one exists, so one/two is the first missing level; EnsureExists makes both, and a second
    // call on the existing path also succeeds.
    EXPECT_EQ(TextOf(directory.DoesNotExist()), "Cannot find directory : " + m_folder.Native("one/two"));
    EXPECT_EQ(TextOf(directory.EnsureExists()), "");
    EXPECT_TRUE(std::filesystem::is_directory(m_folder.Root() / "one/two/three"));
    EXPECT_EQ(TextOf(directory.DoesNotExist()), "");
    EXPECT_EQ(TextOf(directory.EnsureExists()), "");

    m_folder.Put("file", "");
    DiscDirectory blocked(m_folder("file/below"));
    // A file in the way makes creation fail, and the message names that file.
    EXPECT_EQ(TextOf(blocked.EnsureExists()), "Cannot create directory : " + m_folder.Native("file"));
}

TEST_F(DirectoryTest, RelativePathsFromTheCurrentDirectory)
{
    const auto saved = std::filesystem::current_path();
    // The current directory is shared by the whole process, so the results are captured and the
    // old one restored before any check runs.
    std::filesystem::current_path(m_folder.Root());
    DiscDirectory dotted(L"./made/here");
    const std::string missing = TextOf(dotted.DoesNotExist());
    const std::string created = TextOf(dotted.EnsureExists());
    DiscDirectory plain(L"made/here");
    const std::string exists = TextOf(plain.DoesNotExist());
    std::filesystem::current_path(saved);

    // The relative prefix is kept in the message: ./made is the first missing level.
    EXPECT_EQ(missing, "Cannot find directory : ./made");
    EXPECT_EQ(created, "");
    EXPECT_EQ(exists, "");
    EXPECT_TRUE(std::filesystem::is_directory(m_folder.Root() / "made/here"));
    EXPECT_EQ(std::filesystem::current_path(), saved);
}

TEST_F(DirectoryTest, DeleteAllFilesLeavesDirectories)
{
    for (const char* name : { "a.cfg", "b.tmp", "c.tmp", ".hidden" })
        m_folder.Put(name, "x");
    std::filesystem::create_directory(m_folder.Root() / "sub");
    m_folder.Put("sub/inner.tmp", "x");

    DiscDirectory directory(m_folder(), Directory::kFiles, L"*.cfg");
    EXPECT_EQ(Names(directory), std::vector<std::string> { "a.cfg" });
    // DeleteAllFiles applies its own wildcard, not the listing's *.cfg: only the .tmp files go,
    // while the hidden file and the sub-folder stay.
    EXPECT_EQ(TextOf(directory.DeleteAllFiles(L"*.tmp")), "");
    EXPECT_EQ(m_folder.RawNames(), (std::vector<std::string> { ".hidden", "a.cfg", "sub" }));
    // The directory's own wildcard still applies afterwards.
    EXPECT_EQ(Names(directory), std::vector<std::string> { "a.cfg" });

    // An empty wildcard removes every file, hidden ones too, but leaves sub-folders and their
    // content alone.
    EXPECT_EQ(TextOf(directory.DeleteAllFiles(L"")), "");
    EXPECT_EQ(m_folder.RawNames(), std::vector<std::string> { "sub" });
    EXPECT_TRUE(std::filesystem::exists(m_folder.Root() / "sub/inner.tmp"));
    EXPECT_EQ(TextOf(DiscDirectory(m_folder("none")).DeleteAllFiles(L"")),
        "Cannot find directory : " + m_folder.Native("none"));
}

TEST_F(DirectoryTest, RemoveOperationsAcceptMissingTargets)
{
    std::filesystem::create_directory(m_folder.Root() / "empty");
    m_folder.Put("file", "");
    DiscDirectory directory(m_folder());
    // Removing a missing file or directory succeeds; MediaRemoveFile takes a name inside the
    // directory, MediaRemoveDirectory a full path.
    EXPECT_EQ(TextOf(directory.MediaRemoveFile(L"file")), "");
    EXPECT_EQ(TextOf(directory.MediaRemoveFile(L"file")), "");
    EXPECT_EQ(TextOf(directory.MediaRemoveDirectory(m_folder("empty"))), "");
    EXPECT_EQ(TextOf(directory.MediaRemoveDirectory(m_folder("empty"))), "");
    EXPECT_FALSE(std::filesystem::exists(m_folder.Root() / "empty"));

    std::filesystem::create_directory(m_folder.Root() / "full");
    m_folder.Put("full/x", "");
    // A non-empty directory is not removed, and a directory handed to MediaRemoveFile is refused.
    EXPECT_EQ(TextOf(directory.MediaRemoveDirectory(m_folder("full"))),
        "Cannot remove directory : " + m_folder.Native("full"));
    EXPECT_EQ(TextOf(directory.MediaRemoveFile(L"full")), "Cannot remove file : " + m_folder.Native("full"));
}

TEST(DirectoryComponentsTest, IteratesLevels)
{
    using V = std::vector<std::string>;
    struct Case {
        const wchar_t* path;
        bool cumulative;
        const wchar_t* failAt;
        V expected;
        std::string error;
    };
    // Cumulative runs hand over growing prefixes and others single names; doubled or trailing
    // slashes add no level, the .config level is skipped only when not cumulative, / yields
    // nothing, and failing at /a/b stops before /a/b/c and returns that error.
    const Case cases[] = {
        { L"/a/b/c", true, L"", { "/a", "/a/b", "/a/b/c" }, "" },
        { L"/a/b/c", false, L"", { "a", "b", "c" }, "" },
        { L"a//b/", true, L"", { "a", "a/b" }, "" },
        { L"./x/y", true, L"", { "./x", "./x/y" }, "" },
        { L"../x", true, L"", { "../x" }, "" },
        { L"/home/.config/app", true, L"", { "/home", "/home/.config", "/home/.config/app" }, "" },
        { L"/home/.config/app", false, L"", { "home", "app" }, "" },
        { L"c:/data", true, L"", { "c:/data" }, "" },
        { L"/a/b/c", true, L"/a/b", { "/a", "/a/b" }, "stop at /a/b" },
        { L"/", true, L"", {}, "" },
    };
    for (const Case& c : cases) {
        RecordingDirectory directory(c.path, c.failAt);
        EXPECT_EQ(TextOf(directory.IterateComponents(&Directory::MediaChangeDirectory, c.cumulative)), c.error)
            << ToUTF8(c.path);
        EXPECT_EQ(directory.m_seen, c.expected) << ToUTF8(c.path) << " cumulative " << c.cumulative;
    }
}

TEST(DirectoryComponentsTest, EnsureSeparator)
{
    // A separator is added only when none ends the path; a trailing backslash counts as one, and
    // an empty path stays empty.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        { L"a", L"a/" },
        { L"a/", L"a/" },
        { L"a\\", L"a\\" },
        { L"/", L"/" },
        { L"", L"" },
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(Directory::EnsureSeparator(path), expected) << ToUTF8(path);
}

} // namespace Orvex::Testing
