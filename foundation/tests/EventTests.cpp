#include "foundation/Event.h"

#include "foundation/testing/EventWaits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

struct ResetModeCase {
    const char* name;
    bool manualReset;
};

void PrintTo(const ResetModeCase& c, std::ostream* out) { *out << c.name; }

class EventResetMode : public testing::TestWithParam<ResetModeCase> { };

INSTANTIATE_TEST_SUITE_P(Event, EventResetMode,
    testing::Values(ResetModeCase { "Manual", true }, ResetModeCase { "Auto", false }),
    [](const testing::TestParamInfo<ResetModeCase>& info) { return std::string(info.param.name); });

} // namespace

TEST_P(EventResetMode, EventSignalledClearsOnlyAnAutoResetEvent)
{
    Event event(GetParam().manualReset);
    EXPECT_TRUE(event.Created());
    EXPECT_FALSE(EventSignalled(event));

    event.Set();
    EXPECT_TRUE(EventSignalled(event));
    EXPECT_EQ(EventSignalled(event), GetParam().manualReset);

    event.Set();
    event.Reset();
    EXPECT_FALSE(EventSignalled(event));
}

TEST_P(EventResetMode, WaitOnEventsReturnsAnAlreadySignalledEventAtOnce)
{
    Event quiet(true);
    Event event(GetParam().manualReset);
    event.Set();
    EventList list = ListOf({ &quiet, &event });

    // A zero time-out proves the result needs no waiting.
    EXPECT_EQ(WaitOnEvents(list, 0), 1);
    EXPECT_EQ(EventSignalled(event), GetParam().manualReset);
    EXPECT_FALSE(EventSignalled(quiet));
}

TEST_P(EventResetMode, WaitOnEventsPrefersTheLowestIndexAndClearsOnlyThatOne)
{
    Event first(GetParam().manualReset);
    Event second(GetParam().manualReset);
    Event third(GetParam().manualReset);
    second.Set();
    third.Set();
    EventList list = ListOf({ &first, &second, &third });

    EXPECT_EQ(WaitOnEvents(list, kFailureTimeoutMs), 1);
    EXPECT_EQ(EventSignalled(second), GetParam().manualReset);
    EXPECT_TRUE(EventSignalled(third));
    EXPECT_FALSE(EventSignalled(first));
}

TEST_P(EventResetMode, WaitOnEventsWakesWhenAnotherThreadSets)
{
    Event stop(true);
    Event target(GetParam().manualReset);
    EventList list = ListOf({ &stop, &target });
    std::thread setter([&] { target.Set(); });
    EXPECT_EQ(WaitOnEvents(list, kFailureTimeoutMs), 1);
    setter.join();
    EXPECT_EQ(EventSignalled(target), GetParam().manualReset);
}

TEST(WaitOnEvents, TimesOutWithMinusOneAfterTheTimeOut)
{
    struct Case {
        const char* name;
        int events;
    };
    const Case cases[] = { { "empty list", 0 }, { "nothing signalled", 3 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Event>> events;
        EventList list;
        for (int i = 0; i < c.events; ++i) {
            events.push_back(std::make_unique<Event>(i % 2 == 0));
            list.Add(events.back().get());
        }
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(WaitOnEvents(list, 50), -1);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_GE(elapsed, std::chrono::milliseconds(50));
        EXPECT_LT(elapsed, std::chrono::milliseconds(kFailureTimeoutMs));
    }
}

TEST(WaitOnEvents, AnEventThatOutlivesAWaitNoLongerTouchesItsWaiter)
{
    // Each wait groups a private waiter into the event and must ungroup it before
    // returning; a later Set then touches freed memory if it did not (ASan).
    Event event(false);
    for (int i = 0; i < 3; ++i) {
        EventList list = ListOf({ &event });
        EXPECT_EQ(WaitOnEvents(list, 0), -1);
    }
    event.Set();
    EXPECT_TRUE(EventSignalled(event));
}

// Several consumers wait on one auto-reset token: each Set must be taken by exactly one
// of them, and none may miss a Set while it is between waits.
TEST(WaitOnEventsStress, EachAutoResetSignalIsTakenByExactlyOneWaiter)
{
    constexpr int kTokens = 2000;
    constexpr int kConsumers = 4;
    Event token(false);
    Event taken(false);
    Event stop(true);
    std::atomic<int> takenCount { 0 };
    std::atomic<int> earlyTimeOuts { 0 };

    std::vector<std::thread> consumers;
    for (int i = 0; i < kConsumers; ++i) {
        consumers.emplace_back([&] {
            EventList list = ListOf({ &stop, &token });
            for (;;) {
                const int signalled = WaitOnEvents(list, kFailureTimeoutMs);
                if (signalled == -1)
                    earlyTimeOuts.fetch_add(1);
                if (signalled != 1)
                    return;
                takenCount.fetch_add(1);
                taken.Set();
            }
        });
    }

    int acknowledged = 0;
    for (int i = 0; i < kTokens; ++i) {
        token.Set();
        if (!WaitFor(taken))
            break;
        ++acknowledged;
    }
    stop.Set();
    for (std::thread& consumer : consumers)
        consumer.join();

    EXPECT_EQ(acknowledged, kTokens);
    EXPECT_EQ(takenCount.load(), kTokens);
    // A waiter woken for a token another one took must wait on, not report a time-out.
    EXPECT_EQ(earlyTimeOuts.load(), 0);
}

// Pairs of threads play ping-pong through auto-reset events while every wait also
// groups into one shared stop event and one event that a third thread sets constantly,
// so Set, Group and Ungroup race on the same events all the time.
TEST(WaitOnEventsStress, PingPongLosesNoWakeUpUnderContention)
{
    constexpr int kPairs = 3;
    constexpr int kRounds = 500;
    Event stop(true);
    Event noise(false);
    std::atomic<bool> noiseRunning { true };
    std::thread noiseMaker([&] {
        while (noiseRunning.load())
            noise.Set();
    });

    struct Pair {
        Event ping { false };
        Event pong { false };
        std::atomic<int> completed { 0 };
    };
    std::vector<std::unique_ptr<Pair>> pairs;
    std::vector<std::thread> players;
    // Waits for `event`, passing over the noise; false on stop or time-out. A player
    // that gives up sets stop, so its partner gives up too.
    auto await = [&](Event& event) {
        EventList list = ListOf({ &stop, &event, &noise });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFailureTimeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            const int signalled = WaitOnEvents(list, kFailureTimeoutMs);
            if (signalled == 1)
                return true;
            if (signalled != 2)
                break;
        }
        stop.Set();
        return false;
    };
    for (int p = 0; p < kPairs; ++p) {
        pairs.push_back(std::make_unique<Pair>());
        Pair* pair = pairs.back().get();
        players.emplace_back([pair, &await] {
            for (int i = 0; i < kRounds; ++i) {
                pair->ping.Set();
                if (!await(pair->pong))
                    return;
                pair->completed.fetch_add(1);
            }
        });
        players.emplace_back([pair, &await] {
            for (int i = 0; i < kRounds; ++i) {
                if (!await(pair->ping))
                    return;
                pair->pong.Set();
            }
        });
    }
    for (std::thread& player : players)
        player.join();
    noiseRunning.store(false);
    noiseMaker.join();

    for (const auto& pair : pairs)
        EXPECT_EQ(pair->completed.load(), kRounds);
}

