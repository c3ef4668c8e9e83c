#include "audio/chain/ChainLink.h"
#include "audio/chain/ExternalPullLink.h"
#include "audio/chain/ExternalPushLink.h"
#include "audio/chain/InternalPullLink.h"
#include "audio/chain/InternalPushLink.h"
#include "audio/chain/RotatingFixedBuffers.h"

#include "foundation/Event.h"
#include "foundation/ThreadDeleter.h"
#include "foundation/ThreadPool.h"
#include "foundation/platform/ThreadImp.h"

#include "foundation/testing/EventWaits.h"
#include "foundation/testing/FailingThreadImp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

constexpr unsigned long kBufferBytes = 64;

// A buffer carries its sequence number in its first bytes and a pattern derived from it in
// the rest, so that a reader can tell a buffer that was torn, overwritten or delivered out
// of order.
void Stamp(unsigned char* buffer, unsigned long size, uint32_t sequence)
{
    std::memcpy(buffer, &sequence, sizeof sequence);
    for (unsigned long i = sizeof sequence; i < size; ++i)
        buffer[i] = static_cast<unsigned char>(sequence * 131u + i * 7u);
}

// The sequence number of an intact buffer, or -1.
long SequenceOf(const unsigned char* buffer, unsigned long size)
{
    uint32_t sequence = 0;
    std::memcpy(&sequence, buffer, sizeof sequence);
    for (unsigned long i = sizeof sequence; i < size; ++i) {
        if (buffer[i] != static_cast<unsigned char>(sequence * 131u + i * 7u))
            return -1;
    }
    return static_cast<long>(sequence);
}

bool WriteStamped(RotatingFixedBuffers& ring, uint32_t sequence)
{
    unsigned char** slot = ring.BeginWrite();
    if (!slot)
        return false;
    Stamp(*slot, ring.Size(), sequence);
    ring.EndWrite();
    return true;
}

// Reads one buffer: its sequence number, -1 when torn, -2 when nothing was readable.
long ReadStamped(RotatingFixedBuffers& ring)
{
    unsigned char** slot = ring.BeginRead();
    if (!slot)
        return -2;
    const long sequence = SequenceOf(*slot, ring.Size());
    ring.EndRead();
    return sequence;
}

std::vector<long> Sequence(long first, long count)
{
    std::vector<long> numbers;
    for (long i = 0; i < count; ++i)
        numbers.push_back(first + i);
    return numbers;
}

} // namespace

TEST(RingTest, HoldsOneBufferFewerThanItsSlotsAndOverWritesOnlyTheSpareSlot)
{
    for (const int count : { 2, 3, 16 }) {
        SCOPED_TRACE(count);
        RotatingFixedBuffers ring(count, kBufferBytes);
        EXPECT_FALSE(ring.TestRead());
        EXPECT_EQ(ring.BeginRead(), nullptr);

        for (int i = 0; i < count - 1; ++i)
            ASSERT_TRUE(WriteStamped(ring, static_cast<uint32_t>(i))) << i;
        EXPECT_FALSE(ring.TestWrite());
        EXPECT_EQ(ring.BeginWrite(), nullptr);
        // The slot kept empty may be scribbled on while the ring is full.
        std::memset(ring.ForOverWrite(), 0xEE, kBufferBytes);

        std::vector<long> read;
        for (int i = 0; i < count - 1; ++i) {
            // Reading does not advance until EndRead.
            ASSERT_EQ(ring.BeginRead(), ring.BeginRead());
            read.push_back(ReadStamped(ring));
        }
        EXPECT_EQ(read, Sequence(0, count - 1));
        EXPECT_FALSE(ring.TestRead());
        EXPECT_EQ(ring.BeginRead(), nullptr);
        EXPECT_TRUE(ring.TestWrite());
    }
}

