/*
 * Sliding-window limiter over a borrowed RateEventStore. Check counts the key's events within the
 * last window, refuses when the new attempts would pass the limit, and otherwise records one event
 * per attempt, all at the same time. The mutex makes the count and the records of one Check a
 * single step within this process.
 */
#include "server/security/RateLimiter.h"

#include <utility>

namespace CuemoraServer {

RateLimiter::RateLimiter(RateEventStore& store, std::size_t perWindow, Now now)
    : RateLimiter(store, perWindow, kWindow, std::move(now))
{
}

RateLimiter::RateLimiter(RateEventStore& store, std::size_t perWindow, RateClock::duration window, Now now)
    : m_store(store)
    , m_perWindow(perWindow)
    , m_window(window)
    , m_now(std::move(now))
{
}

RateLimiter::Verdict RateLimiter::Check(const std::string& key, std::size_t attempts)
{
    std::lock_guard lock(m_mutex);
    const RateTime now = m_now();
    // With perWindow 5 and 4 events in the window, 1 attempt makes 5 and is allowed. 2 attempts
    // make 6 and are refused, with nothing recorded.
    if (m_store.Count(key, now - m_window) + attempts > m_perWindow)
        return Verdict::kRefused;
    for (std::size_t i = 0; i < attempts; ++i)
        m_store.Record(key, now);
    return Verdict::kAllowed;
}

RateLimiter::Verdict RateLimiter::Peek(const std::string& key, std::size_t attempts)
{
    // Without the lock: it records nothing, and every request asks, so it must not queue.
    return m_store.Count(key, m_now() - m_window) + attempts > m_perWindow ? Verdict::kRefused : Verdict::kAllowed;
}

} // namespace CuemoraServer
