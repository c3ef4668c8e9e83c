#include "server/security/RateLimiter.h"

#include <exception>
#include <utility>

namespace CuemoraServer {

RateLimiter::RateLimiter(RateEventStore& store, std::size_t perMinute, Now now)
    : m_store(store)
    , m_perMinute(perMinute)
    , m_now(std::move(now))
{
}

RateLimiter::Verdict RateLimiter::Check(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    try {
        const RateTime now = m_now();
        if (m_store.Count(key, now - kWindow) >= m_perMinute)
            return Verdict::kRefused;
        m_store.Record(key, now);
        return Verdict::kAllowed;
    } catch (const std::exception&) {
        // A limiter that cannot count must fail closed: guessing is what it prevents.
        return Verdict::kRefused;
    }
}

RateLimiter::Verdict RateLimiter::Peek(const std::string& key)
{
    // Without the lock: it records nothing, and every request asks, so it must not queue.
    try {
        return m_store.Count(key, m_now() - kWindow) >= m_perMinute ? Verdict::kRefused : Verdict::kAllowed;
    } catch (const std::exception&) {
        return Verdict::kRefused;
    }
}

} // namespace CuemoraServer
