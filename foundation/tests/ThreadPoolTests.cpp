/*
 * Tests a thread pool that runs plain function tasks, each given a data pointer and a quit event,
 * and sets an optional done event when the task ends. The tests call RunTask and then read
 * ThreadCount, BusyCount and LiveThreadCount to check how the pool adds, reuses and trims threads.
 * They also check how AppCanExit and the destructor tell busy tasks to quit, how thrown exceptions
 * and failed thread creation are handled, and that the counters stay sane when many submitters run
 * at once. Tasks report back through events from the testing helpers. The fixture checks after
 * each test that the shared ThreadDeleter is idle.
 */
#include "foundation/ThreadPool.h"

#include "foundation/Event.h"
#include "foundation/ThreadDeleter.h"
#include "foundation/platform/ThreadImp.h"

#include "foundation/testing/EventWaits.h"
#include "foundation/testing/FailingThreadImp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

// A task that says where it runs and then waits to be released or told to quit. The
// test reads the fields after `started` or the task's done event is set.
struct GatedTask {
    Event started { true };
    Event release { true };
    // Compared between tasks to tell whether the pool reused a thread or created a new one.
    std::thread::id ranOn;
    // 0: released, 1: told to quit, -1: neither came.
    int ending = -2;
};

// Task body for GatedTask. It blocks until the test sets release or the pool sets quit. WaitForAny
// gives the index in the list {release, quit}, which is why the codes stored in ending are 0 and
// 1.
void RunGated(void* data, Event* quit)
{
    auto& task = *static_cast<GatedTask*>(data);
    task.ranOn = std::this_thread::get_id();
    // Set before blocking, so the test can read the pool's counts while this task still occupies
    // its thread.
    task.started.Set();
    task.ending = WaitForAny({ &task.release, quit });
}

// Records only which pool thread ran it; used to show that a thread was reused.
void RecordThread(void* data, Event*) { *static_cast<std::thread::id*>(data) = std::this_thread::get_id(); }

// Atomic because the test reads the flag from its own thread while a pool thread writes it.
void SetFlag(void* data, Event*) { static_cast<std::atomic<bool>*>(data)->store(true); }

// Every pool test ends its pool, so its threads end; none may be left to the deleter.
class ThreadPoolTest : public testing::Test {
protected:
    // The kFailureTimeoutMs bound makes a leaked thread fail the test instead of hanging it.
    void TearDown() override { EXPECT_TRUE(ThreadDeleter::Instance()->WaitUntilIdle(kFailureTimeoutMs)); }
};

} // namespace

TEST_F(ThreadPoolTest, KeepOneAddsAThreadWhenBusyThenReusesTheFirstAndRetiresTheIdleOne)
{
    // The test shows this pool keeping one thread. With two threads idle, the next RunTask leaves
    // only one listed.
    ThreadPool pool("test pool", 1);
    GatedTask first, second, third;
    Event firstDone(true), secondDone(true), thirdDone(true);

    // RunTask returns null on success and an ErrorInfo on failure. This first task starts the
    // pool's first thread.
    ASSERT_EQ(pool.RunTask(L"first", &RunGated, &first, &firstDone), nullptr);
    ASSERT_TRUE(WaitFor(first.started));
    EXPECT_EQ(pool.ThreadCount(), 1u);
    EXPECT_EQ(pool.BusyCount(), 1);

    // The only thread is busy, so the pool must create a second thread rather than leave the task
    // waiting.
    ASSERT_EQ(pool.RunTask(L"second", &RunGated, &second, &secondDone), nullptr);
    ASSERT_TRUE(WaitFor(second.started));
    EXPECT_NE(second.ranOn, first.ranOn);
    EXPECT_EQ(pool.ThreadCount(), 2u);
    EXPECT_EQ(pool.BusyCount(), 2);
    EXPECT_EQ(pool.LiveThreadCount(), 2);

    // Both releases come before either wait, so neither task blocks the other's completion.
    first.release.Set();
    second.release.Set();
    ASSERT_TRUE(WaitFor(firstDone));
    ASSERT_TRUE(WaitFor(secondDone));
    EXPECT_EQ(first.ending, 0);
    EXPECT_EQ(second.ending, 0);
    EXPECT_EQ(pool.BusyCount(), 0);

    // Released before it is submitted, so the third task returns as soon as it runs.
    third.release.Set();
    ASSERT_EQ(pool.RunTask(L"third", &RunGated, &third, &thirdDone), nullptr);
    // Trimming happens inside RunTask: the idle second thread is no longer listed.
    EXPECT_EQ(pool.ThreadCount(), 1u);
    ASSERT_TRUE(WaitFor(thirdDone));
    // The thread that survived trimming is the first one, so the newer idle thread was the one
    // removed.
    EXPECT_EQ(third.ranOn, first.ranOn);
}

