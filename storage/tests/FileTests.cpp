/*
 * Exercises the disc-backed ReadableFile, WriteableFile, DiscMedium and DiscDirectory against a
 * fresh TestFolder, comparing the ErrorInfo text from TextOf (empty on success) and the bytes left
 * on disc. Error messages are expected to carry the file's full native path. A replacing open
 * writes through a temporary that no listing shows and that takes the target's place only on a
 * successful Close, while an appending open writes in place. Failing writes come from /dev/full
 * and from a lowered file-size limit.
 */
#include "storage/DiscDirectory.h"
#include "storage/DiscMedium.h"
#include "storage/ReadableFile.h"
#include "storage/WriteableFile.h"
#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace Orvex::Testing {
namespace {

    // Gives each test its own scratch folder, so files from one test never reach another.
    class FileTest : public ::testing::Test {
    protected:
        TestFolder m_folder;
    };

    // Reads up to size bytes through the counting ReadFile, which lowers size to the count
    // actually read, and trims the result to that count. It expects no error, so a failed read
    // shows as a test failure and not as a short string.
    std::string Read(ReadableFile& file, unsigned long size)
    {
        std::string bytes(size, '\0');
        bool endOfFile = false;
        EXPECT_EQ(TextOf(file.ReadFile(bytes.data(), size, endOfFile)), "");
        bytes.resize(size);
        return bytes;
    }

} // namespace

// Each case gets a fresh reader and writer with their own media, so a stream left by one case
// cannot carry into the next. Only the writer that opened the file to read should leave its medium
// valid.
TEST_F(FileTest, FailuresNameTheFile)
{
    m_folder.Put("present.txt", "abcd");
    std::filesystem::create_directory(m_folder.Root() / "folder");
    const std::string missing = m_folder.Native("missing.txt");
    const std::string inMissingFolder = m_folder.Native("no/such.txt");
    struct Case {
        const char* what;
        std::string path;
        std::function<ErrorInfo*(ReadableFile&, WriteableFile&)> act;
        std::string expected;
    };
    // The read-unopened case captures this buffer by reference, so it must outlive the case table.
    char buffer[8];
    const Case cases[] = {
        { "open a missing file to read", missing, [](ReadableFile& r, WriteableFile&) { return r.Open(); },
            "Couldn't open to read, file " + missing },
        { "open a folder to read", m_folder.Native("folder"), [](ReadableFile& r, WriteableFile&) { return r.Open(); },
            "Couldn't open to read, file " + m_folder.Native("folder") },
        { "replace in a missing folder", inMissingFolder, [](ReadableFile&, WriteableFile& w) { return w.Open(false); },
            "Couldn't open to write, file " + inMissingFolder },
        { "append in a missing folder", inMissingFolder, [](ReadableFile&, WriteableFile& w) { return w.Open(true); },
            "Couldn't open to write, file " + inMissingFolder },
        { "replace a folder", m_folder.Native("folder"), [](ReadableFile&, WriteableFile& w) { return w.Open(false); },
            "Couldn't open to write, file " + m_folder.Native("folder") },
        { "read unopened", m_folder.Native("present.txt"),
            [&](ReadableFile& r, WriteableFile&) { return r.ReadFile(buffer, 4); },
            "Can't read unopened file " + m_folder.Native("present.txt") },
        { "write unopened", m_folder.Native("present.txt"),
            [](ReadableFile&, WriteableFile& w) { return w.WritePrecise("x", 1); },
            "Can't write unopened file " + m_folder.Native("present.txt") },
        { "flush unopened", m_folder.Native("present.txt"),
            [](ReadableFile&, WriteableFile& w) { return w.FlushOpenedFile(); },
            "Can't flush unopened file " + m_folder.Native("present.txt") },
        { "write a file opened to read", m_folder.Native("present.txt"),
            [](ReadableFile&, WriteableFile& w) {
                // Opening to read gives the writer's medium a live stream but does not open the
                // writer for writing, so the write still reports the file as unopened.
                delete w.OpenToRead();
                return w.WritePrecise("x", 1);
            },
            "Can't write unopened file " + m_folder.Native("present.txt") },
    };
    for (const Case& c : cases) {
        DiscMedium readMedium;
        DiscMedium writeMedium;
        ReadableFile reader(FromUTF8(c.path), &readMedium);
        WriteableFile writer(FromUTF8(c.path), &writeMedium);
        EXPECT_EQ(TextOf(c.act(reader, writer)), c.expected) << c.what;
        // A failed open or an action on an unopened file must not leave a stream behind on the
        // read side.
        EXPECT_FALSE(readMedium.Valid()) << c.what << ": a failed open left a stream";
        EXPECT_EQ(writeMedium.Valid(), std::string(c.what) == "write a file opened to read") << c.what;
    }
    // No case may change the existing file or create the missing one.
    EXPECT_EQ(m_folder.Get("present.txt"), "abcd");
    EXPECT_FALSE(std::filesystem::exists(m_folder.Root() / "missing.txt"));
}

