/*
 * Tests the Thread base class through ScriptedThread, a subclass whose loop body is a function
 * supplied by the test and which records each pass and what OnStop received. The tests cover
 * starting, stopping and restarting through the stop event, and the start function. They cover
 * each way a pass can end the loop (stop flag, returned error, thrown exceptions) and the result
 * OnStop sees. They also check threads that cannot be created and the sleep functions. The rest
 * exercises the ThreadDeleter that joins and deletes self-deleting threads, including a stress run
 * and a fresh-process test of a deleter owned on the stack. The fixture checks that the deleter is
 * idle after each test.
 */
#include "foundation/Thread.h"

#include "foundation/Event.h"
#include "foundation/ThreadDeleter.h"
#include "foundation/platform/ThreadImp.h"

#include "foundation/testing/EventWaits.h"
#include "foundation/testing/FailingThreadImp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

// A thread whose passes are given by the test. What it records is written on the thread
// and read by the test after the thread has been joined or has set an event.
class ScriptedThread : public Thread {
public:
    using Pass = std::function<ErrorInfo*(ScriptedThread& self, bool& stop)>;

    // stopEvent may be null. Passing false for eventIsExternal gives the event to the thread, as
    // the first test does. A null imp selects the platform thread; tests pass a FailingThreadImp
    // to make the start fail.
    ScriptedThread(Event* stopEvent, bool eventIsExternal, Pass pass, Event* deleted = nullptr,
        std::unique_ptr<ThreadImpInterface> imp = nullptr)
        : Thread("ScriptedThread", stopEvent, eventIsExternal, imp ? std::move(imp) : MakeThreadImp("ScriptedThread"))
        , m_pass(std::move(pass))
        , m_deleted(deleted)
    {
    }
    // Sets deleted so a test can see exactly when the object is destroyed, including when the
    // deleter destroys it on its own thread.
    ~ScriptedThread() override
    {
        if (m_deleted)
            m_deleted->Set();
    }

    // Incremented before the script runs, so the script sees 1 on its first pass.
    int passes = 0;
    bool stopCalled = false;
    std::wstring stopError;

protected:
    ErrorInfo* OnSignalled(bool& stop) override
    {
        ++passes;
        return m_pass(*this, stop);
    }
    void OnStop(ErrorInfo* error) override
    {
        stopCalled = true;
        // Keeps a copy of the text so the test can read it after the thread has ended. No error is
        // recorded as an empty string.
        stopError = error ? error->Text().c_str() : L"";
        Thread::OnStop(error);
    }

private:
    Pass m_pass;
    Event* m_deleted;
};

// A pass that ends the loop on its first call, with no error.
ScriptedThread::Pass StopAtOnce()
{
    return [](ScriptedThread&, bool& stop) -> ErrorInfo* {
        stop = true;
        return nullptr;
    };
}

// Leaves every test with no self-deleting thread left, so none runs on at exit.
class ThreadTest : public testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(ThreadDeleter::Instance()->WaitUntilIdle(kFailureTimeoutMs)); }
};

} // namespace

TEST_F(ThreadTest, StopsOnItsStopEventAndCanBeStartedAgain)
{
    Event tick(false);
    Event ticked(false);
    Event stopped(true);
    int ticks = 0;
    // The stop event belongs to the thread and is deleted with it.
    auto* stopEvent = new Event(true);
    // Each pass waits on the stop event and on tick. Index 0 stops cleanly and 1 counts a tick.
    // Any other result ends the thread with an error, which the stopError check would reveal.
    ScriptedThread thread(stopEvent, false, [&](ScriptedThread& self, bool& stop) -> ErrorInfo* {
        switch (WaitForAny({ self.StopEvent(), &tick })) {
        case 0:
            stop = true;
            return nullptr;
        case 1:
            ++ticks;
            ticked.Set();
            return nullptr;
        default:
            return MakeError(L"no tick came");
        }
    });
    // stopped is set when the thread stops under its owner's control, as BlockingStopRunning does
    // here.
    thread.SetStoppedNotification(&stopped);
    EXPECT_FALSE(thread.Running());

    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // Reset so each run's check sees only that run's notification.
        stopped.Reset();
        ASSERT_EQ(thread.StartRunning(), nullptr);
        EXPECT_TRUE(thread.Running());
        // A stop event left set by the first run would end the second one at once.
        tick.Set();
        EXPECT_TRUE(WaitFor(ticked));

        // Sets the stop event and waits for the thread to end. When it returns, OnStop has run and
        // stopped is set.
        thread.BlockingStopRunning();
        EXPECT_FALSE(thread.Running());
        EXPECT_TRUE(EventSignalled(stopped));
        EXPECT_TRUE(thread.stopCalled);
        EXPECT_EQ(thread.stopError, L"");
        EXPECT_EQ(ticks, run);
    }
    // Stopping a stopped thread does nothing.
    stopped.Reset();
    // The thread is already stopped, so no OnStop runs and no notification is sent.
    thread.BlockingStopRunning();
    EXPECT_FALSE(EventSignalled(stopped));
}

