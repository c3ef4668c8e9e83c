// The JUCE web view's reader thread ("Webview", in the JUCE binding's process) waits
// for its helper's replies with poll() and a time-out of 0 in a loop, which keeps one
// core busy for as long as the web view exists. Every program that links the JUCE
// binding has its poll() calls routed through here (the linker's --wrap option, set by
// the binding's build), and on that thread alone a zero time-out becomes an unbounded
// wait: the thread only ever waits for its two pipes, and its owner wakes it through
// one of them to stop it.

#include <poll.h>
#include <pthread.h>
#include <string_view>

extern "C" int __real_poll(pollfd* fds, nfds_t count, int timeoutMs);
extern "C" int __wrap_poll(pollfd* fds, nfds_t count, int timeoutMs);

namespace {

constexpr std::string_view kReaderThreadName = "Webview";

bool OnWebViewReaderThread()
{
    thread_local const bool s_reader = [] {
        char name[16] = {};
        return pthread_getname_np(pthread_self(), name, sizeof name) == 0 && name == kReaderThreadName;
    }();
    return s_reader;
}

} // namespace

extern "C" int __wrap_poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    if (timeoutMs == 0 && OnWebViewReaderThread())
        timeoutMs = -1;
    return __real_poll(fds, count, timeoutMs);
}
