/*
 * Runs a Thread's body on the platform thread that its ThreadImpInterface starts. ThreadFunc calls
 * OnSignalled until it sets stop or returns an error, then hands that error to OnStop; each step
 * is guarded so an escaping exception is logged. StartRunning starts the platform thread itself,
 * or for a self-deleting thread lets the ThreadDeleter start and list it. The stop calls set the
 * stop event, wait through the platform part, then set the stopped notification.
 */
#include "foundation/Thread.h"

#include "foundation/ErrorLog.h"
#include "foundation/Event.h"
#include "foundation/ThreadDeleter.h"
#include "foundation/platform/ThreadImp.h"

#include <chrono>
#include <exception>
#include <thread>

namespace Orvex {

namespace {

    // A null name is logged as empty text.
    String NameOf(const Thread& thread) { return DecodeFromUTF8(thread.Name() ? thread.Name() : ""); }

    void LogEscaped(const Thread& thread, const wchar_t* what, String detail)
    {
        ErrorInfo* error = MakeError(String(L"Thread ") + NameOf(thread) + what, detail);
        LogAndResetError(error);
    }

    // Runs one step of the body and turns an exception into a logged error, so a thread
    // ends instead of taking the process down.
    template <typename Step>
    bool RunGuarded(const Thread& thread, Step step)
    {
        try {
            step();
            return true;
        } catch (ErrorInfo* thrown) {
            // The catch owns the thrown error and deletes it once its text is logged.
            LogEscaped(thread, L" ended by a thrown error:", thrown ? thrown->Text() : String());
            delete thrown;
        } catch (const std::exception& exception) {
            LogEscaped(thread, L" ended by an exception:", DecodeFromUTF8(exception.what()));
        } catch (...) {
            LogEscaped(thread, L" ended by an unknown exception", String());
        }
        return false;
    }

} // namespace

Thread::Thread(const char* name, Event* stopEvent, bool eventIsExternal)
    : Thread(name, stopEvent, eventIsExternal, MakeThreadImp(name))
{
}

Thread::Thread(const char* name, Event* stopEvent, bool eventIsExternal, std::unique_ptr<ThreadImpInterface> imp)
    : m_name(name)
    , m_stopEvent(stopEvent)
    , m_eventIsExternal(eventIsExternal)
    , m_imp(std::move(imp))
{
}

Thread::~Thread()
{
    // An external stop event is left to its owner; a null one deletes nothing.
    if (!m_eventIsExternal)
        delete m_stopEvent;
}

ErrorInfo* Thread::StartRunning()
{
    if (Running())
        return nullptr;
    // Cleared before starting, so a Set left from an earlier stop does not end the new run at
    // once.
    if (m_stopEvent)
        m_stopEvent->Reset();
    // The deleter starts a self-deleting thread and lists it under its section before the body can
    // hand it back.
    if (m_selfDeletes)
        return ThreadDeleter::Instance()->StartSelfDeleting(this);
    return StartPlatformThread();
}

ErrorInfo* Thread::StartPlatformThread() { return m_imp->StartRunning(&Thread::ThreadFunc, this); }

bool Thread::Running() const { return m_imp->Running(); }

void Thread::BlockingStopRunning()
{
    if (Running())
        StopAndJoin();
}

void Thread::StopAndJoin()
{
    if (m_stopEvent)
        m_stopEvent->Set();
    // The event is set before waiting, since a body blocked on the stop event would otherwise
    // never end and the wait would not return.
    m_imp->WaitStop();
    if (m_stoppedNotification)
        m_stoppedNotification->Set();
}

void Thread::AwaitStoppedRunning()
{
    if (Running())
        m_imp->WaitStop();
}

void Thread::RegisterSelfDeletes() { m_selfDeletes = true; }

void Thread::SetThreadStartFunc(void (*startFunc)()) { m_imp->SetStartFunc(startFunc); }

void Thread::SetStoppedNotification(Event* stopped) { m_stoppedNotification = stopped; }

void Thread::OnStop(ErrorInfo* error)
{
    delete error;
    if (m_selfDeletes)
        ThreadDeleter::Instance()->ActivateSelfDeleter(this);
}

void Thread::ThreadFunc(void* threadPointer)
{
    Thread* thread = static_cast<Thread*>(threadPointer);
    ErrorInfo* error = nullptr;
    RunGuarded(*thread, [&] {
        bool stop = false;
        // An error from OnSignalled ends the loop and passes to OnStop, which deletes it.
        while (!stop && !error)
            error = thread->OnSignalled(stop);
    });
    // OnStop runs after an escaped exception too: it is what hands a self-deleting
    // thread to the deleter and lets a pool count the thread out.
    RunGuarded(*thread, [&] { thread->OnStop(error); });
}

void MS_Sleep(unsigned int ms) { Platform_Sleep(ms); }

void Platform_Sleep(unsigned int ms)
{
    if (ms == 0)
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace Orvex