TEST_F(ThreadPoolTest, AfterAppCanExitTasksAreDroppedAndABusyThreadEndsAfterItsTask)
{
    ThreadPool pool("test pool", 4);
    GatedTask busy;
    Event busyDone(true);
    ASSERT_EQ(pool.RunTask(L"busy", &RunGated, &busy, &busyDone), nullptr);
    ASSERT_TRUE(WaitFor(busy.started));

    // AppCanExit sets each thread's quit event. The busy task's WaitForAny then returns 1, and the
    // thread leaves the pool's list.
    EXPECT_TRUE(pool.AppCanExit());
    ASSERT_TRUE(WaitFor(busyDone));
    EXPECT_EQ(busy.ending, 1); // the task saw its quit event
    EXPECT_EQ(pool.ThreadCount(), 0u);
    EXPECT_EQ(pool.BusyCount(), 0);

    std::atomic<bool> ran { false };
    Event droppedDone(true);
    // After AppCanExit, RunTask still returns null, but it creates no thread, runs nothing and
    // never sets the done event.
    EXPECT_EQ(pool.RunTask(L"dropped", &SetFlag, &ran, &droppedDone), nullptr);
    EXPECT_EQ(pool.ThreadCount(), 0u);

    // The thread told to quit while busy ended after its task instead of waiting forever.
    EXPECT_TRUE(ThreadDeleter::Instance()->WaitUntilIdle(kFailureTimeoutMs));
    // LiveThreadCount reaches zero only once the quitting thread has really ended, unlike
    // ThreadCount, which dropped earlier.
    EXPECT_EQ(pool.LiveThreadCount(), 0);
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(EventSignalled(droppedDone));
}

TEST_F(ThreadPoolTest, DestructionTellsABusyTaskToQuitAndWaitsForItsThread)
{
    GatedTask busy;
    Event busyDone(true);
    // Timing the scope shows the destructor did not wait for a release that never comes. It ended
    // the task through the quit event.
    const auto start = std::chrono::steady_clock::now();
    {
        ThreadPool pool("test pool", 2);
        ASSERT_EQ(pool.RunTask(L"busy", &RunGated, &busy, &busyDone), nullptr);
        ASSERT_TRUE(WaitFor(busy.started));
    }
    // The destructor returned only after the thread ended, so the task has finished.
    EXPECT_EQ(busy.ending, 1);
    EXPECT_TRUE(EventSignalled(busyDone));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kFailureTimeoutMs));
}

TEST_F(ThreadPoolTest, AThrowingTaskIsLoggedAndItsThreadGoesOnServing)
{
    enum class Throw { StdException, ErrorInfo, Unknown };
    struct Thrower {
        Throw what;
        std::thread::id ranOn;
    };
    // Covers three kinds of throw: a standard exception, an ErrorInfo pointer from MakeError, and
    // a value that is not a class.
    auto throwing = [](void* data, Event*) {
        auto& thrower = *static_cast<Thrower*>(data);
        thrower.ranOn = std::this_thread::get_id();
        switch (thrower.what) {
        case Throw::StdException:
            throw std::runtime_error("task failed");
        case Throw::ErrorInfo:
            throw MakeError(L"Unable to find keyed item in map");
        case Throw::Unknown:
            throw 7;
        }
    };

    // With one thread kept, the follow-up task lands on the thread that threw, if that thread
    // survived.
    ThreadPool pool("test pool", 1);
    for (const Throw what : { Throw::StdException, Throw::ErrorInfo, Throw::Unknown }) {
        SCOPED_TRACE(static_cast<int>(what));
        Thrower thrower { what, {} };
        Event done(true);
        ASSERT_EQ(pool.RunTask(L"throwing", throwing, &thrower, &done), nullptr);
        // done is still set after a throw, so the pool signals completion however the task ends.
        ASSERT_TRUE(WaitFor(done));
        EXPECT_EQ(pool.BusyCount(), 0);

        std::thread::id next;
        ASSERT_EQ(pool.RunTask(L"next", &RecordThread, &next, &done), nullptr);
        ASSERT_TRUE(WaitFor(done));
        // Same thread id: the thread that threw caught the exception and went on serving.
        EXPECT_EQ(next, thrower.ranOn);
        EXPECT_EQ(pool.ThreadCount(), 1u);
    }
}

namespace {

// Read at every thread creation. The test turns it on only around one RunTask call.
std::atomic<bool> s_failThreadStarts { false };

// Thread factory given to the pool. While the switch is on it returns a FailingThreadImp, so the
// start fails; otherwise it returns the platform thread.
std::unique_ptr<ThreadImpInterface> MakeFailingWhenAsked(const char* name)
{
    if (s_failThreadStarts.load())
        return std::make_unique<FailingThreadImp>();
    return MakeThreadImp(name);
}

} // namespace

