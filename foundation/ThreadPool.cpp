#include "foundation/ThreadPool.h"

#include "foundation/CritSection.h"
#include "foundation/ErrorLog.h"
#include "foundation/Event.h"
#include "foundation/Thread.h"
#include "foundation/VArray.h"
#include "foundation/platform/ThreadImp.h"

#include <cassert>
#include <cstdint>
#include <exception>
#include <utility>

namespace Orvex {

namespace {

    constexpr int kDestructionWaitMs = 10 * 1000;
    constexpr int kNoTimeLimit = -1;

} // namespace

struct ThreadPool::Shared {
    Shared(const char* poolName, unsigned long keepThreads, ThreadImpMaker maker)
        : name(poolName)
        , keep(keepThreads)
        , makeImp(maker ? maker : &MakeThreadImp)
    {
        noLiveThreads.Set();
    }

    // Takes a thread that has ended, or was never started, off the live count.
    void CountOut()
    {
        liveThreads.Reset();
        if (!EventSignalled(liveThreads))
            noLiveThreads.Set();
    }

    const char* const name;
    CritSection section { "ThreadPool::poolSection" };
    // Everything below changes under the section only.
    VArray<PoolThread*> threads;
    bool closing = false;
    int32_t busy = 0;
    const unsigned long keep;
    // Signalled while any pool thread is alive; noLiveThreads is its opposite.
    CountingSemaphore liveThreads;
    Event noLiveThreads { true };
    void (*startFunc)() = nullptr;
    const ThreadImpMaker makeImp;
};

// A self-deleting thread of a ThreadPool that runs one task at a time. Its task fields,
// busy and retiring flags change under the pool's section only; it is listed by its pool
// until it is retired, and deleted by the ThreadDeleter after it ends.
class PoolThread final : public Thread {
public:
    explicit PoolThread(std::shared_ptr<ThreadPool::Shared> pool)
        : Thread(pool->name, nullptr, true, pool->makeImp(pool->name))
        , m_pool(std::move(pool))
    {
        RegisterSelfDeletes();
        if (m_pool->startFunc)
            SetThreadStartFunc(m_pool->startFunc);
    }

    bool Free() const { return !m_busy && !m_retiring; }

    // Under the pool's section.
    void Assign(String name, ThreadPool::Task task, void* data, Event* done)
    {
        m_busy = true;
        ++m_pool->busy;
        m_taskName = name;
        m_task = task;
        m_data = data;
        m_done = done;
        // Cleared here rather than when the task starts, so a caller waiting on a reused
        // done event right after RunTask never sees the previous task's signal.
        if (m_done)
            m_done->Reset();
        m_work.Set();
    }

    // Under the pool's section; the caller takes it off the list.
    void Retire()
    {
        m_retiring = true;
        m_quit.Set();
    }

protected:
    [[nodiscard]] ErrorInfo* OnSignalled(bool& stop) override
    {
        SVArray<Event*, Event*> waitList;
        waitList.Add(&m_quit);
        waitList.Add(&m_work);
        const int signalled = WaitOnEvents(waitList, kNoTimeLimit);
        if (signalled == 0) {
            stop = true;
            return nullptr;
        }
        if (signalled != 1)
            return nullptr;

        String name;
        ThreadPool::Task task = nullptr;
        void* data = nullptr;
        Event* done = nullptr;
        {
            CritSectionLock lock(&m_pool->section);
            name = m_taskName;
            task = m_task;
            data = m_data;
            done = m_done;
        }
        RunGuarded(name, task, data);
        m_quit.Reset();

        CritSectionLock lock(&m_pool->section);
        if (done)
            done->Set();
        m_work.Reset();
        m_busy = false;
        --m_pool->busy;
        // Told to quit while busy: it is no longer listed and would never get work again.
        if (m_retiring)
            stop = true;
        return nullptr;
    }

