#include "audio/chain/LinkTask.h"

#include "foundation/ErrorLog.h"

namespace Orvex {

namespace {

    constexpr int kNoTimeLimit = -1;

} // namespace

// Memory ordering. The feeder and the task share the item count, the stop flag and the
// wake signal; the items' data travel through the links' rings, which order themselves.
// - Signal adds to m_pending with release and the task takes from it with acquire (a
//   load, then a fetch_sub), so whatever the feeder did before counting an item happens
//   before the task's work on it.
// - Only a change of the count from 0 posts m_wake. The task reads the count after every
//   wake and before it waits again, so an item counted while it works is seen without a
//   post, and one counted while it waits comes with a post. A post left over from an item
//   already taken wakes the task once for nothing.
// - Stop stores m_stopRequested with release and posts; the task loads it with acquire
//   before each item, so a stop wins over items still pending. Stop then waits for the
//   pool's done event, which orders the task's last accesses before Stop's resets.
// - m_running is as described at its declaration.

LinkTask::LinkTask(ThreadPool& pool, const char* semaphoreName)
    : m_pool(pool)
    , m_semaphoreName(semaphoreName)
{
    m_taskDone.Set();
}

LinkTask::~LinkTask() { Stop(); }

void LinkTask::EnsureStarted(const wchar_t* taskName, ThreadPool::Task body, void* link)
{
    // Acquire: pairs with the release in Stop, so a restart comes after the whole stop.
    if (!m_running.exchange(true, std::memory_order_acquire)) {
        if (ErrorInfo* error = m_pool.RunTask(taskName, body, link, &m_taskDone)) {
            // Relaxed: only this thread starts tasks, and nothing else was published.
            m_running.store(false, std::memory_order_relaxed);
            ErrorInfo* logged = SafeConcat(MakeError(String(taskName), L"task could not be started:"), error);
            LogAndResetError(logged);
        }
    }
}

void LinkTask::Start(const wchar_t* taskName, ThreadPool::Task body, void* link)
{
    EnsureStarted(taskName, body, link);
}

void LinkTask::Signal(const wchar_t* taskName, ThreadPool::Task body, void* link)
{
    // Relaxed: the feeder alone starts tasks; a running task makes this one atomic load.
    if (!m_running.load(std::memory_order_relaxed))
        EnsureStarted(taskName, body, link);
    // Release: see the top of this file.
    if (m_pending.fetch_add(1, std::memory_order_release) == 0)
        m_wake.Post();
}

void LinkTask::Serve(Event* quit, void (*work)(void* link), void* link)
{
    for (;;) {
        // Acquire: pairs with the release in Stop.
        if (m_stopRequested.load(std::memory_order_acquire) || (quit && EventSignalled(*quit)))
            return;
        // Acquire: pairs with the release in Signal. Only this thread takes items, so a
        // count above 0 stays above 0 until the fetch_sub.
        if (m_pending.load(std::memory_order_acquire) > 0) {
            m_pending.fetch_sub(1, std::memory_order_acquire);
            work(link);
            continue;
        }
        // The pool's quit event cannot post the wake signal: it is looked at again after
        // at most kQuitPollMs.
        (void)m_wake.Wait(kQuitPollMs);
    }
}

void LinkTask::Stop()
{
    // Acquire: pairs with the exchange in Signal; Stop runs on the owner's thread.
    if (!m_running.load(std::memory_order_acquire))
        return;
    // Release: see the top of this file.
    m_stopRequested.store(true, std::memory_order_release);
    m_wake.Post();
    SVArray<Event*, Event*> waitList;
    waitList.Add(&m_taskDone);
    while (WaitOnEvents(waitList, kNoTimeLimit) != 0) { }
    // The task has returned (or was never run): nothing else touches the count now.
    m_pending.store(0, std::memory_order_relaxed);
    m_stopRequested.store(false, std::memory_order_relaxed);
    // Release: the reset count and stop flag happen before the next Signal starts a task.
    m_running.store(false, std::memory_order_release);
}

bool LinkTask::Running() const { return m_running.load(std::memory_order_acquire); }

int LinkTask::PendingCount() const { return m_pending.load(std::memory_order_relaxed); }

} // namespace Orvex