TEST(RingTest, KeepsOrderAcrossWrapAround)
{
    struct Case {
        int count;
        int burst;
    };
    for (const Case c : { Case { 2, 1 }, Case { 4, 3 }, Case { 5, 2 }, Case { 16, 7 } }) {
        SCOPED_TRACE(testing::Message() << c.count << " slots, bursts of " << c.burst);
        RotatingFixedBuffers ring(c.count, kBufferBytes);
        std::vector<long> read;
        uint32_t next = 0;
        for (int round = 0; round < 3 * c.count; ++round) {
            for (int i = 0; i < c.burst; ++i)
                ASSERT_TRUE(WriteStamped(ring, next++));
            for (int i = 0; i < c.burst; ++i)
                read.push_back(ReadStamped(ring));
        }
        EXPECT_EQ(read, Sequence(0, next));
        EXPECT_FALSE(ring.TestRead());
    }
}

TEST(RingTest, SetPropertiesEmptiesARingThatHoldsData)
{
    struct Case {
        int count;
        int filled;
        int newCount;
    };
    for (const Case c : { Case { 4, 2, 4 }, Case { 4, 3, 8 }, Case { 16, 15, 3 } }) {
        SCOPED_TRACE(testing::Message() << c.count << " slots, " << c.filled << " filled, then " << c.newCount);
        RotatingFixedBuffers ring(c.count, kBufferBytes);
        for (int i = 0; i < c.filled; ++i)
            ASSERT_TRUE(WriteStamped(ring, static_cast<uint32_t>(i)));
        ASSERT_TRUE(ring.TestRead());
        (void)ReadStamped(ring);

        ring.SetProperties(c.newCount, 2 * kBufferBytes);
        EXPECT_FALSE(ring.TestRead());
        EXPECT_TRUE(ring.TestWrite());
        // Every new slot has the new size (AddressSanitizer checks the writes) and the ring
        // takes count - 1 buffers again.
        for (int i = 0; i < c.newCount - 1; ++i)
            ASSERT_TRUE(WriteStamped(ring, static_cast<uint32_t>(100 + i)));
        EXPECT_FALSE(ring.TestWrite());
        EXPECT_EQ(ReadStamped(ring), 100);
    }
}

TEST(RingTest, ARingWithoutSlotsIsNeverReadableOrWritable)
{
    RotatingFixedBuffers unsized;
    RotatingFixedBuffers zero(0, kBufferBytes);
    for (RotatingFixedBuffers* ring : { &unsized, &zero }) {
        EXPECT_FALSE(ring->TestRead());
        EXPECT_FALSE(ring->TestWrite());
        EXPECT_EQ(ring->BeginRead(), nullptr);
        EXPECT_EQ(ring->BeginWrite(), nullptr);
        EXPECT_EQ(ring->ForOverWrite(), nullptr);
    }
}

// The ring takes ownership of exchanged and replaced buffers and hands back the one it
// gave up: LeakSanitizer and AddressSanitizer catch a buffer copied, leaked or freed twice.
TEST(RingTest, SwappedAndReplacedBuffersMoveWithoutCopying)
{
    RotatingFixedBuffers ring(3, kBufferBytes);
    auto mine = std::make_unique<unsigned char[]>(kBufferBytes);
    Stamp(mine.get(), kBufferBytes, 41);
    const unsigned char* swappedIn = mine.get();
    unsigned char* exchanged = mine.release();
    ring.WriteSwap(&exchanged);
    mine.reset(exchanged);
    ring.EndWrite();

    auto replacement = std::make_unique<unsigned char[]>(kBufferBytes);
    Stamp(replacement.get(), kBufferBytes, 42);
    const unsigned char* replacedIn = replacement.get();
    ring.WriteReplace(replacement.release());
    ring.EndWrite();

    ASSERT_NE(mine.get(), swappedIn);
    Stamp(mine.get(), kBufferBytes, 0);
    EXPECT_EQ(*ring.BeginRead(), swappedIn);
    EXPECT_EQ(ReadStamped(ring), 41);
    EXPECT_EQ(*ring.BeginRead(), replacedIn);
    EXPECT_EQ(ReadStamped(ring), 42);
}