    void OnStop(ErrorInfo* error) override
    {
        {
            ThreadPool::Shared& pool = *m_pool;
            CritSectionLock lock(&pool.section);
            // Normally a thread ends only once retired; one whose loop was ended by an
            // exception is still listed and must not stay there after it is deleted.
            if (!m_retiring) {
                m_retiring = true;
                for (unsigned long i = 0; i < pool.threads.Count(); ++i) {
                    if (std::as_const(pool.threads)[i] == this) {
                        pool.threads.Remove(i);
                        break;
                    }
                }
            }
            if (m_busy) {
                m_busy = false;
                --pool.busy;
                if (m_done)
                    m_done->Set();
            }
            pool.CountOut();
        }
        Thread::OnStop(error);
    }

private:
    // A task that throws is logged; the thread goes on serving the pool.
    void RunGuarded(const String& name, ThreadPool::Task task, void* data)
    {
        String failure;
        try {
            task(data, &m_quit);
            return;
        } catch (ErrorInfo* thrown) {
            failure = thrown ? thrown->Text() : String();
            delete thrown;
        } catch (const std::exception& exception) {
            failure = DecodeFromUTF8(exception.what());
        } catch (...) {
            failure = L"unknown exception";
        }
        ErrorInfo* error = MakeError(String(L"Pool task ") + name + L" failed:", failure);
        LogAndResetError(error);
    }

    std::shared_ptr<ThreadPool::Shared> m_pool;
    Event m_work { true };
    Event m_quit { true };
    Event* m_done = nullptr;
    bool m_busy = false;
    bool m_retiring = false;
    ThreadPool::Task m_task = nullptr;
    String m_taskName;
    void* m_data = nullptr;
};

ThreadPool::ThreadPool(const char* name, unsigned long keep)
    : ThreadPool(name, keep, nullptr)
{
}

ThreadPool::ThreadPool(const char* name, unsigned long keep, ThreadImpMaker makeImp)
    : m_shared(std::make_shared<Shared>(name, keep, makeImp))
{
}

ThreadPool::~ThreadPool() { Close(); }

void ThreadPool::Close()
{
    Shared& pool = *m_shared;
    {
        CritSectionLock lock(&pool.section);
        for (unsigned long i = pool.threads.Count(); i-- > 0;) {
            pool.threads[i]->Retire();
            pool.threads.Remove(i);
        }
        pool.closing = true;
    }
    // Also after AppCanExit, which unlists the threads but does not wait for them.
    SVArray<Event*, Event*> waitList;
    waitList.Add(&pool.noLiveThreads);
    WaitOnEvents(waitList, kDestructionWaitMs);
}

ErrorInfo* ThreadPool::RunTask(String name, Task task, void* data, Event* done)
{
    assert(task);
    Shared& pool = *m_shared;
    CritSectionLock lock(&pool.section);
    if (pool.closing)
        return nullptr;

    for (unsigned long i = 0; i < pool.threads.Count(); ++i) {
        PoolThread* thread = std::as_const(pool.threads)[i];
        if (!thread->Free())
            continue;
        thread->Assign(name, task, data, done);
        // Retire idle threads beyond `keep`, first listed first.
        while (pool.threads.Count() > pool.keep) {
            unsigned long idle = 0;
            while (idle < pool.threads.Count() && !std::as_const(pool.threads)[idle]->Free())
                ++idle;
            if (idle == pool.threads.Count())
                break;
            pool.threads[idle]->Retire();
            pool.threads.Remove(idle);
        }
        return nullptr;
    }

    auto thread = std::make_unique<PoolThread>(m_shared);
    pool.liveThreads.Set();
    pool.noLiveThreads.Reset();
    if (ErrorInfo* error = thread->StartRunning()) {
        thread.reset();
        pool.CountOut();
        return error;
    }
    // Started: from now on the thread belongs to the ThreadDeleter.
    PoolThread* started = thread.release();
    pool.threads.Add(started);
    started->Assign(name, task, data, done);
    return nullptr;
}

bool ThreadPool::AppCanExit()
{
    Shared& pool = *m_shared;
    CritSectionLock lock(&pool.section);
    while (!pool.threads.IsEmpty()) {
        pool.threads[0]->Retire();
        pool.threads.Remove(0);
    }
    pool.closing = true;
    return true;
}

void ThreadPool::SetThreadStartFunc(void (*startFunc)())
{
    CritSectionLock lock(&m_shared->section);
    m_shared->startFunc = startFunc;
}

const char* ThreadPool::Name() const { return m_shared->name; }

int ThreadPool::BusyCount() const
{
    CritSectionLock lock(&m_shared->section);
    return m_shared->busy;
}

unsigned long ThreadPool::ThreadCount() const
{
    CritSectionLock lock(&m_shared->section);
    return m_shared->threads.Count();
}

int ThreadPool::LiveThreadCount() const { return m_shared->liveThreads.Count(); }

} // namespace Orvex