namespace {

// Globals because the start function takes no arguments. Reset at the start of the test that uses
// them.
std::atomic<int> s_startFuncRuns { 0 };
std::atomic<std::thread::id> s_startFuncThread;

void RecordingStartFunc()
{
    s_startFuncRuns.fetch_add(1);
    s_startFuncThread.store(std::this_thread::get_id());
}

} // namespace

TEST_F(ThreadTest, StartFunctionRunsFirstOnTheNewThreadAndARunningThreadIsNotStartedAgain)
{
    s_startFuncRuns.store(0);
    s_startFuncThread.store(std::thread::id());
    Event stopEvent(true);
    Event firstPass(true);
    bool startFuncRanFirstHere = false;
    // The test owns this stop event (external), so the thread must not delete it.
    ScriptedThread thread(&stopEvent, true, [&](ScriptedThread& self, bool& stop) -> ErrorInfo* {
        // On the first pass, the start function must already have run exactly once, and on this
        // same thread.
        if (self.passes == 1) {
            startFuncRanFirstHere
                = s_startFuncRuns.load() == 1 && s_startFuncThread.load() == std::this_thread::get_id();
            firstPass.Set();
        }
        // Blocks until the stop event fires. Index 0 means it fired; any other result lets the
        // loop run another pass.
        stop = WaitForAny({ self.StopEvent() }) == 0;
        return nullptr;
    });
    thread.SetThreadStartFunc(&RecordingStartFunc);

    ASSERT_EQ(thread.StartRunning(), nullptr);
    EXPECT_TRUE(WaitFor(firstPass));
    // A second StartRunning while running returns null and starts nothing. Passes staying at 1 and
    // the start count staying at 1 prove this.
    EXPECT_EQ(thread.StartRunning(), nullptr);
    EXPECT_TRUE(thread.Running());
    thread.BlockingStopRunning();

    EXPECT_TRUE(startFuncRanFirstHere);
    EXPECT_EQ(s_startFuncRuns.load(), 1);
    EXPECT_EQ(thread.passes, 1);
}

