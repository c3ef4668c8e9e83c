/*
 * Runs the built server program as a child process for tests and collects what it prints.
 * ServerProcess keeps the arguments and owns one Run at a time. Each Run launches the child with
 * two pipes and starts a reader thread that polls both pipes and appends what it reads to two
 * strings under a mutex. It notifies a condition variable for every chunk and once more when both
 * pipes have ended; WaitForLine and WaitForExit sleep on that condition variable. Restart stops
 * the current run and destroys it, which kills and reaps a child that is still alive, and only
 * then launches a new one.
 */
#include "server/testing/ServerProcess.h"

#include <Poco/Pipe.h>
#include <Poco/Process.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace CuemoraServer::Testing {

namespace {

    using Clock = std::chrono::steady_clock;

    // How often a wait for the child's exit looks again; the kernel offers no descriptor
    // to wait on for a child that Poco launched.
    constexpr auto kExitPollInterval = std::chrono::milliseconds(5);

} // namespace

// One launch of the program: its pipes, its process and the thread reading both pipes.
class ServerProcess::Run {
public:
    // The pipes are declared before m_handle, so they are already constructed when launch connects
    // them to the child's standard output and error.
    explicit Run(const std::vector<std::string>& arguments)
        : m_handle(Poco::Process::launch(ProgramPath(), arguments, nullptr, &m_out, &m_err))
        , m_reader([this] { Read(); })
    {
    }

    ~Run()
    {
        // m_exit is set only after WaitForExit has reaped the child, so an unset m_exit means the
        // child may still be running. It is killed and waited for here so that it does not outlive
        // the test as a process or a zombie.
        if (!m_exit) {
            ::kill(m_handle.id(), SIGKILL);
            int status = 0;
            ::waitpid(m_handle.id(), &status, 0);
        }
        // The pipes end with the child, so the reader finishes.
        m_reader.join();
    }

    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Every wake rescans the output from its start and looks only at complete lines. The first
    // matching line is returned, even one an earlier call already matched, and a line still
    // missing its newline is not seen. For prefix "ready" and output "a\nready 1\nready 2\n", the
    // result is "ready 1".
    std::string WaitForLine(const std::string& prefix, std::chrono::milliseconds within)
    {
        std::unique_lock lock(m_mutex);
        std::string found;
        m_changed.wait_for(lock, within, [&] {
            for (std::size_t start = 0, end; (end = m_output.find('\n', start)) != std::string::npos; start = end + 1) {
                if (m_output.compare(start, prefix.size(), prefix) == 0) {
                    found = m_output.substr(start, end - start);
                    return true;
                }
            }
            // Ends the wait with found still empty once both pipes have closed and no line
            // matched.
            return m_outputsEnded;
        });
        return found;
    }