// An exact read of 10 bytes from a 4-byte file fails but still fills the first 4 bytes. The next
// exact read, with nothing left, reports an unexpected end instead.
TEST_F(FileTest, ExactReadsReportShortAndEndOfFile)
{
    m_folder.Put("four", "wxyz");
    ReadableFile file(m_folder("four"), nullptr);
    ASSERT_EQ(TextOf(file.Open()), "");
    char buffer[10];
    EXPECT_EQ(TextOf(file.ReadFile(buffer, 10)), "Insufficient bytes read from file " + m_folder.Native("four"));
    EXPECT_EQ(std::string(buffer, 4), "wxyz");
    EXPECT_EQ(TextOf(file.ReadFile(buffer, 1)), "Unexpected end of file when reading from " + m_folder.Native("four"));

    // Reopening starts again at offset 0. Reading 3 bytes takes "wxy", so the counting read below
    // gets only "z".
    ASSERT_EQ(TextOf(file.Open()), "");
    EXPECT_EQ(TextOf(file.ReadFile(buffer, 3)), "");
    unsigned long size = 10;
    // The flag starts true to show that a short read that still got bytes writes false into it.
    bool endOfFile = true;
    EXPECT_EQ(TextOf(file.ReadFile(buffer, size, endOfFile)), "");
    EXPECT_EQ(size, 1u);
    EXPECT_FALSE(endOfFile);
    EXPECT_EQ(buffer[0], 'z');
    // At the end the counting read is not an error: it reports 0 bytes and sets the flag.
    EXPECT_EQ(TextOf(file.ReadFile(buffer, size = 10, endOfFile)), "");
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(endOfFile);
}

// /dev/full takes an open for appending and fails every write that reaches it.
TEST_F(FileTest, WriteFailuresAreReported)
{
    // The first case writes more than the write buffer holds, so the failure shows at once. The
    // second case stays buffered, so it fails only when flushed.
    const std::string full = "/dev/full";
    struct Case {
        const char* what;
        unsigned long bytes;
        bool flush;
        std::string expected;
    };
    const Case cases[] = {
        { "a write larger than the buffer fails at once", 100000, false, "Problem writing to file " + full },
        { "a buffered write fails when flushed", 10, true, "Problem writing to file " + full },
    };
    for (const Case& c : cases) {
        WriteableFile file(FromUTF8(full), nullptr);
        ASSERT_EQ(TextOf(file.Open(true)), "") << c.what;
        const std::string bytes(c.bytes, 'q');
        ErrorInfo* error = file.WritePrecise(bytes.data(), c.bytes);
        if (c.flush) {
            EXPECT_EQ(TextOf(error), "") << c.what;
            error = file.FlushOpenedFile();
        }
        EXPECT_EQ(TextOf(error), c.expected) << c.what;
        unsigned long size = 1;
        // Once a write has failed, each later write reports the same error and sets the count
        // written to 0.
        EXPECT_EQ(TextOf(file.Write("x", size)), c.expected) << c.what << ": a failed stream stays failed";
        EXPECT_EQ(size, 0u);
        // Close repeats the stored error once. A second Close has nothing to report.
        EXPECT_EQ(TextOf(file.Close()), c.expected) << c.what;
        EXPECT_EQ(TextOf(file.Close()), "") << c.what << ": closing again";
    }
}