namespace {

// The five ways the third pass can end the loop.
enum class Ending { SetsStop, ReturnsError, ThrowsStdException, ThrowsErrorInfo, ThrowsUnknown };

struct EndingCase {
    const char* name;
    Ending ending;
    // What OnStop receives: exceptions are logged and end the thread with no error.
    const wchar_t* stopError;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class ThreadEnding : public ThreadTest, public testing::WithParamInterface<EndingCase> { };

// Test names come from each case's name field. Only ReturnsError expects a non-empty error in
// OnStop.
INSTANTIATE_TEST_SUITE_P(Thread, ThreadEnding,
    testing::Values(EndingCase { "SetsStop", Ending::SetsStop, L"" },
        EndingCase { "ReturnsError", Ending::ReturnsError, L"third pass failed" },
        EndingCase { "ThrowsStdException", Ending::ThrowsStdException, L"" },
        EndingCase { "ThrowsErrorInfo", Ending::ThrowsErrorInfo, L"" },
        EndingCase { "ThrowsUnknown", Ending::ThrowsUnknown, L"" }),
    [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

} // namespace

TEST_P(ThreadEnding, LoopRunsUntilThePassThatEndsItThenOnStopRuns)
{
    const Ending ending = GetParam().ending;
    Event stopped(true);
    // No stop event is given, so the loop ends only through the third pass; passes 1 and 2 return
    // null and the loop goes on.
    ScriptedThread thread(nullptr, true, [ending](ScriptedThread& self, bool& stop) -> ErrorInfo* {
        if (self.passes < 3)
            return nullptr;
        switch (ending) {
        case Ending::SetsStop:
            stop = true;
            return nullptr;
        case Ending::ReturnsError:
            return MakeError(L"third pass failed");
        case Ending::ThrowsStdException:
            throw std::runtime_error("third pass threw");
        case Ending::ThrowsErrorInfo:
            throw MakeError(L"Unable to find keyed item in map");
        case Ending::ThrowsUnknown:
            throw 3;
        }
        // Reached by none of the listed endings; keeps every path returning a value.
        return nullptr;
    });
    thread.SetStoppedNotification(&stopped);

    ASSERT_EQ(thread.StartRunning(), nullptr);
    // AwaitStoppedRunning waits for the thread to end by itself, which happens at the third pass.
    thread.AwaitStoppedRunning();

    EXPECT_FALSE(thread.Running());
    EXPECT_EQ(thread.passes, 3);
    EXPECT_TRUE(thread.stopCalled);
    EXPECT_EQ(thread.stopError, GetParam().stopError);
    // Awaiting joins without notifying.
    EXPECT_FALSE(EventSignalled(stopped));
}

namespace {

} // namespace

// FailingThreadImp makes thread creation fail, whether the thread is owned or registered as
// self-deleting.
TEST_F(ThreadTest, AThreadThatCannotStartIsLeftWithItsCreator)
{
    for (const bool selfDeleting : { false, true }) {
        SCOPED_TRACE(selfDeleting ? "self-deleting" : "owned");
        Event deleted(true);
        auto thread = std::make_unique<ScriptedThread>(
            nullptr, true, StopAtOnce(), &deleted, std::make_unique<FailingThreadImp>());
        if (selfDeleting)
            thread->RegisterSelfDeletes();

        ErrorInfo* error = thread->StartRunning();
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->Text(), L"Couldn't create thread");
        delete error;
        EXPECT_FALSE(thread->Running());
        // The deleter never took it: it is idle at once and deletes nothing.
        EXPECT_EQ(ThreadDeleter::Instance()->RunningCount(), 0u);
        EXPECT_TRUE(ThreadDeleter::Instance()->WaitUntilIdle(0));
        EXPECT_FALSE(EventSignalled(deleted));
        // The creator still owns the thread after the failed start, so this reset is what destroys
        // it.
        thread.reset();
        EXPECT_TRUE(EventSignalled(deleted));
    }
}

TEST(ThreadSleep, ZeroReturnsAtOnceAndOtherwiseSleepsAtLeastThatLong)
{
    using Clock = std::chrono::steady_clock;
    // Both sleep functions must behave the same way.
    for (void (*sleep)(unsigned int) : { &MS_Sleep, &Platform_Sleep }) {
        auto start = Clock::now();
        sleep(0);
        // A loose bound: a sleep of zero must not block.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
        start = Clock::now();
        // A sleep of 30 ms may overrun but must never return early.
        sleep(30);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
    }
}

TEST_F(ThreadTest, DeleterJoinsAndDeletesASelfDeletingThreadWithoutItsCreator)
{
    Event deleted(true);
    Event stopped(true);
    auto* thread = new ScriptedThread(nullptr, true, StopAtOnce(), &deleted);
    thread->RegisterSelfDeletes();
    thread->SetStoppedNotification(&stopped);
    ASSERT_EQ(thread->StartRunning(), nullptr);
    // Cleared so the test cannot touch the object after the deleter may have deleted it.
    thread = nullptr; // the deleter's from here on

    EXPECT_TRUE(WaitFor(deleted));
    // The deleter joined it before deleting it, and notified as an owner's stop does.
    EXPECT_TRUE(EventSignalled(stopped));
    EXPECT_TRUE(ThreadDeleter::Instance()->WaitUntilIdle(kFailureTimeoutMs));
    EXPECT_EQ(ThreadDeleter::Instance()->RunningCount(), 0u);
    // Both counts back at zero show that the deleter kept no record of the finished thread.
    EXPECT_EQ(ThreadDeleter::Instance()->FinishedCount(), 0u);
}

TEST_F(ThreadTest, DeleterIsNotIdleWhileASelfDeletingThreadRuns)
{
    ThreadDeleter* deleter = ThreadDeleter::Instance();
    Event finish(true);
    Event deleted(true);
    auto* thread = new ScriptedThread(
        nullptr, true,
        [&](ScriptedThread&, bool& stop) -> ErrorInfo* {
            // WaitFor returns true once finish is set. A timeout ends the thread with an error
            // instead.
            stop = WaitFor(finish);
            return stop ? nullptr : MakeError(L"not told to finish");
        },
        &deleted);
    thread->RegisterSelfDeletes();
    ASSERT_EQ(thread->StartRunning(), nullptr);

    EXPECT_EQ(deleter->RunningCount(), 1u);
    const auto start = std::chrono::steady_clock::now();
    // While the thread runs, WaitUntilIdle waits the full 50 ms and returns false.
    EXPECT_FALSE(deleter->WaitUntilIdle(50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    EXPECT_FALSE(EventSignalled(deleted));

    finish.Set();
    EXPECT_TRUE(deleter->WaitUntilIdle(kFailureTimeoutMs));
    EXPECT_TRUE(EventSignalled(deleted));
}

// Self-deleting threads that end at once, started from several threads: the deleter
// keeps running out of work, deciding to end and being joined and started again while
// other threads are being handed to it.
TEST_F(ThreadTest, StressSelfDeletingThreadsStartWhileTheDeleterIsFinishing)
{
    constexpr int kCreators = 4;
    constexpr int kThreadsEach = 100;
    std::atomic<int> deleted { 0 };
    std::atomic<int> startFailures { 0 };

    // Counts its own destruction and ends on its first pass, so each instance runs briefly before
    // the deleter takes it.
    class CountedThread final : public Thread {
    public:
        explicit CountedThread(std::atomic<int>& deleted)
            : Thread("CountedThread", nullptr, true)
            , m_deleted(deleted)
        {
        }
        ~CountedThread() override { m_deleted.fetch_add(1); }

    protected:
        ErrorInfo* OnSignalled(bool& stop) override
        {
            stop = true;
            return nullptr;
        }

    private:
        std::atomic<int>& m_deleted;
    };

    std::vector<std::thread> creators;
    for (int c = 0; c < kCreators; ++c) {
        creators.emplace_back([&] {
            for (int i = 0; i < kThreadsEach; ++i) {
                // Held in a unique_ptr until StartRunning succeeds, then released to the deleter.
                // On failure the creator deletes it.
                auto thread = std::make_unique<CountedThread>(deleted);
                thread->RegisterSelfDeletes();
                if (ErrorInfo* error = thread->StartRunning()) {
                    delete error;
                    startFailures.fetch_add(1);
                    continue;
                }
                thread.release();
            }
        });
    }
    for (std::thread& creator : creators)
        creator.join();

    EXPECT_TRUE(ThreadDeleter::Instance()->WaitUntilIdle(10 * kFailureTimeoutMs));
    EXPECT_EQ(startFailures.load(), 0);
    // Every started thread was deleted exactly once, by the deleter.
    EXPECT_EQ(deleted.load(), kCreators * kThreadsEach);
}

// Run in a fresh process, where no deleter exists yet, as the application does it.
TEST(ThreadDeleterDeathTest, AnOwnedDeleterWaitsForItsThreadsAndThenStepsDown)
{
    // The threadsafe style runs the statement in a newly started process, so no deleter exists
    // there yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each failing check exits with its own code, 2 to 6, so the exit status shows which check
    // failed; the process exits with 0 only if all pass. Leaving the inner scope must wait for the
    // self-deleting thread and delete it, after which Current is null again.
    EXPECT_EXIT(
        {
            if (ThreadDeleter::Current())
                std::_Exit(2);
            Event deleted(true);
            {
                ThreadDeleter deleter;
                if (ThreadDeleter::Instance() != &deleter)
                    std::_Exit(3);
                auto* thread = new ScriptedThread(nullptr, true, StopAtOnce(), &deleted);
                thread->RegisterSelfDeletes();
                if (ErrorInfo* error = thread->StartRunning()) {
                    delete error;
                    std::_Exit(4);
                }
            }
            if (!EventSignalled(deleted))
                std::_Exit(5);
            if (ThreadDeleter::Current())
                std::_Exit(6);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}
