#include "audio/chain/LinkTask.h"

#include "foundation/ErrorLog.h"

namespace Orvex {

namespace {

    constexpr int kNoTimeLimit = -1;

} // namespace

LinkTask::LinkTask(ThreadPool& pool, const char* semaphoreName)
    : m_pool(pool)
    , m_semaphore(semaphoreName, 0)
{
    m_taskDone.Set();
}

LinkTask::~LinkTask() { Stop(); }

void LinkTask::Signal(const wchar_t* taskName, ThreadPool::Task body, void* link)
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
    m_semaphore.Set();
}

void LinkTask::Serve(Event* quit, void (*work)(void* link), void* link)
{
    SVArray<Event*, Event*> waitList;
    waitList.Add(&m_stop);
    waitList.Add(quit);
    waitList.Add(&m_semaphore);
    for (;;) {
        const int signalled = WaitOnEvents(waitList, kNoTimeLimit);
        if (signalled == 0 || signalled == 1)
            return;
        if (signalled == 2) {
            m_semaphore.Reset();
            work(link);
        }
    }
}

void LinkTask::Stop()
{
    // Acquire: pairs with the exchange in Signal; Stop runs on the owner's thread.
    if (!m_running.load(std::memory_order_acquire))
        return;
    m_stop.Set();
    SVArray<Event*, Event*> waitList;
    waitList.Add(&m_taskDone);
    while (WaitOnEvents(waitList, kNoTimeLimit) != 0) { }
    m_semaphore.ForceReset();
    m_stop.Reset();
    // Release: the reset stop event and count happen before the next Signal starts a task.
    m_running.store(false, std::memory_order_release);
}

bool LinkTask::Running() const { return m_running.load(std::memory_order_acquire); }

int LinkTask::PendingCount() const { return m_semaphore.Count(); }

} // namespace Orvex
