#pragma once

#include "foundation/CritSection.h"
#include "foundation/Event.h"
#include "foundation/Thread.h"
#include "foundation/VArray.h"

namespace Orvex {

// Joins and deletes the threads that asked to delete themselves (RegisterSelfDeletes),
// on a thread of its own that runs while any such thread is running or waiting to be
// deleted, and is started again when the next one starts.
//
// One per process, reachable through Instance(). The application object constructs it
// at start-up and deletes it at shutdown; code that starts a self-deleting thread when
// none exists (tests, tools) gets one made by Instance(), which then lives until the
// process ends. Any thread may call it.
class ThreadDeleter final : public Thread {
public:
    // Becomes the process's deleter; there must be none yet.
    ThreadDeleter();
    // Blocks until every self-deleting thread has ended and been deleted, then stops
    // being the process's deleter.
    ~ThreadDeleter() override;

    // The process's deleter, made on first use.
    static ThreadDeleter* Instance();
    // The process's deleter, or null when none has been made.
    static ThreadDeleter* Current();

    // Hands over a self-deleting thread whose body has ended; called by Thread::OnStop
    // on that thread. A thread that is not in the running list is ignored.
    void ActivateSelfDeleter(Thread* thread);

    // Blocks until no self-deleting thread is running or waiting to be deleted and the
    // deleter's own thread has ended, or until `timeoutMs` have passed (-1: no limit).
    // Returns whether it became idle. For shutdown and tests.
    bool WaitUntilIdle(int timeoutMs);

    unsigned long RunningCount() const;
    unsigned long FinishedCount() const;

protected:
    [[nodiscard]] ErrorInfo* OnSignalled(bool& stop) override;

private:
    friend class Thread;

    // Starts a self-deleting thread and lists it as running; called by its StartRunning.
    [[nodiscard]] ErrorInfo* StartSelfDeleting(Thread* thread);

    mutable CritSection m_section { "selfDeleteSection" };
    // Signalled while the finished list is not empty.
    CountingSemaphore m_semaphore;
    NonSortableVArray<Thread*> m_running;
    NonSortableVArray<Thread*> m_finished;
    // The deleter's thread has been started and has not yet decided to end.
    bool m_active = false;
    // Set while both lists are empty and the deleter's thread has decided to end.
    Event m_idle { true };
};

} // namespace Orvex
