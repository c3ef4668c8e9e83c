/*
 * Checks how errors are built and joined, and how the error log is written. MakeError and
 * SafeConcat produce and chain ErrorInfo messages. imp_TraceToLog appends one timestamped entry to
 * a numbered file in a folder and remembers the last file number process-wide, which
 * imp_ForgetLogFileNumber clears. LogAndResetError ties these together with the folder from
 * SetErrLogPath and the current UTC time, then deletes the error. LogFolderTest gives each test
 * its own temporary folder and clears the folder setting and the remembered number around it, so
 * test order does not matter.
 */
#include "foundation/ErrorInfo.h"
#include "foundation/ErrorLog.h"
#include "foundation/PortableTime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using Orvex::ErrorInfo;
using Orvex::String;

namespace fs = std::filesystem;

namespace {

// UTF-8 bytes, so expected text can be compared with raw file contents.
std::string Text(const String& s) { return Orvex::ToUTF8(s); }

// An error that reports its deletion.
class WatchedError : public ErrorInfo {
public:
    // Sets a test-owned flag when deleted, so a test can tell which of two joined errors was
    // freed.
    WatchedError(String message, bool* deleted)
        : ErrorInfo(message)
        , m_deleted(deleted)
    {
    }
    ~WatchedError() override { *m_deleted = true; }

private:
    // Not owned by the error; the flag must outlive it.
    bool* m_deleted;
};

// Reads the whole file as raw bytes, so CR LF line ends stay as written.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates, so each call replaces the file's contents entirely.
void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Names only, in a set, so folder contents compare without regard to order.
std::set<std::string> FileNames(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A single space always goes between text and detail. A text ending in a space therefore gives two
// spaces, and an empty detail leaves a trailing space. Numbers appear in decimal with their sign.
TEST(ErrorInfo, MakeErrorJoinsTextAndDetailWithOneSpace)
{
    const struct {
        std::function<ErrorInfo*()> make;
        const wchar_t* text;
    } cases[] = {
        { [] { return Orvex::MakeError(L"Disk full"); }, L"Disk full" },
        { [] { return Orvex::MakeError(L"Insufficient bytes read from file", L"/music/take 1.wav"); },
            L"Insufficient bytes read from file /music/take 1.wav" },
        { [] { return Orvex::MakeError(L"Soap error: ", 4); }, L"Soap error:  4" },
        { [] { return Orvex::MakeError(L"Bad code", -12); }, L"Bad code -12" },
        { [] { return Orvex::MakeError(L"No file", L""); }, L"No file " },
        { [] { return Orvex::MakeError(L"Name", L"Gr\u00f6\u00dfe"); }, L"Name Gr\u00f6\u00dfe" },
    };
    for (const auto& c : cases) {
        const std::unique_ptr<ErrorInfo> error(c.make());
        ASSERT_NE(error, nullptr);
        // The error is itself a String, and Text() must return the same text.
        EXPECT_EQ(static_cast<const String&>(*error), c.text);
        EXPECT_EQ(error->Text(), c.text);
    }
}

TEST(ErrorInfo, SafeConcatKeepsTheFirstAndJoinsTheSecondIntoIt)
{
    // Two nulls give null.
    EXPECT_EQ(Orvex::SafeConcat(nullptr, nullptr), nullptr);

    bool firstDeleted = false;
    bool secondDeleted = false;
    ErrorInfo* first = new WatchedError(L"x", &firstDeleted);
    // With one side null, the other is returned as is and not deleted.
    EXPECT_EQ(Orvex::SafeConcat(first, nullptr), first);
    EXPECT_EQ(first->Text(), L"x");

    ErrorInfo* second = new WatchedError(L"y", &secondDeleted);
    EXPECT_EQ(Orvex::SafeConcat(nullptr, second), second);
    EXPECT_EQ(second->Text(), L"y");
    EXPECT_FALSE(secondDeleted);

    // With both present, the first is returned with a space and the second's text appended, and
    // the second is deleted.
    std::unique_ptr<ErrorInfo> joined(Orvex::SafeConcat(first, second));
    EXPECT_EQ(joined.get(), first);
    EXPECT_EQ(joined->Text(), L"x y");
    EXPECT_TRUE(secondDeleted);
    EXPECT_FALSE(firstDeleted);

    // Chaining again appends MakeError's own joined text, "z 3".
    joined.reset(Orvex::SafeConcat(joined.release(), Orvex::MakeError(L"z", 3)));
    EXPECT_EQ(joined->Text(), L"x y z 3");
    joined.reset();
    // Deleting the joined result deletes the first error, the only object left.
    EXPECT_TRUE(firstDeleted);
}

// A fresh folder per test, and a log state as at a process start: no folder set and no
// file written yet.
class LogFolderTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X's in place and creates the folder, so the buffer must be writable.
    // Forgetting the file number makes the first write behave like the first in a new process.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "cuemora-errlog-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        Orvex::imp_ForgetLogFileNumber();
    }
    // Clears the folder setting so no later test logs into the removed folder; errors from removal
    // are ignored.
    void TearDown() override
    {
        Orvex::SetErrLogPath(String());
        Orvex::imp_ForgetLogFileNumber();
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    String Folder() const { return Orvex::FromUTF8(m_folder.string()); }
    fs::path LogFile(int number) const { return m_folder / (std::to_string(number) + ".log"); }

    fs::path m_folder;
};

using ErrorLogWriter = LogFolderTest;

TEST_F(ErrorLogWriter, ChoosesTheFileByTheThirdOfTheYear)
{
    // Indexed by month; index 0 is unused. Months 1–4 map to 1.log, 5–8 to 2.log and 9–12 to
    // 3.log, as (month - 1) / 4 + 1 gives: June is 5 / 4 + 1 = 2.
    const int fileOfMonth[] = { 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3 };
    for (int month = 1; month <= 12; ++month) {
        const fs::path folder = m_folder / ("month" + std::to_string(month));
        fs::create_directory(folder);
        // Each month gets its own folder and a forgotten number, so every write here is a first
        // write.
        Orvex::imp_ForgetLogFileNumber();
        String timestamp;
        // Builds a zero-padded timestamp such as 2026/06/15 10:00:00.
        timestamp << L"2026/" << Orvex::leadzero << Orvex::width(2) << month << L"/15 10:00:00";
        // Passes the folder, message, timestamp, month and year. The expected entry is the
        // timestamp, a space, the message and CR LF.
        Orvex::imp_TraceToLog(Orvex::FromUTF8(folder.string()), L"entry", timestamp, month, 2026);

        const std::string name = std::to_string(fileOfMonth[month]) + ".log";
        EXPECT_EQ(FileNames(folder), std::set<std::string> { name }) << "month " << month;
        EXPECT_EQ(ReadBytes(folder / name), Text(timestamp) + " entry\r\n");
    }
}

TEST_F(ErrorLogWriter, AppendsWholeUTF8EntriesWithoutATerminator)
{
    // Line breaks inside the message are written verbatim, and CR LF is still added after it.
    const String message = L"Gr\u00f6\u00dfe \u2713 line one\r\nline two";
    Orvex::imp_TraceToLog(Folder(), message, L"2026/06/15 10:00:00", 6, 2026);
    Orvex::imp_TraceToLog(Folder(), L"second", L"2026/06/15 10:00:01", 6, 2026);
    // Split into two literals so the last hex escape does not take the following 'e' as another
    // hex digit.
    const std::string first = "2026/06/15 10:00:00 Gr\xc3\xb6\xc3\x9f"
                              "e \xe2\x9c\x93 line one\r\nline two\r\n";
    EXPECT_EQ(ReadBytes(LogFile(2)), first + "2026/06/15 10:00:01 second\r\n");

    // A later process keeps the file: only its first line's year counts, not the lines
    // that a message's own line breaks make.
    Orvex::imp_ForgetLogFileNumber();
    Orvex::imp_TraceToLog(Folder(), L"third", L"2026/06/16 09:00:00", 6, 2026);
    EXPECT_EQ(ReadBytes(LogFile(2)), first + "2026/06/15 10:00:01 second\r\n" + "2026/06/16 09:00:00 third\r\n");
}

// Each case seeds 3.log with a first line, forgets the number, then writes a 2026 entry. The kept
// cases all begin with 2026, including 2026 followed by another digit or by nothing. An earlier or
// later year first, a leading space, or an empty file makes the writer replace the file with just
// the new entry.
TEST_F(ErrorLogWriter, FirstWriteStartsAFileOfAnotherYearAgain)
{
    const struct {
        const char* firstLine;
        bool kept;
    } cases[] = {
        { "2025/12/01 08:00:00 old\r\n", false },
        { "2026/01/02 00:00:00 this year\r\n", true },
        { "2026\tthis year\r\n", true },
        { "2026", true },
        { "20261 odd but this year\r\n", true },
        { "2025\t2026/01/01\r\n", false },
        { "2027/01/01 00:00:00 a later year\r\n", false },
        { " 2026/01/01 the first word is empty\r\n", false },
        { "", false },
    };
    for (const auto& c : cases) {
        WriteBytes(LogFile(3), c.firstLine);
        Orvex::imp_ForgetLogFileNumber();
        Orvex::imp_TraceToLog(Folder(), L"new", L"2026/09/01 12:00:00", 9, 2026);
        const std::string entry = "2026/09/01 12:00:00 new\r\n";
        // The old content followed by the entry when kept, otherwise the entry alone.
        EXPECT_EQ(ReadBytes(LogFile(3)), c.kept ? c.firstLine + entry : entry) << '"' << c.firstLine << '"';
    }
}

TEST_F(ErrorLogWriter, ChecksTheAgeOnlyWhenTheFileChanges)
{
    // Sets the remembered number to 2.
    Orvex::imp_TraceToLog(Folder(), L"a", L"2026/06/15 10:00:00", 6, 2026);

    // Same file as the last write: no check, even though the file now looks old.
    WriteBytes(LogFile(2), "2025/06/01 00:00:00 stale\r\n");
    Orvex::imp_TraceToLog(Folder(), L"b", L"2026/06/15 10:00:01", 6, 2026);
    EXPECT_EQ(ReadBytes(LogFile(2)), "2025/06/01 00:00:00 stale\r\n2026/06/15 10:00:01 b\r\n");

    // Another file in between: coming back to 2.log checks it again.
    Orvex::imp_TraceToLog(Folder(), L"c", L"2026/09/01 00:00:00", 9, 2026);
    Orvex::imp_TraceToLog(Folder(), L"d", L"2026/05/01 00:00:00", 5, 2026);
    // Switching from 3 back to 2 checks 2.log again; its first line now reads 2025, so the file is
    // started again.
    EXPECT_EQ(ReadBytes(LogFile(2)), "2026/05/01 00:00:00 d\r\n");
    // 3.log was new, so it holds only c.
    EXPECT_EQ(ReadBytes(LogFile(3)), "2026/09/01 00:00:00 c\r\n");
}

TEST_F(ErrorLogWriter, LeavesMissingAndUnreadableFilesAlone)
{
    // A folder that does not exist: nothing is written and nothing fails.
    Orvex::imp_TraceToLog(Folder() + L"/missing", L"lost", L"2026/01/01 00:00:00", 1, 2026);
    EXPECT_FALSE(fs::exists(m_folder / "missing"));

    // A "1.log" that cannot be read as a file is not deleted.
    fs::create_directory(LogFile(1));
    Orvex::imp_ForgetLogFileNumber();
    Orvex::imp_TraceToLog(Folder(), L"lost", L"2026/01/01 00:00:00", 1, 2026);
    // The directory stays, and no file is created in its place.
    EXPECT_TRUE(fs::is_directory(LogFile(1)));
    EXPECT_EQ(FileNames(m_folder), std::set<std::string> { "1.log" });

    // The writer still works for the other files.
    Orvex::imp_TraceToLog(Folder(), L"kept", L"2026/12/01 00:00:00", 12, 2026);
    EXPECT_EQ(ReadBytes(LogFile(3)), "2026/12/01 00:00:00 kept\r\n");
}

using ErrorLog = LogFolderTest;

// A null pointer writes nothing and stays null.
TEST_F(ErrorLog, NullErrorWritesNothing)
{
    Orvex::SetErrLogPath(Folder());
    ErrorInfo* error = nullptr;
    Orvex::LogAndResetError(error);
    EXPECT_EQ(error, nullptr);
    EXPECT_TRUE(FileNames(m_folder).empty());
}

// The pointer is passed by reference. The error is written with the current UTC time, then
// deleted, and the pointer is set to null.
TEST_F(ErrorLog, WritesTheErrorWithTheCurrentUTCTimeThenDeletesIt)
{
    Orvex::SetErrLogPath(Folder());
    bool deleted = false;
    ErrorInfo* error = new WatchedError(L"Disk full", &deleted);
    // Stamps taken before and after bound the entry's stamp. They are fixed width, so string order
    // matches time order.
    const std::string before = Text(Orvex::UTCTime::GetTimeNow().YMDHMS(true));
    Orvex::LogAndResetError(error);
    const std::string after = Text(Orvex::UTCTime::GetTimeNow().YMDHMS(true));

    EXPECT_EQ(error, nullptr);
    EXPECT_TRUE(deleted);

    const std::set<std::string> names = FileNames(m_folder);
    ASSERT_EQ(names.size(), 1u);
    const std::string bytes = ReadBytes(m_folder / *names.begin());
    // Nineteen characters of YYYY/MM/DD hh:mm:ss, then a space, the message and CR LF.
    ASSERT_EQ(bytes.size(), 19u + std::string(" Disk full\r\n").size()) << bytes;
    const std::string timestamp = bytes.substr(0, 19);
    EXPECT_EQ(bytes.substr(19), " Disk full\r\n");
    EXPECT_LE(before, timestamp);
    EXPECT_LE(timestamp, after);
    // The month at characters 5–6 picks the file: July gives 6 / 4 + 1 = 2, so 2.log.
    const int month = std::stoi(timestamp.substr(5, 2));
    EXPECT_EQ(*names.begin(), std::to_string((month - 1) / 4 + 1) + ".log");
}

// An empty String turns logging off. Errors are still deleted and nulled, but nothing is written.
TEST_F(ErrorLog, WithoutAFolderErrorsAreOnlyDeleted)
{
    Orvex::SetErrLogPath(Folder());
    Orvex::SetErrLogPath(String());
    bool deleted = false;
    ErrorInfo* error = new WatchedError(L"Nowhere to go", &deleted);
    Orvex::LogAndResetError(error);
    EXPECT_EQ(error, nullptr);
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(FileNames(m_folder).empty());
}

TEST_F(ErrorLog, ConcurrentLoggingKeepsEveryEntryWhole)
{
    Orvex::SetErrLogPath(Folder());
    constexpr int kThreads = 8;
    constexpr int kEntries = 100;
    // Long messages, some beyond a typical stdio buffer, give interleaving every chance.
    auto padding = [](int thread, int entry) { return static_cast<std::size_t>((thread * 997 + entry * 131) % 6000); };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &padding] {
            for (int n = 0; n < kEntries; ++n) {
                String message;
                // Each entry names its thread and number, then adds a run of x's whose length the
                // check below can recompute from both.
                message << L"thread " << t << L" entry " << n << L" " << std::wstring(padding(t, n), L'x').c_str();
                ErrorInfo* error = Orvex::MakeError(message);
                Orvex::LogAndResetError(error);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // The entries may span two files if a third of the year ends meanwhile.
    std::set<std::pair<int, int>> seen;
    for (const std::string& name : FileNames(m_folder)) {
        const std::string bytes = ReadBytes(m_folder / name);
        // Every file must end in CR LF, so its last entry is whole and the split below always
        // finds a terminator.
        ASSERT_TRUE(bytes.size() >= 2 && bytes.compare(bytes.size() - 2, 2, "\r\n") == 0) << name;
        std::size_t start = 0;
        while (start < bytes.size()) {
            const std::size_t end = bytes.find("\r\n", start);
            const std::string line = bytes.substr(start, end - start);
            start = end + 2;

            // "YYYY/MM/DD hh:mm:ss thread T entry N xxx..."
            ASSERT_GT(line.size(), 20u) << line.substr(0, 80);
            EXPECT_EQ(line[4], '/');
            EXPECT_EQ(line[10], ' ');
            EXPECT_EQ(line[19], ' ');
            int thread = -1;
            int entry = -1;
            int consumed = 0;
            // %n records where the parse stopped, so the rest of the line can be compared with the
            // expected padding. A torn or mixed entry either fails to parse or has the wrong run
            // of x's.
            ASSERT_EQ(std::sscanf(line.c_str() + 20, "thread %d entry %d %n", &thread, &entry, &consumed), 2)
                << line.substr(0, 80);
            ASSERT_TRUE(thread >= 0 && thread < kThreads && entry >= 0 && entry < kEntries) << line.substr(0, 80);
            EXPECT_EQ(line.substr(20 + static_cast<std::size_t>(consumed)), std::string(padding(thread, entry), 'x'))
                << "entry " << thread << "/" << entry << " is not whole";
            // A pair seen twice fails here. The count after the loop then shows that none is
            // missing.
            EXPECT_TRUE(seen.insert({ thread, entry }).second) << "entry " << thread << "/" << entry << " twice";
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEntries));
}

// LogToIDE writes its text and a line feed to standard output, converting a String to UTF-8. An
// empty text gives just the line feed.
TEST(ErrorLogToIDE, WritesTheTextAndALineFeedToStandardOutput)
{
    ::testing::internal::CaptureStdout();
    Orvex::LogToIDE("plain text");
    Orvex::LogToIDE(String(L"Gr\u00fc\u00dfe"));
    Orvex::imp_LogToIDE("");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
        "plain text\nGr\xc3\xbc\xc3\x9f"
        "e\n\n");
}

} // namespace