// One writer and one reader thread, the reader also exchanging buffers as a link does:
// under ThreadSanitizer this checks the ordering of the published indices.
TEST(RingTest, OneWriterAndOneReaderThreadMoveEveryBufferIntact)
{
    struct Case {
        int count;
        unsigned long size;
    };
    constexpr uint32_t kBuffers = 20000;
    for (const Case c : { Case { 2, 8 }, Case { 16, 1920 } }) {
        SCOPED_TRACE(testing::Message() << c.count << " slots of " << c.size);
        RotatingFixedBuffers ring(c.count, c.size);
        std::thread writer([&] {
            for (uint32_t sequence = 0; sequence < kBuffers; ++sequence) {
                unsigned char** slot;
                while (!(slot = ring.BeginWrite()))
                    std::this_thread::yield();
                Stamp(*slot, c.size, sequence);
                ring.EndWrite();
            }
        });

        auto spare = std::make_unique<unsigned char[]>(c.size);
        uint32_t wrong = 0;
        for (uint32_t sequence = 0; sequence < kBuffers; ++sequence) {
            unsigned char** slot;
            while (!(slot = ring.BeginRead()))
                std::this_thread::yield();
            if (SequenceOf(*slot, c.size) != static_cast<long>(sequence))
                ++wrong;
            if (sequence % 2 == 0) {
                unsigned char* exchanged = spare.release();
                std::swap(*slot, exchanged);
                spare.reset(exchanged);
            }
            ring.EndRead();
        }
        writer.join();
        EXPECT_EQ(wrong, 0u);
        EXPECT_FALSE(ring.TestRead());
    }
}

namespace {

enum class Processing { OnTask, InPushingThread };

// The head of a push chain, fed by the test as the capture manager is fed by the device.
class TestHead final : public ExternalPushLink {
public:
    TestHead(int count, unsigned long size) { GetOwnLinkBuffers().SetProperties(count, size); }

    bool Push(uint32_t sequence)
    {
        unsigned char** slot = BeginWrite();
        if (!slot)
            return false;
        Stamp(*slot, GetOwnLinkBuffers().Size(), sequence);
        EndWrite();
        return true;
    }

    void Process() override { }
};

// Counts its Process calls and signals each one; `calls` and the event may be read from
// any thread, the other fields once a wait on the event has shown the calls wanted.
class CallCounter {
public:
    void Count()
    {
        lastThread = std::this_thread::get_id();
        calls.fetch_add(1);
        called.Set();
    }

    // Whether `n` calls have been made within the failure time-out.
    bool WaitForCalls(int n)
    {
        while (calls.load() < n) {
            if (!WaitFor(called))
                return false;
        }
        return true;
    }

    std::atomic<int> calls { 0 };
    Event called { false };
    std::thread::id lastThread;
};

// A push link that moves each buffer into its own ring, like the file sink; as the tail it
// also reads them, recording their sequence numbers.
class TestPushLink final : public InternalPushLink, public CallCounter {
public:
    TestPushLink(ThreadPool& pool, int count, unsigned long size, Processing processing)
        : InternalPushLink(pool)
    {
        GetOwnLinkBuffers().SetProperties(count, size);
        if (processing == Processing::InPushingThread)
            SetSynchronous();
    }

    bool TakeOne() { return TakeBufferFromPreceding(); }

    void Process() override
    {
        TakeBufferFromPreceding();
        if (!GetFollowingLink()) {
            while (GetOwnLinkBuffers().TestRead())
                received.push_back(ReadStamped(GetOwnLinkBuffers()));
        }
        Count();
    }

    std::vector<long> received;
};

// The head of a pull chain, like the file source: fills its ring with numbered buffers.
class TestSource final : public InternalPullLink, public CallCounter {
public:
    TestSource(ThreadPool& pool, int count, unsigned long size)
        : InternalPullLink(pool)
    {
        GetOwnLinkBuffers().SetProperties(count, size);
    }

    void Process() override
    {
        while (WriteStamped(GetOwnLinkBuffers(), m_next))
            ++m_next;
        Count();
    }