    // Asks the kernel with WNOHANG every kExitPollInterval. On a time-out or a waitpid error it
    // returns -1 with m_exit still unset, so a later call or the destructor still handles the
    // child. After the child is reaped, the rest of the same deadline is spent waiting for both
    // pipes to end, so that Output and Errors are complete.
    int WaitForExit(std::chrono::milliseconds within)
    {
        const auto deadline = Clock::now() + within;
        while (!m_exit) {
            int status = 0;
            const pid_t result = ::waitpid(m_handle.id(), &status, WNOHANG);
            if (result == m_handle.id()) {
                // A child ended by a signal records -1 instead of an exit code.
                m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (result < 0 || Clock::now() > deadline)
                return -1;
            std::this_thread::sleep_for(kExitPollInterval);
        }
        std::unique_lock lock(m_mutex);
        // The exit code is returned whether or not the pipes ended before the deadline.
        m_changed.wait_until(lock, deadline, [this] { return m_outputsEnded; });
        return *m_exit;
    }

    void Signal(int signal)
    {
        // Once the child has been reaped its process id may belong to another process, so no
        // signal is sent after m_exit is set.
        if (!m_exit)
            ::kill(m_handle.id(), signal);
    }

    bool Exited() const { return m_exit.has_value(); }
    int Id() const { return m_handle.id(); }

    std::string Output() const
    {
        std::lock_guard lock(m_mutex);
        return m_output;
    }

    std::string Errors() const
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }

private:
    // Runs on the reader thread until both pipes have ended.
    void Read()
    {
        pollfd watched[2] = { { m_out.readHandle(), POLLIN, 0 }, { m_err.readHandle(), POLLIN, 0 } };
        std::string* into[2] = { &m_output, &m_errors };
        int open = 2;
        // Ends when both pipes report end of file or an error, or when poll fails with anything
        // but EINTR. In every case m_outputsEnded is set below, so waiters stop expecting more
        // output.
        while (open > 0) {
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (watched[i].fd < 0 || watched[i].revents == 0)
                    continue;
                char block[4096];
                // Reads at most 4096 bytes per ready pipe per round; a pipe with more data is
                // simply reported ready again by the next poll.
                const ssize_t got = ::read(watched[i].fd, block, sizeof block);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0) {
                    // A negative descriptor is left out of the next poll.
                    watched[i].fd = -1;
                    --open;
                    continue;
                }
                std::lock_guard lock(m_mutex);
                into[i]->append(block, static_cast<std::size_t>(got));
                m_changed.notify_all();
            }
        }
        std::lock_guard lock(m_mutex);
        m_outputsEnded = true;
        m_changed.notify_all();
    }

    Poco::Pipe m_out;
    Poco::Pipe m_err;
    Poco::ProcessHandle m_handle;
    // Touched by the test's thread only.
    std::optional<int> m_exit;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_output;
    std::string m_errors;
    bool m_outputsEnded = false;

    // Last, so that it starts once everything it reads is made.
    std::thread m_reader;
};

ServerProcess::ServerProcess(std::vector<std::string> arguments)
    : m_arguments(std::move(arguments))
    , m_run(std::make_unique<Run>(m_arguments))
{
}

ServerProcess::~ServerProcess() = default;

std::string ServerProcess::ProgramPath() { return CUEMORA_SERVER_BINARY; }

std::string ServerProcess::WaitForLine(const std::string& prefix, std::chrono::milliseconds within)
{
    return m_run->WaitForLine(prefix, within);
}

unsigned short ServerProcess::WaitForListening(std::chrono::milliseconds within)
{
    const std::string line = WaitForLine(kListeningPrefix, within);
    const std::size_t colon = line.rfind(':');
    if (colon == std::string::npos || colon + 1 == line.size())
        return 0;
    const std::string digits = line.substr(colon + 1);
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 5)
        return 0;
    const unsigned long port = std::stoul(digits);
    return port <= 65535 ? static_cast<unsigned short>(port) : 0;
}

int ServerProcess::WaitForExit(std::chrono::milliseconds within) { return m_run->WaitForExit(within); }

void ServerProcess::Signal(int signal) { m_run->Signal(signal); }

int ServerProcess::Stop()
{
    Signal(SIGTERM);
    // Uses the default deadline; it returns -1 if the server outlives it, and the child is then
    // left to the Run's destructor.
    return WaitForExit();
}

void ServerProcess::Restart() { Restart(m_arguments); }

void ServerProcess::Restart(std::vector<std::string> arguments)
{
    if (!m_run->Exited())
        Stop();
    // The old run is gone before the new one starts: its destructor reaps a child that
    // did not stop in time.
    m_run.reset();
    m_arguments = std::move(arguments);
    // The new Run starts with empty outputs and an unset m_exit.
    m_run = std::make_unique<Run>(m_arguments);
}

std::string ServerProcess::Output() const { return m_run->Output(); }

std::string ServerProcess::Errors() const { return m_run->Errors(); }

int ServerProcess::ProcessId() const { return m_run->Id(); }

} // namespace CuemoraServer::Testing
