/*
 * Runs a command found on PATH with posix_spawnp and, when samples are wanted, sends its standard
 * output through a pipe to a reader thread. That thread appends the bytes as 16-bit samples to a
 * vector shared under m_lock, and signals m_grown after each chunk and once more when the output
 * ends. Wait and Stop reap the child first and then join the reader, which returns once read
 * reports end of output or an error.
 */
#include "audio/testing/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Orvex::Testing {

ChildProcess::ChildProcess(std::vector<std::string> arguments, bool readSamples)
{
    int pipeEnds[2] = { -1, -1 };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // If the pipe cannot be made, the child still runs, with the parent's standard output, and no
    // reader is started.
    if (readSamples && pipe(pipeEnds) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        // The child's only copy of the pipe is then its standard output.
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // On failure m_pid is -1, so Started is false.
    if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end; otherwise the reader's read would never see end of output.
    if (pipeEnds[1] >= 0)
        close(pipeEnds[1]);
    if (pipeEnds[0] >= 0)
        m_reader = std::thread([this, fd = pipeEnds[0]] { ReadSamples(fd); });
}

int ChildProcess::Wait()
{
    int status = 0;
    // A child already reaped, or never started, gives -1 without joining.
    if (m_pid <= 0 || waitpid(m_pid, &status, 0) != m_pid)
        return -1;
    m_pid = -1;
    if (m_reader.joinable())
        m_reader.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Stop()
{
    if (m_pid > 0) {
        // Blocks until the terminated child has been reaped, so the pipe's write end is closed
        // before the join.
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    if (m_reader.joinable())
        m_reader.join();
}

std::size_t ChildProcess::SampleCount()
{
    std::lock_guard lock(m_lock);
    return m_samples.size();
}

bool ChildProcess::WaitForSamples(std::size_t count, int timeoutMs)
{
    std::unique_lock lock(m_lock);
    // Also true once the output has ended, even with fewer than `count` samples.
    return m_grown.wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [&] { return m_samples.size() >= count || m_ended; });
}

std::vector<short> ChildProcess::Samples()
{
    std::lock_guard lock(m_lock);
    return m_samples;
}

void ChildProcess::ReadSamples(int fd)
{
    short chunk[4096];
    for (;;) {
        const ssize_t bytes = read(fd, chunk, sizeof chunk);
        if (bytes <= 0)
            break;
        std::lock_guard lock(m_lock);
        // Whole samples only: 8192 bytes read append 4096 samples.
        m_samples.insert(m_samples.end(), chunk, chunk + bytes / static_cast<ssize_t>(sizeof(short)));
        m_grown.notify_all();
    }
    close(fd);
    std::lock_guard lock(m_lock);
    m_ended = true;
    m_grown.notify_all();
}

std::unique_ptr<ChildProcess> RecordSinkMonitor(int rate)
{
    return std::make_unique<ChildProcess>(
        std::vector<std::string> { "parec", "--device=vsink.monitor", "--raw", "--format=s16le", "--channels=1",
            "--rate=" + std::to_string(rate), "--latency-msec=20" },
        true);
}

} // namespace Orvex::Testing
