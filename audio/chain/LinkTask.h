#pragma once

#include "audio/chain/WakeSignal.h"
#include "foundation/Event.h"
#include "foundation/String.h"
#include "foundation/ThreadPool.h"

#include <atomic>

namespace Orvex {

// The pool task behind an internal chain link, with the count of work items (buffers
// pushed or requests pulled) that the task has not yet taken up.
//
// Signal, from the one thread that feeds the link, starts the task when none runs and
// counts one item; the task body calls Serve, which hands it the items one at a time;
// Stop, from the owner's thread, ends the task, waits for it and forgets the items left.
// Signal and Stop must not run at the same time. The pool must outlive the LinkTask.
//
// The feeder is often a device callback: once the task runs (Start, or the first Signal),
// Signal takes no lock and allocates nothing.
class LinkTask {
public:
    // `semaphoreName` must outlive the LinkTask; it names the item count in diagnostics.
    LinkTask(ThreadPool& pool, const char* semaphoreName);
    // Stops a task that still runs, so that none outlives its link.
    ~LinkTask();

    LinkTask(const LinkTask&) = delete;
    LinkTask& operator=(const LinkTask&) = delete;

    // Starts `body(link, quit)` on the pool under `taskName` when no task runs, then counts
    // one item. A task that cannot be started is logged and tried again by the next call;
    // its items stay counted.
    void Signal(const wchar_t* taskName, ThreadPool::Task body, void* link);
    // Starts `body(link, quit)` on the pool when no task runs, without counting an item, so
    // that the feeder's first Signal finds the task running. From the owner's thread, while
    // nothing feeds the link. A failure is logged; the next Signal tries again.
    void Start(const wchar_t* taskName, ThreadPool::Task body, void* link);
    // The task body's loop: calls `work(link)` once per item, until Stop or the pool's
    // `quit` ends the task. A stop wins over items still pending.
    void Serve(Event* quit, void (*work)(void* link), void* link);
    // Ends the task, if one was started, and blocks until it has returned; the items left
    // are forgotten, and the next Signal starts a new task. Never call it from the task.
    void Stop();

    // A task has been started and not yet stopped.
    bool Running() const;
    // Items counted and not yet taken by the task.
    int PendingCount() const;

    const char* SemaphoreName() const { return m_semaphoreName; }

    // How often, at most, a task that waits for items looks at the pool's quit event.
    static constexpr unsigned int kQuitPollMs = 100;

private:
    void EnsureStarted(const wchar_t* taskName, ThreadPool::Task body, void* link);

    ThreadPool& m_pool;
    const char* m_semaphoreName;
    // Set by Signal when it starts a task, cleared by Stop once the task has returned (or
    // by Signal when the start failed). The task itself never clears it: the pool signals
    // m_taskDone only after the task has returned, and a new task started in between would
    // share that event.
    std::atomic<bool> m_running { false };
    // Items counted by Signal and not yet taken by the task.
    std::atomic<int> m_pending { 0 };
    // Set by Stop: the task returns at its next look, items pending or not. It exists
    // before the task starts, so a stop issued before the task first waits is still seen.
    std::atomic<bool> m_stopRequested { false };
    // Posted by Signal when the count leaves 0, and by Stop.
    WakeSignal m_wake;
    // Set by the pool when the task has returned. Set while no task runs, so that Stop never
    // waits for a task the pool dropped because it was closing.
    Event m_taskDone { true };
};

} // namespace Orvex
