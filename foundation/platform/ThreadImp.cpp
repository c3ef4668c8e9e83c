/*
 * Runs an owner's function on a std::thread. StartRunning records the function and owner, and the
 * new thread runs the optional start function, logging whatever it throws, before the owner's
 * function. WaitStop joins and drops the thread, and the destructor asserts that this has
 * happened.
 */
#include "foundation/platform/ThreadImp.h"

#include "foundation/ErrorLog.h"

#include <algorithm>
#include <cassert>
#include <exception>

namespace Orvex {

ThreadImp::ThreadImp(const char* name)
    : m_name(name)
{
}

ThreadImp::~ThreadImp()
{
    // Destroying a joinable std::thread ends the process; owners stop or await first.
    assert(!m_thread && "a Thread must be stopped or awaited before it is destroyed");
}

ErrorInfo* ThreadImp::StartRunning(void (*threadFunc)(void*), void* owner)
{
    // With a thread already held, nothing starts and null is returned.
    if (m_thread)
        return nullptr;
    m_threadFunc = threadFunc;
    m_owner = owner;
    try {
        m_thread = std::make_unique<std::thread>(&ThreadImp::ThreadFunc, this);
    } catch (const std::exception&) {
        // Leaves no thread behind, so Running reports false after the failure.
        m_thread.reset();
        return MakeError(L"Couldn't create thread");
    }
    return nullptr;
}

void ThreadImp::WaitStop()
{
    if (!m_thread)
        return;
    assert(m_thread->get_id() != std::this_thread::get_id() && "a thread cannot join itself");
    if (m_thread->joinable())
        m_thread->join();
    m_thread.reset();
}

// From the initial 1 this gives 0, then -1, -2 on later calls.
void ThreadImp::LowerPriority() { m_priority = std::min(m_priority - 1, 0); }

void ThreadImp::ThreadFunc(ThreadImp* imp)
{
    if (imp->m_startFunc) {
        // The thread's own function still runs, so its owner sees it end as usual.
        try {
            imp->m_startFunc();
        } catch (ErrorInfo* error) {
            LogAndResetError(error);
        } catch (...) {
            ErrorInfo* error
                = MakeError(L"Thread start function failed in", DecodeFromUTF8(imp->m_name ? imp->m_name : ""));
            LogAndResetError(error);
        }
    }
    imp->m_threadFunc(imp->m_owner);
}

std::unique_ptr<ThreadImpInterface> MakeThreadImp(const char* name) { return std::make_unique<ThreadImp>(name); }

} // namespace Orvex