    // Records whether the link it feeds still had a task when this one was stopped.
    void StopLinkedProcessing() override
    {
        auto* next = dynamic_cast<InternalPullLink*>(GetFollowingLink());
        followingRunningAtStop = next && next->Running();
        InternalPullLink::StopLinkedProcessing();
    }

    bool followingRunningAtStop = false;

private:
    uint32_t m_next = 0;
};

// A pull link between the source and the tail: moves one buffer per request.
class TestPullLink final : public InternalPullLink, public CallCounter {
public:
    TestPullLink(ThreadPool& pool, int count, unsigned long size)
        : InternalPullLink(pool)
    {
        GetOwnLinkBuffers().SetProperties(count, size);
    }

    void Process() override
    {
        TakeBufferFromPreceding();
        Count();
    }
};

// The tail of a pull chain, read by the test as the output manager is by the device.
class TestTail final : public ExternalPullLink {
public:
    void Process() override { }
};

// Holds pool threads at their start until opened, so that work can be queued for a task
// that has been handed out but has not begun.
Event& StartGate()
{
    static Event gate(true);
    return gate;
}

void WaitAtStartGate() { WaitFor(StartGate()); }

std::atomic<bool> s_failThreadStarts { false };

std::unique_ptr<ThreadImpInterface> MakeFailingWhenAsked(const char* name)
{
    if (s_failThreadStarts.load())
        return std::make_unique<FailingThreadImp>();
    return MakeThreadImp(name);
}

class ChainTest : public testing::Test {
protected:
    void TearDown() override
    {
        StartGate().Set();
        m_pool.reset();
        EXPECT_TRUE(ThreadDeleter::Instance()->WaitUntilIdle(kFailureTimeoutMs));
    }

    ThreadPool& Pool() { return *m_pool; }

    // Pushes the numbered buffers, waiting for `progress` whenever the head's ring is full.
    static void PushAll(TestHead& head, CallCounter& progress, uint32_t first, uint32_t count)
    {
        for (uint32_t sequence = first; sequence < first + count;) {
            if (head.Push(sequence)) {
                ++sequence;
            } else {
                ASSERT_TRUE(WaitFor(progress.called)) << "the chain stopped taking buffers";
            }
        }
    }

    // Stops the chain through `link`; a stop that never returns ends the test program.
    static void StopWithinTimeOut(ChainLink& link)
    {
        Event stopped(true);
        std::thread stopper([&] {
            link.StopLinkedProcessing();
            stopped.Set();
        });
        if (!WaitFor(stopped)) {
            ADD_FAILURE() << "StopLinkedProcessing did not return";
            std::abort();
        }
        stopper.join();
    }

    std::unique_ptr<ThreadPool> m_pool = std::make_unique<ThreadPool>("chain test pool", 4);
};

} // namespace

TEST_F(ChainTest, HandOverMovesOneBufferOnlyWhenItCan)
{
    struct Case {
        const char* what;
        int buffersWaiting;
        bool ownRingFull;
        unsigned long ownSize;
        bool moves;
    };
    for (const Case c : {
             Case { "one waiting", 1, false, kBufferBytes, true },
             Case { "two waiting", 2, false, kBufferBytes, true },
             Case { "none waiting", 0, false, kBufferBytes, false },
             Case { "own ring full", 1, true, kBufferBytes, false },
             Case { "buffer sizes differ", 1, false, 2 * kBufferBytes, false },
         }) {
        SCOPED_TRACE(c.what);
        TestHead head(4, kBufferBytes);
        TestPushLink link(Pool(), 2, c.ownSize, Processing::InPushingThread);
        head.LinkToFollowing(&link);
        RotatingFixedBuffers& prev = head.GetOwnLinkBuffers();
        RotatingFixedBuffers& own = link.GetOwnLinkBuffers();
        for (int i = 0; i < c.buffersWaiting; ++i)
            ASSERT_TRUE(WriteStamped(prev, static_cast<uint32_t>(i)));
        if (c.ownRingFull) {
            ASSERT_TRUE(WriteStamped(own, 99));
        }
        unsigned char* const first = prev.TestRead() ? *prev.BeginRead() : nullptr;

        EXPECT_EQ(link.TakeOne(), c.moves);
        if (c.moves) {
            // The very buffer, not a copy, and only one of those waiting.
            EXPECT_EQ(*own.BeginRead(), first);
            EXPECT_EQ(ReadStamped(own), 0);
            EXPECT_EQ(ReadStamped(prev), c.buffersWaiting > 1 ? 1 : -2);
        } else if (c.buffersWaiting > 0) {
            EXPECT_EQ(ReadStamped(prev), 0);
        }
    }
}