TEST_F(ThreadPoolTest, AThreadThatCannotBeCreatedIsUndoneAndTheErrorReturned)
{
    ThreadPool pool("test pool", 2, &MakeFailingWhenAsked);
    std::atomic<bool> ran { false };
    Event done(true);

    s_failThreadStarts.store(true);
    // The caller owns the returned error and deletes it. The pool must also drop the thread it had
    // listed for this task.
    ErrorInfo* error = pool.RunTask(L"unlucky", &SetFlag, &ran, &done);
    s_failThreadStarts.store(false);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Text(), L"Couldn't create thread");
    delete error;
    EXPECT_EQ(pool.ThreadCount(), 0u);
    EXPECT_EQ(pool.BusyCount(), 0);
    EXPECT_EQ(pool.LiveThreadCount(), 0);

    // The same pool still creates a working thread afterwards, so the failure left no stale entry
    // behind.
    ASSERT_EQ(pool.RunTask(L"lucky", &SetFlag, &ran, &done), nullptr);
    ASSERT_TRUE(WaitFor(done));
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(pool.ThreadCount(), 1u);
}

namespace {

// thread_local, so it reads true only on a thread that ran MarkStart itself.
thread_local bool t_startFuncRan = false;

void MarkStart() { t_startFuncRan = true; }

// Reports, from the pool thread, whether the start function ran on that thread before this task.
void ReportStart(void* data, Event*) { *static_cast<bool*>(data) = t_startFuncRan; }

} // namespace

TEST_F(ThreadPoolTest, EachNewThreadRunsThePoolsStartFunctionBeforeItsTask)
{
    for (const bool withStartFunc : { false, true }) {
        SCOPED_TRACE(withStartFunc);
        ThreadPool pool("test pool", 2);
        if (withStartFunc)
            pool.SetThreadStartFunc(&MarkStart);
        // Starts at the opposite of the expected value, so a task that never writes it fails the
        // check.
        bool sawStart = !withStartFunc;
        Event done(true);
        ASSERT_EQ(pool.RunTask(L"report", &ReportStart, &sawStart, &done), nullptr);
        ASSERT_TRUE(WaitFor(done));
        EXPECT_EQ(sawStart, withStartFunc);
    }
}

// Many tasks from several threads at once, some waited on through a reused done event,
// while another thread keeps reading the pool's counters.
TEST_F(ThreadPoolTest, StressManyTasksFromManyThreads)
{
    // 4 submitters × 200 tasks = 800 tasks against a pool of 3, so creating, reusing and trimming
    // threads overlap.
    constexpr int kSubmitters = 4;
    constexpr int kTasksEach = 200;
    constexpr int kTotal = kSubmitters * kTasksEach;
    struct Tally {
        std::atomic<int> runs { 0 };
        // Each task sets it once. The test treats it as signalled only after all kTotal tasks have
        // run.
        CountingSemaphore allDone { "all done", kTotal };
    } tally;
    auto count = [](void* data, Event*) {
        auto& t = *static_cast<Tally*>(data);
        t.runs.fetch_add(1);
        t.allDone.Set();
    };

    {
        ThreadPool pool("stress pool", 3);
        std::atomic<int> failures { 0 };
        std::vector<std::thread> submitters;
        for (int s = 0; s < kSubmitters; ++s) {
            submitters.emplace_back([&] {
                // One done event per submitter, reused for every tenth task. The other tasks pass
                // null and are never waited on.
                Event done(true);
                for (int i = 0; i < kTasksEach; ++i) {
                    const bool waitForIt = i % 10 == 0;
                    ErrorInfo* error = pool.RunTask(L"count", count, &tally, waitForIt ? &done : nullptr);
                    if (error || (waitForIt && !WaitFor(done))) {
                        delete error;
                        failures.fetch_add(1);
                    }
                }
            });
        }
        std::thread observer([&] {
            // Polls with a 1 ms limit until allDone fires, reading the counters while tasks are
            // still being submitted. A negative count counts as a failure.
            while (WaitForAny({ &tally.allDone }, 1) != 0) {
                if (pool.BusyCount() < 0 || pool.LiveThreadCount() < 0)
                    failures.fetch_add(1);
                (void)pool.ThreadCount();
            }
        });
        for (std::thread& submitter : submitters)
            submitter.join();
        EXPECT_TRUE(WaitFor(tally.allDone, 10 * kFailureTimeoutMs));
        observer.join();
        EXPECT_EQ(failures.load(), 0);
        // Called while idle threads may remain. It must return true and leave nothing for the
        // fixture's deleter check.
        EXPECT_TRUE(pool.AppCanExit());
    }
    // Checked after the pool's scope ends, so no task counted late.
    EXPECT_EQ(tally.runs.load(), kTotal);
}
