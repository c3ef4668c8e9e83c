#pragma once

#include "foundation/ErrorInfo.h"

#include <memory>
#include <thread>

namespace Orvex {

// The platform part behind a Thread: one operating-system thread at a time. Used by its
// Thread only, which serialises the calls.
class ThreadImpInterface {
public:
    virtual ~ThreadImpInterface() = default;

    // A function run first on every new thread; set before StartRunning.
    virtual void SetStartFunc(void (*startFunc)()) = 0;
    // Starts a thread that runs the start function and then `threadFunc(owner)`.
    // Returns null, or "Couldn't create thread" and then holds no thread.
    [[nodiscard]] virtual ErrorInfo* StartRunning(void (*threadFunc)(void*), void* owner) = 0;
    // Joins the thread, if any, and drops it; blocks until its function has returned.
    virtual void WaitStop() = 0;
    // A thread has been started and not yet joined.
    virtual bool Running() const = 0;
    virtual void LowerPriority() = 0;
};

// A thread over std::thread. Thread names and priorities are kept but not applied to
// the operating system.
class ThreadImp final : public ThreadImpInterface {
public:
    explicit ThreadImp(const char* name);
    ~ThreadImp() override;

    void SetStartFunc(void (*startFunc)()) override { m_startFunc = startFunc; }
    [[nodiscard]] ErrorInfo* StartRunning(void (*threadFunc)(void*), void* owner) override;
    void WaitStop() override;
    bool Running() const override { return m_thread != nullptr; }
    // Lowers the requested priority to 0 or below; recorded only.
    void LowerPriority() override;

    const char* Name() const { return m_name; }
    int PriorityRequest() const { return m_priority; }

private:
    static void ThreadFunc(ThreadImp* imp);

    const char* m_name;
    void (*m_threadFunc)(void*) = nullptr;
    void* m_owner = nullptr;
    void (*m_startFunc)() = nullptr;
    int m_priority = 1;
    std::unique_ptr<std::thread> m_thread;
};

std::unique_ptr<ThreadImpInterface> MakeThreadImp(const char* name);

} // namespace Orvex
