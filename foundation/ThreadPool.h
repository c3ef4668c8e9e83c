#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"

#include <memory>

namespace Orvex {

class Event;
class PoolThread;
class ThreadImpInterface;

// Runs short named tasks for the user interface on self-deleting pool threads: a task
// goes to the first idle thread, or to a new one when all are busy; idle threads above
// `keep` are retired as tasks arrive. The application owns one pool ("App Thread Pool",
// keep 10); any thread may call it.
//
// A task gets its data and the thread's quit event, which is set when the pool closes
// or is destroyed while the task runs (a long task may watch it to give up early). The
// done event, owned by the caller, is cleared when the task is handed out and set once
// it has finished. A thread told to quit while busy ends after its task.
class ThreadPool {
public:
    using Task = void (*)(void* data, Event* quit);
    // Makes the platform part of each new pool thread (tests pass fakes).
    using ThreadImpMaker = std::unique_ptr<ThreadImpInterface> (*)(const char* name);

    // `name` is given to every pool thread and must outlive them.
    ThreadPool(const char* name, unsigned long keep);
    ThreadPool(const char* name, unsigned long keep, ThreadImpMaker makeImp);
    // Tells every thread to quit and blocks until all pool threads have ended, for at
    // most about 10 seconds (a task that runs on is left to finish on its own).
    ~ThreadPool();
    // The same, earlier: for an owner whose tasks use what it destroys before the pool.
    // The pool takes no task after it.
    void Close();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Runs `task(data, quit)` on a pool thread; `done` may be null. Returns null (also
    // when the pool is closing and the task is dropped) or the error of a thread that
    // could not be created.
    [[nodiscard]] ErrorInfo* RunTask(String name, Task task, void* data, Event* done);
    // Stops taking tasks and tells every thread to quit; returns true.
    bool AppCanExit();
    // A function each new pool thread runs first.
    void SetThreadStartFunc(void (*startFunc)());

    const char* Name() const;
    // Tasks running now (the application's "is anything busy?").
    int BusyCount() const;
    // Threads the pool can hand tasks to (busy or idle, not retiring).
    unsigned long ThreadCount() const;
    // Pool threads that have not yet ended, retiring ones included.
    int LiveThreadCount() const;

private:
    friend class PoolThread;
    struct Shared;

    // Shared with the pool threads, so that a thread ending after the pool is gone never
    // touches freed memory.
    std::shared_ptr<Shared> m_shared;
};

} // namespace Orvex