// A replacing write flushes into a temporary: the size reported is the new 11 bytes while the
// target still holds "old". Close swaps the temporary in and leaves a single name.
TEST_F(FileTest, ReplacingWriteShowsOnlyWhenClosed)
{
    m_folder.Put("notes.cfg", "old");
    WriteableFile writer(m_folder("notes.cfg"), nullptr);
    ASSERT_EQ(TextOf(writer.Open(false)), "");
    EXPECT_EQ(writer.GetPath(), m_folder("notes.cfg"));
    ASSERT_EQ(TextOf(writer.WritePrecise("new content", 11)), "");
    ASSERT_EQ(TextOf(writer.FlushOpenedFile()), "");
    EXPECT_EQ(writer.GetFileSize(), 11u);
    EXPECT_EQ(m_folder.Get("notes.cfg"), "old");

    // The temporary is on disc but no listing shows it, not even one of every name.
    EXPECT_EQ(m_folder.RawNames().size(), 2u);
    // Lists files only, with the pattern that matches every name. It should still yield just the
    // target.
    DiscDirectory directory(m_folder(), Directory::kFiles, L"*");
    String name;
    DirectoryFileTime time;
    FileSize size = 0;
    ErrorInfo* error = nullptr;
    ASSERT_TRUE(directory.FirstFile(name, time, size, error));
    EXPECT_EQ(name, L"notes.cfg");
    EXPECT_FALSE(directory.NextFile(name, time, size, error));

    ASSERT_EQ(TextOf(writer.Close()), "");
    EXPECT_EQ(m_folder.Get("notes.cfg"), "new content");
    EXPECT_EQ(m_folder.RawNames(), std::vector<std::string> { "notes.cfg" });
}

// A rewrite left without Close (an early return on an error) keeps the old file; an
// appending writer keeps what it wrote.
TEST_F(FileTest, DestroyingAnOpenWriterKeepsTheOldFile)
{
    // Leaving the first writer's scope without Close drops the replacement. The appending writer
    // in the second scope keeps its bytes.
    m_folder.Put("a.txt", "old");
    {
        WriteableFile writer(m_folder("a.txt"), nullptr);
        ASSERT_EQ(TextOf(writer.Open(false)), "");
        ASSERT_EQ(TextOf(writer.WritePrecise("fresh", 5)), "");
    }
    EXPECT_EQ(m_folder.Get("a.txt"), "old");
    EXPECT_EQ(m_folder.RawNames(), std::vector<std::string> { "a.txt" });
    {
        WriteableFile writer(m_folder("a.txt"), nullptr);
        ASSERT_EQ(TextOf(writer.Open(true)), "");
        ASSERT_EQ(TextOf(writer.WritePrecise(" more", 5)), "");
    }
    EXPECT_EQ(m_folder.Get("a.txt"), "old more");
}

// A file-size limit makes the disc "full" for this process only.
TEST_F(FileTest, FailedReplacingWriteKeepsTheOldFile)
{
    m_folder.Put("keep.cfg", "precious");
    // The limit is saved so it can be restored. SIGXFSZ is ignored so that passing the limit turns
    // into a write error instead of ending the process.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // 50000 bytes is well under the 200000 written below, so the write must cross the limit.
    limited.rlim_cur = 50000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    WriteableFile writer(m_folder("keep.cfg"), nullptr);
    std::string opened = TextOf(writer.Open(false));
    const std::string bytes(200000, 'n');
    std::string written = TextOf(writer.WritePrecise(bytes.data(), bytes.size()));
    std::string closed = TextOf(writer.Close());

    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    // Results were captured before the limit and the handler were restored, so the checks, and
    // anything that runs after them, write with the normal limit.
    EXPECT_EQ(opened, "");
    EXPECT_EQ(written, "Problem writing to file " + m_folder.Native("keep.cfg"));
    EXPECT_EQ(closed, "Problem writing to file " + m_folder.Native("keep.cfg"));
    // The failed replacement leaves the original content and no temporary.
    EXPECT_EQ(m_folder.Get("keep.cfg"), "precious");
    EXPECT_EQ(m_folder.RawNames(), std::vector<std::string> { "keep.cfg" });
}

