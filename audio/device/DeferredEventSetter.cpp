#include "audio/device/DeferredEventSetter.h"

#include <algorithm>
#include <chrono>

namespace Orvex {

namespace {

    // The thread waits for posts; this only bounds one wait of the loop.
    constexpr unsigned int kIdleWaitMs = 60 * 1000;

    std::int64_t Now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

} // namespace

// Memory ordering.
// - Ask stores the due time, then the request with release (the due time and the caller's
//   view of the event go with it), then adds to m_asked with release; the setter's thread
//   loads m_asked with acquire before it takes the request, so a count it has seen comes
//   with the request stored before it.
// - The thread takes the request with an acquire exchange, pairing with the store, so the
//   due time it reads next is that request's or a later one's (a request on its way to
//   replace it). A request not yet due is put back with release unless a newer one has
//   taken its place, which replaces it.
// - Once it has set the event, the thread stores the count it read before with release.
//   Flush loads m_carriedOut with acquire: once it has reached the count Flush read, the
//   event has been set and is no longer touched.
// - m_flushing and m_quit only cut waits short: each is changed before a post, and the
//   thread reads them after the wait that post ends.

DeferredEventSetter::DeferredEventSetter()
    : m_thread([this] { Run(); })
{
}

DeferredEventSetter::~DeferredEventSetter()
{
    m_quit.store(true, std::memory_order_release);
    m_wake.Post();
    m_thread.join();
}

void DeferredEventSetter::SetSoon(Event* event) { Ask(event, 0); }

void DeferredEventSetter::SetAfter(Event* event, double delayMs)
{
    Ask(event, Now() + static_cast<std::int64_t>(delayMs * 1e6));
}

void DeferredEventSetter::Ask(Event* event, std::int64_t due)
{
    m_due.store(due, std::memory_order_relaxed);
    m_request.store(event, std::memory_order_release);
    m_asked.fetch_add(1, std::memory_order_release);
    m_wake.Post();
}

void DeferredEventSetter::Flush()
{
    m_flushing.fetch_add(1, std::memory_order_acq_rel);
    const std::uint64_t asked = m_asked.load(std::memory_order_acquire);
    m_wake.Post();
    for (std::uint64_t done = m_carriedOut.load(std::memory_order_acquire); done < asked;
         done = m_carriedOut.load(std::memory_order_acquire))
        m_carriedOut.wait(done, std::memory_order_acquire);
    m_flushing.fetch_sub(1, std::memory_order_acq_rel);
}

void DeferredEventSetter::Run()
{
    for (;;) {
        const std::uint64_t asked = m_asked.load(std::memory_order_acquire);
        const bool quitting = m_quit.load(std::memory_order_acquire);
        // Only this thread stores m_carriedOut.
        if (asked == m_carriedOut.load(std::memory_order_relaxed)) {
            if (quitting)
                return;
            (void)m_wake.Wait(kIdleWaitMs);
            continue;
        }
        if (Event* event = m_request.exchange(nullptr, std::memory_order_acquire)) {
            const bool hurried = quitting || m_flushing.load(std::memory_order_acquire) > 0;
            const std::int64_t remaining = hurried ? 0 : m_due.load(std::memory_order_relaxed) - Now();
            if (remaining > 0) {
                Event* empty = nullptr;
                (void)m_request.compare_exchange_strong(
                    empty, event, std::memory_order_release, std::memory_order_relaxed);
                // A new request, a flush or the end posts, which cuts the wait short.
                (void)m_wake.Wait(
                    static_cast<unsigned int>(std::min<std::int64_t>((remaining + 999999) / 1000000, kIdleWaitMs)));
                continue;
            }
            event->Set();
        }
        m_carriedOut.store(asked, std::memory_order_release);
        m_carriedOut.notify_all();
    }
}

} // namespace Orvex
