/*
 * Checks that a rewrite through FormatableTextFile is all-or-nothing on disc. Each round starts
 * the separate crash-writer program with posix_spawn and reads its standard output through a pipe
 * until it reports one finished rewrite. After a random delay of up to 40 ms the writer is killed
 * with SIGKILL, and the file must then equal one of the two versions exactly. A final
 * DiscDirectory listing shows that the settings file stands alone, with no temporary beside it.
 */
#include "storage/DiscDirectory.h"
#include "storage/FormatableTextFile.h"
#include "storage/testing/TestFolder.h"
#include "storage/tests/CrashWriterText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX programs declare environ themselves; it passes this process's environment to the child.
extern char** environ;

namespace Orvex::Testing {
namespace {

    // A running storage_crash_writer whose standard output comes through a pipe.
    class CrashWriter {
    public:
        explicit CrashWriter(const std::string& path)
        {
            int fds[2];
            // If the pipe cannot be made, m_pid stays -1 and Started reports false.
            if (::pipe(fds) != 0)
                return;
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            // In the child the write end becomes stdout and both original descriptors are closed,
            // so stdout is the child's only hold on the pipe.
            posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, fds[0]);
            posix_spawn_file_actions_addclose(&actions, fds[1]);
            // posix_spawn takes a non-const argv, hence the modifiable local copies.
            std::string program = STORAGE_CRASH_WRITER;
            std::string argument = path;
            char* argv[] = { program.data(), argument.data(), nullptr };
            if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
                m_pid = -1;
            posix_spawn_file_actions_destroy(&actions);
            ::close(fds[1]);
            // With the parent's write end closed, a read on this end reports end of file once the
            // writer exits instead of blocking.
            m_output = fds[0];
        }
        ~CrashWriter()
        {
            Kill();
            if (m_output >= 0)
                ::close(m_output);
        }

        bool Started() const { return m_pid > 0; }

        // Waits, at most `timeoutMs`, for the writer to report one complete rewrite.
        bool WaitForRewrite(int timeoutMs)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                // The time left is recomputed on each pass, so repeated empty or interrupted polls
                // never stretch the total wait.
                if (left.count() <= 0)
                    return false;
                pollfd ready { m_output, POLLIN, 0 };
                if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                    continue;
                char byte = 0;
                // End of file or a read error means the writer is gone, so no rewrite report can
                // follow.
                if (::read(m_output, &byte, 1) != 1)
                    return false;
                // Bytes are read one at a time up to the newline that ends wrote once.
                if (byte == '\n')
                    return true;
            }
        }

        // Kills with SIGKILL and reaps; true when the writer was still running.
        bool Kill()
        {
            // After a failed spawn or an earlier Kill there is nothing to do, so the destructor's
            // call after an explicit Kill does nothing.
            if (m_pid <= 0)
                return false;
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
            // True only if SIGKILL ended the process; a writer that had already exited on its own
            // counts as not running.
            return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        }

    private:
        pid_t m_pid = -1;
        int m_output = -1;
    };

} // namespace

// A rewrite through FormatableTextFile killed at any moment leaves the old or the new
// version whole, never a mix or a cut-off file, and no temporary shows in a listing.
TEST(CrashSafetyTest, KilledRewriteLeavesOneWholeVersion)
{
    TestFolder folder;
    const std::string first = CrashTestVersion(0);
    const std::string second = CrashTestVersion(1);
    folder.Put("settings.cfg", first);
    const std::string path = folder.Native("settings.cfg");

    // Seeded from random_device, so each run tries different kill moments.
    std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<int> delayUs(0, 40000);
    constexpr int kRounds = 12;
    int killedRunning = 0;
    int seenSecond = 0;
    for (int round = 0; round < kRounds; ++round) {
        CrashWriter writer(path);
        ASSERT_TRUE(writer.Started());
        // After one reported rewrite the file already holds the second version, so the kill falls
        // during a later rewrite or between two.
        ASSERT_TRUE(writer.WaitForRewrite(20000)) << "round " << round;
        // The random moment of the kill is the point of the test, not a wait for anything.
        const auto killAt = std::chrono::steady_clock::now() + std::chrono::microseconds(delayUs(random));
        while (std::chrono::steady_clock::now() < killAt) { }
        if (writer.Kill())
            ++killedRunning;
        const std::string content = folder.Get("settings.cfg");
        ASSERT_TRUE(content == first || content == second)
            << "round " << round << ": " << content.size() << " bytes, neither version";
        seenSecond += content == second;
    }
    // Every round must have killed a writer still running, since it only exits on its own after an
    // error.
    EXPECT_EQ(killedRunning, kRounds);
    EXPECT_GT(seenSecond, 0);

    DiscDirectory directory(folder(), Directory::kFiles, L"*");
    String name;
    DirectoryFileTime time;
    FileSize size = 0;
    ErrorInfo* error = nullptr;
    // Exactly one file may be listed; a temporary left by a killed rewrite would show up here.
    ASSERT_TRUE(directory.FirstFile(name, time, size, error));
    EXPECT_EQ(ToUTF8(name), "settings.cfg");
    EXPECT_FALSE(directory.NextFile(name, time, size, error));
    EXPECT_EQ(error, nullptr);
}

} // namespace Orvex::Testing