// An appending writer writes into the file itself, so flushed bytes are visible before Close and
// no second name ever appears.
TEST_F(FileTest, AppendingWritesInPlace)
{
    m_folder.Put("log.txt", "ab");
    WriteableFile writer(m_folder("log.txt"), nullptr);
    ASSERT_EQ(TextOf(writer.Open(true)), "");
    ASSERT_EQ(TextOf(writer.WritePrecise("cd", 2)), "");
    ASSERT_EQ(TextOf(writer.FlushOpenedFile()), "");
    EXPECT_EQ(m_folder.Get("log.txt"), "abcd");
    ASSERT_EQ(TextOf(writer.Close()), "");
    EXPECT_EQ(m_folder.RawNames(), std::vector<std::string> { "log.txt" });
}

// Replacing through a symbolic link writes to the link's target. The link stays a link, and the
// target keeps its 0640 mode.
TEST_F(FileTest, ReplacingKeepsPermissionsAndLinks)
{
    m_folder.Put("target.cfg", "old");
    ::chmod(m_folder.Native("target.cfg").c_str(), 0640);
    std::filesystem::create_symlink("target.cfg", m_folder.Root() / "link.cfg");
    WriteableFile writer(m_folder("link.cfg"), nullptr);
    ASSERT_EQ(TextOf(writer.Open(false)), "");
    ASSERT_EQ(TextOf(writer.WritePrecise("new", 3)), "");
    ASSERT_EQ(TextOf(writer.Close()), "");
    EXPECT_EQ(m_folder.Get("target.cfg"), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(m_folder.Root() / "link.cfg"));
    struct stat facts { };
    ASSERT_EQ(::stat(m_folder.Native("target.cfg").c_str(), &facts), 0);
    // The 07777 mask keeps only the permission bits and drops the file-type bits.
    EXPECT_EQ(facts.st_mode & 07777, 0640u);
}

// The medium positions the shared stream: after a seek to 6, reading 2 bytes returns "67" and
// leaves the position at 8. The modification time comes back as a local calendar time.
TEST_F(FileTest, PositionSizeAndTime)
{
    m_folder.Put("data.bin", "0123456789");
    DiscMedium medium;
    ReadableFile file(m_folder("data.bin"), &medium);
    ASSERT_EQ(TextOf(file.Open()), "");
    EXPECT_EQ(file.GetFileSize(), 10u);
    ASSERT_EQ(TextOf(medium.SetFilePtr(6)), "");
    EXPECT_EQ(Read(file, 2), "67");
    unsigned long position = 0;
    ASSERT_EQ(TextOf(medium.GetFilePtr(position)), "");
    EXPECT_EQ(position, 8u);

    int day = 0, month = 0, year = 0, hour = 0, minute = 0;
    ASSERT_EQ(TextOf(medium.GetLastModTime(day, month, year, hour, minute)), "");
    struct stat facts { };
    ASSERT_EQ(::stat(m_folder.Native("data.bin").c_str(), &facts), 0);
    struct tm local { };
    localtime_r(&facts.st_mtime, &local);
    // The month is 1-based and the year is the full year, unlike struct tm's 0-based month and
    // years since 1900.
    EXPECT_EQ(std::vector<int>({ day, month, year, hour, minute }),
        std::vector<int>({ local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min }));

    ASSERT_EQ(TextOf(file.Close()), "");
    // After Close the medium has no stream, so seeking reports the file as unopened.
    EXPECT_EQ(TextOf(medium.GetFilePtr(position)), "Can't seek in unopened file " + m_folder.Native("data.bin"));
}

} // namespace Orvex::Testing
