#pragma once

#include "foundation/ErrorInfo.h"

#include <memory>

namespace Orvex {

class Event;
class ThreadDeleter;
class ThreadImpInterface;

// A worker thread whose body calls OnSignalled until a call sets `stop` or returns an
// error, and then calls OnStop. Subclasses give OnSignalled; it usually waits with
// WaitOnEvents on a list that begins with the stop event.
//
// Ownership: the creator owns the Thread and the stop event too unless it is marked
// external. Destroying a Thread neither stops nor joins it: the owner calls
// BlockingStopRunning or AwaitStoppedRunning first. A thread that calls
// RegisterSelfDeletes before StartRunning belongs to the ThreadDeleter from then on,
// which joins and deletes it after its body ends; its creator must not touch it after
// StartRunning. StartRunning, the stop and await calls and the setters are for the
// owner's thread; OnSignalled and OnStop run on the new thread.
class Thread {
public:
    // `name` must outlive the thread ("LocalThread", "SpeechThread", ...).
    Thread(const char* name, Event* stopEvent, bool eventIsExternal);
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Resets the stop event and starts the thread; does nothing when already running.
    [[nodiscard]] virtual ErrorInfo* StartRunning();

    // Started and not yet joined (true after the body has ended until it is joined).
    bool Running() const;
    // Sets the stop event, blocks until the body has ended and joins it, then sets the
    // stopped notification. Does nothing when not running.
    void BlockingStopRunning();
    // Blocks until the body has ended and joins it, without setting anything.
    void AwaitStoppedRunning();

    // Makes the thread delete itself after its body ends; call before StartRunning.
    void RegisterSelfDeletes();
    // A function run on the new thread before the body; call before StartRunning.
    void SetThreadStartFunc(void (*startFunc)());
    // An event to set once the thread has been stopped and joined (not owned).
    void SetStoppedNotification(Event* stopped);

    const char* Name() const { return m_name; }
    Event* StopEvent() const { return m_stopEvent; }
    bool SelfDeletes() const { return m_selfDeletes; }

    // The body run on the new thread; `thread` is the Thread. Exceptions that escape
    // OnSignalled or OnStop are logged and end the thread.
    static void ThreadFunc(void* thread);

protected:
    // A thread over a given platform part (tests pass a fake).
    Thread(const char* name, Event* stopEvent, bool eventIsExternal, std::unique_ptr<ThreadImpInterface> imp);

    // Runs on the thread after its loop: deletes the error and, for a self-deleting
    // thread, hands the thread to the ThreadDeleter. Overrides call it last, and must not
    // touch the object after it.
    virtual void OnStop(ErrorInfo* error);
    // One pass of the thread's work; set `stop` or return an error to end the loop.
    [[nodiscard]] virtual ErrorInfo* OnSignalled(bool& stop) = 0;

    ThreadImpInterface& PlatformPart() { return *m_imp; }

private:
    friend class ThreadDeleter;

    [[nodiscard]] ErrorInfo* StartPlatformThread();
    // Stops and joins like BlockingStopRunning; for the deleter, which owns the thread.
    void StopAndJoin();

    const char* m_name;
    Event* m_stopEvent;
    bool m_eventIsExternal;
    bool m_selfDeletes = false;
    Event* m_stoppedNotification = nullptr;
    std::unique_ptr<ThreadImpInterface> m_imp;
};

// Sleeps the calling thread; 0 returns at once. Never use it to wait for another thread.
void MS_Sleep(unsigned int ms);
void Platform_Sleep(unsigned int ms);

} // namespace Orvex
