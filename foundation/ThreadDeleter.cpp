#include "foundation/ThreadDeleter.h"

#include "foundation/platform/ThreadImp.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <limits>
#include <mutex>
#include <utility>

namespace Orvex {

namespace {

    constexpr unsigned long kRunningListIncrement = 22;
    constexpr int kLowerPriorityRequests = 4;
    constexpr int kNoTimeLimit = -1;

    std::atomic<ThreadDeleter*> s_deleter { nullptr };

    std::mutex& CreationMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

} // namespace

ThreadDeleter::ThreadDeleter()
    : Thread("ThreadDeleter", nullptr, true)
{
    m_running.SetIncrement(kRunningListIncrement);
    for (int i = 0; i < kLowerPriorityRequests; ++i)
        PlatformPart().LowerPriority();
    m_idle.Set();
    ThreadDeleter* none = nullptr;
    [[maybe_unused]] const bool installed = s_deleter.compare_exchange_strong(none, this);
    assert(installed && "only one ThreadDeleter may exist");
}

ThreadDeleter::~ThreadDeleter()
{
    while (!WaitUntilIdle(kNoTimeLimit)) { }
    ThreadDeleter* self = this;
    s_deleter.compare_exchange_strong(self, nullptr);
}

ThreadDeleter* ThreadDeleter::Instance()
{
    if (ThreadDeleter* deleter = s_deleter.load(std::memory_order_acquire))
        return deleter;
    std::lock_guard lock(CreationMutex());
    if (ThreadDeleter* deleter = s_deleter.load(std::memory_order_acquire))
        return deleter;
    // Owned by the process-wide pointer from here on; it is never deleted.
    return new ThreadDeleter();
}

ThreadDeleter* ThreadDeleter::Current() { return s_deleter.load(std::memory_order_acquire); }

ErrorInfo* ThreadDeleter::StartSelfDeleting(Thread* thread)
{
    // The section is held across the start so that the new thread cannot hand itself
    // over before it is listed, and so that the deleter later reads the platform thread
    // object only after it has been stored.
    CritSectionLock lock(&m_section);
    ORVEX_TRY(thread->StartPlatformThread());
    if (!m_active) {
        // An earlier run may have decided to end and not yet been joined. After that
        // decision its thread takes no lock, so joining it under the section cannot
        // deadlock and is short.
        AwaitStoppedRunning();
        if (ErrorInfo* error = StartPlatformThread())
            delete error; // The thread is deleted when a later start brings the deleter up.
        else
            m_active = true;
    }
    m_running.Add(thread);
    m_idle.Reset();
    return nullptr;
}

void ThreadDeleter::ActivateSelfDeleter(Thread* thread)
{
    CritSectionLock lock(&m_section);
    const auto& running = std::as_const(m_running);
    for (unsigned long i = 0; i < running.Count(); ++i) {
        if (running[i] == thread) {
            m_running.Remove(i);
            m_finished.Add(thread);
            m_semaphore.Set();
            return;
        }
    }
}

ErrorInfo* ThreadDeleter::OnSignalled(bool& stop)
{
    SVArray<Event*, Event*> waitList;
    waitList.Add(&m_semaphore);
    if (WaitOnEvents(waitList, kNoTimeLimit) != 0)
        return nullptr;

    Thread* thread = nullptr;
    {
        CritSectionLock lock(&m_section);
        if (!m_finished.IsEmpty()) {
            thread = std::as_const(m_finished)[0];
            m_finished.Remove(0);
            m_semaphore.Reset();
        }
    }
    // Never under the section: joining waits for the thread, and its destructor may
    // start another self-deleting thread.
    if (thread) {
        if (thread->Running())
            thread->StopAndJoin();
        delete thread;
    }

    // Decided only after the deletion, so that the thread takes no lock once it has
    // decided to end (see StartSelfDeleting).
    CritSectionLock lock(&m_section);
    if (m_running.IsEmpty() && m_finished.IsEmpty()) {
        m_active = false;
        m_idle.Set();
        stop = true;
    }
    return nullptr;
}

bool ThreadDeleter::WaitUntilIdle(int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(static_cast<unsigned int>(timeoutMs));
    SVArray<Event*, Event*> waitList;
    waitList.Add(&m_idle);
    for (;;) {
        {
            CritSectionLock lock(&m_section);
            if (!m_active && m_running.IsEmpty() && m_finished.IsEmpty()) {
                AwaitStoppedRunning();
                return true;
            }
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        // m_idle is signalled exactly while the state checked above holds, so this does
        // not spin.
        WaitOnEvents(waitList, static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max())));
    }
}

unsigned long ThreadDeleter::RunningCount() const
{
    CritSectionLock lock(&m_section);
    return m_running.Count();
}

unsigned long ThreadDeleter::FinishedCount() const
{
    CritSectionLock lock(&m_section);
    return m_finished.Count();
}

} // namespace Orvex