TEST_F(ChainTest, PushChainCarriesEveryBufferThroughAPoolTaskToTheTail)
{
    constexpr uint32_t kBuffers = 500;
    TestHead head(16, kBufferBytes);
    TestPushLink middle(Pool(), 16, kBufferBytes, Processing::OnTask);
    TestPushLink tail(Pool(), 16, kBufferBytes, Processing::InPushingThread);
    head.LinkToFollowing(&middle);
    middle.LinkToFollowing(&tail);

    PushAll(head, middle, 0, kBuffers);
    ASSERT_TRUE(tail.WaitForCalls(static_cast<int>(kBuffers)));
    EXPECT_EQ(tail.received, Sequence(0, kBuffers));
    EXPECT_NE(tail.lastThread, std::this_thread::get_id());
    EXPECT_EQ(tail.lastThread, middle.lastThread);
    EXPECT_TRUE(middle.Running());
    EXPECT_FALSE(tail.Running());

    StopWithinTimeOut(head);
    EXPECT_FALSE(middle.Running());
    EXPECT_EQ(middle.PendingCount(), 0);
    EXPECT_EQ(middle.calls.load(), static_cast<int>(kBuffers));
}

TEST_F(ChainTest, ThreePushesBeforeTheTaskStartsAreThreeProcessCalls)
{
    StartGate().Reset();
    Pool().SetThreadStartFunc(&WaitAtStartGate);
    TestHead head(16, kBufferBytes);
    TestPushLink sink(Pool(), 16, kBufferBytes, Processing::OnTask);
    head.LinkToFollowing(&sink);

    for (uint32_t sequence = 0; sequence < 3; ++sequence)
        ASSERT_TRUE(head.Push(sequence));
    EXPECT_EQ(sink.PendingCount(), 3);
    EXPECT_EQ(sink.calls.load(), 0);

    StartGate().Set();
    ASSERT_TRUE(sink.WaitForCalls(3));
    StopWithinTimeOut(head);
    EXPECT_EQ(sink.calls.load(), 3);
    EXPECT_EQ(sink.received, Sequence(0, 3));
}

TEST_F(ChainTest, StopOnThePushHeadStopsEveryInternalLinkDownstreamAndAPushStartsAgain)
{
    TestHead head(16, kBufferBytes);
    TestPushLink first(Pool(), 16, kBufferBytes, Processing::OnTask);
    TestPushLink second(Pool(), 16, kBufferBytes, Processing::OnTask);
    head.LinkToFollowing(&first);
    first.LinkToFollowing(&second);

    PushAll(head, first, 0, 3);
    ASSERT_TRUE(second.WaitForCalls(3));
    StopWithinTimeOut(head);
    for (TestPushLink* link : { &first, &second }) {
        EXPECT_FALSE(link->Running());
        EXPECT_EQ(link->PendingCount(), 0);
    }

    PushAll(head, first, 3, 2);
    ASSERT_TRUE(second.WaitForCalls(5));
    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(second.Running());
    EXPECT_EQ(second.received, Sequence(0, 5));
    StopWithinTimeOut(head);
}

