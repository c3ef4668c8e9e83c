#include "frame/platform/ProcessControlImp.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace Orvex {

namespace {

    std::atomic<int> s_quitWriteFd { -1 };
    static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the pipe without a lock");

    constexpr int kQuitSignals[] = { SIGTERM, SIGINT };

    void OnQuitSignal(int)
    {
        const int savedErrno = errno;
        const int fd = s_quitWriteFd.load(std::memory_order_relaxed);
        if (fd >= 0) {
            const char byte = 'q';
            // A full pipe already holds a wake-up, so a failed write loses nothing.
            [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
        }
        errno = savedErrno;
    }

    void SetQuitSignalsAction(void (*handler)(int))
    {
        struct sigaction action { };
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : kQuitSignals)
            sigaction(signal, &action, nullptr);
    }

} // namespace

bool imp_TieToParentProcess(int commandFd)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return true;
    // The parent may have died between our fork and the line above, which the death
    // signal does not cover: then we have been handed to another process, or the
    // parent's end of the command pipe is closed.
    if (getppid() == 1)
        return false;
    pollfd command { commandFd, POLLIN, 0 };
    if (poll(&command, 1, 0) == 1 && (command.revents & POLLHUP) != 0)
        return false;
    return true;
}

void imp_KeepWebViewLibrariesLoaded()
{
    // The names JUCE opens, so that its handles and these are one and the same library.
    // RTLD_NODELETE keeps a library mapped past its last dlclose; the handles are never
    // closed.
    for (const char* name : { "libgtk-3.so", "libwebkit2gtk-4.0.so" })
        dlopen(name, RTLD_LAZY | RTLD_NODELETE);
}

int imp_OpenQuitSignalPipe()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    s_quitWriteFd.store(fds[1]);
    SetQuitSignalsAction(&OnQuitSignal);
    return fds[0];
}

void imp_DrainQuitSignalPipe(int readFd)
{
    char buffer[64];
    while (read(readFd, buffer, sizeof buffer) > 0) { }
}

void imp_CloseQuitSignalPipe(int readFd)
{
    SetQuitSignalsAction(SIG_DFL);
    const int writeFd = s_quitWriteFd.exchange(-1);
    if (writeFd >= 0)
        close(writeFd);
    if (readFd >= 0)
        close(readFd);
}

} // namespace Orvex