namespace {

// One step of a semaphore script: 'S' Set, 'R' Reset, 'F' ForceReset; `signalled` has
// '1' or '0' per step for the state expected after it.
struct SemaphoreScript {
    const char* name;
    int initial;
    const char* steps;
    const char* signalled;
};

void PrintTo(const SemaphoreScript& script, std::ostream* out) { *out << script.name; }

class CountingSemaphoreScript : public testing::TestWithParam<SemaphoreScript> { };

INSTANTIATE_TEST_SUITE_P(CountingSemaphore, CountingSemaphoreScript,
    testing::Values(
        // Counting holders: signalled exactly while more Sets than Resets were made.
        SemaphoreScript { "HoldersTwoSetsOneReset", 0, "SSRR", "1110" },
        SemaphoreScript { "HoldersNegativeInitial", -3, "SRSSRR", "101110" },
        SemaphoreScript { "HoldersForceResetDropsAll", 0, "SSSFS", "11101" },
        SemaphoreScript { "HoldersForceResetWhenClear", 0, "FSR", "010" },
        // Counting down: signalled by the n-th Set; Reset starts a new round of n.
        SemaphoreScript { "CountDownOfTwo", 2, "SSRSS", "01001" },
        SemaphoreScript { "CountDownResetEarlyDoesNothing", 2, "SRRS", "0001" },
        SemaphoreScript { "CountDownSurplusCountsTowardsNextRound", 2, "SSSRS", "01101" },
        SemaphoreScript { "CountDownForceResetRestartsRound", 3, "SSFSSS", "000001" },
        SemaphoreScript { "CountDownOfOne", 1, "SRSR", "1010" }),
    [](const testing::TestParamInfo<SemaphoreScript>& info) { return std::string(info.param.name); });

} // namespace

TEST_P(CountingSemaphoreScript, SignalledStateFollowsTheCounter)
{
    const SemaphoreScript& script = GetParam();
    ASSERT_EQ(std::string(script.steps).size(), std::string(script.signalled).size());
    CountingSemaphore semaphore("script", script.initial);
    EXPECT_FALSE(EventSignalled(semaphore));
    for (int i = 0; script.steps[i]; ++i) {
        switch (script.steps[i]) {
        case 'S':
            semaphore.Set();
            break;
        case 'R':
            semaphore.Reset();
            break;
        default:
            semaphore.ForceReset();
            break;
        }
        EXPECT_EQ(EventSignalled(semaphore), script.signalled[i] == '1')
            << "after step " << i << " of " << script.steps;
    }
}

TEST(CountingSemaphore, IsNamedUnnamedUnlessGivenAName)
{
    EXPECT_STREQ(CountingSemaphore().Name(), "Unnamed");
    EXPECT_STREQ(CountingSemaphore(nullptr, 2).Name(), "Unnamed");
    EXPECT_STREQ(CountingSemaphore("live threads", 0).Name(), "live threads");
}

TEST(CountingSemaphoreStress, BalancedHoldersFromManyThreadsLeaveItClear)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 1000;
    CountingSemaphore holders;
    // Signalled after every thread has finished its rounds.
    CountingSemaphore finished("finished", kThreads);
    holders.Set(); // held by the test throughout, so it must stay signalled

    std::vector<std::thread> threads;
    std::atomic<int> clearSeen { 0 };
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                holders.Set();
                if (!EventSignalled(holders))
                    clearSeen.fetch_add(1);
                holders.Reset();
            }
            finished.Set();
        });
    }
    EXPECT_TRUE(WaitFor(finished));
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(clearSeen.load(), 0);
    EXPECT_EQ(holders.Count(), 1);
    EXPECT_TRUE(EventSignalled(holders));
    holders.Reset();
    EXPECT_FALSE(EventSignalled(holders));
    EXPECT_EQ(finished.Remaining(), 0);
}