TEST_F(ChainTest, ASynchronousLinkProcessesInThePushingThreadAndOnlyForwardsItsStop)
{
    TestHead head(16, kBufferBytes);
    TestPushLink analyser(Pool(), 16, kBufferBytes, Processing::InPushingThread);
    TestPushLink sink(Pool(), 16, kBufferBytes, Processing::OnTask);
    head.LinkToFollowing(&analyser);
    analyser.LinkToFollowing(&sink);

    ASSERT_TRUE(head.Push(0));
    ASSERT_TRUE(head.Push(1));
    // Already done when the pushes return, in this thread.
    EXPECT_EQ(analyser.calls.load(), 2);
    EXPECT_EQ(analyser.lastThread, std::this_thread::get_id());
    EXPECT_FALSE(analyser.Running());
    ASSERT_TRUE(sink.WaitForCalls(2));
    EXPECT_EQ(sink.received, Sequence(0, 2));
    EXPECT_EQ(Pool().ThreadCount(), 1u);

    StopWithinTimeOut(head);
    EXPECT_FALSE(sink.Running());
    EXPECT_EQ(sink.PendingCount(), 0);
}

TEST_F(ChainTest, PullChainDeliversEveryBufferFromTheSourceTaskToTheTail)
{
    constexpr long kBuffers = 300;
    TestSource source(Pool(), 4, kBufferBytes);
    TestPullLink middle(Pool(), 4, kBufferBytes);
    TestTail tail;
    source.LinkToFollowing(&middle);
    middle.LinkToFollowing(&tail);

    // Reads as the output device would, waiting for the middle link whenever nothing is
    // ready; every BeginRead is also a new request.
    auto readAll = [&](long first, long count) {
        std::vector<long> read;
        while (static_cast<long>(read.size()) < count) {
            unsigned char** slot = tail.BeginRead();
            if (!slot) {
                if (!WaitFor(middle.called))
                    break;
                continue;
            }
            read.push_back(SequenceOf(*slot, kBufferBytes));
            tail.EndRead();
        }
        EXPECT_EQ(read, Sequence(first, count));
    };

    readAll(0, kBuffers);
    StopWithinTimeOut(tail);
    // The middle task asks the source for data: it must end before the source stops.
    EXPECT_FALSE(source.followingRunningAtStop);
    for (InternalPullLink* link : std::initializer_list<InternalPullLink*> { &source, &middle }) {
        EXPECT_FALSE(link->Running());
        EXPECT_EQ(link->PendingCount(), 0);
    }
    readAll(kBuffers, 5);
    StopWithinTimeOut(tail);
}

TEST_F(ChainTest, AFailedTaskStartIsRetriedByTheNextPushAndLosesNoBuffer)
{
    m_pool = std::make_unique<ThreadPool>("failing pool", 4, &MakeFailingWhenAsked);
    TestHead head(16, kBufferBytes);
    TestPushLink sink(Pool(), 16, kBufferBytes, Processing::OnTask);
    head.LinkToFollowing(&sink);

    s_failThreadStarts.store(true);
    const bool pushed = head.Push(0) && head.Push(1);
    s_failThreadStarts.store(false);
    ASSERT_TRUE(pushed);
    EXPECT_FALSE(sink.Running());
    EXPECT_EQ(sink.PendingCount(), 2);

    ASSERT_TRUE(head.Push(2));
    ASSERT_TRUE(sink.WaitForCalls(3));
    EXPECT_TRUE(sink.Running());
    EXPECT_EQ(sink.received, Sequence(0, 3));
    StopWithinTimeOut(head);
}

TEST_F(ChainTest, StopAfterThePoolHasClosedForgetsPendingBuffersWithoutWaiting)
{
    TestHead head(16, kBufferBytes);
    TestPushLink sink(Pool(), 16, kBufferBytes, Processing::OnTask);
    head.LinkToFollowing(&sink);
    Pool().AppCanExit();

    // The closing pool drops the task: nobody will ever signal its end.
    for (uint32_t sequence = 0; sequence < 3; ++sequence)
        ASSERT_TRUE(head.Push(sequence));
    EXPECT_EQ(sink.PendingCount(), 3);

    StopWithinTimeOut(head);
    EXPECT_FALSE(sink.Running());
    EXPECT_EQ(sink.PendingCount(), 0);
    EXPECT_EQ(sink.calls.load(), 0);
}
