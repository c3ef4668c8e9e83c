#pragma once

#include "server/security/RateEventStore.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace CuemoraServer {

// Allows at most a number of attempts per window for each key ("codecheck:addr:<client>",
// "register:email:<address>"), over a sliding window (a minute unless told). Only allowed
// attempts are recorded, so a key recovers a window after its burst however often it is
// refused meanwhile. Borrows its store, which must outlive it. A store that cannot count
// throws through Check and Peek: the attempt fails and nothing is allowed. Any thread; one
// process's checks of a key are serialised, so its limit holds under concurrent requests.
class RateLimiter {
public:
    enum class Verdict { kAllowed, kRefused };
    using Now = std::function<RateTime()>;

    static constexpr RateClock::duration kWindow = std::chrono::minutes(1);

    // `now` gives the current time; tests pass a clock of their own.
    RateLimiter(RateEventStore& store, std::size_t perWindow, Now now = RateClock::now);
    RateLimiter(RateEventStore& store, std::size_t perWindow, RateClock::duration window, Now now = RateClock::now);

    RateLimiter(const RateLimiter&) = delete;
    RateLimiter& operator=(const RateLimiter&) = delete;

    // Counts the attempts when all of them are allowed, or none. A limit of 0 refuses every
    // attempt.
    Verdict Check(const std::string& key, std::size_t attempts = 1);
    // Whether `recent` attempts within the last window are past the limit: for callers that
    // count the events themselves, in a query of their own.
    bool Exceeded(std::size_t recent) const { return recent >= m_perWindow; }
    RateClock::duration Window() const { return m_window; }

    // What Check would answer now, without counting anything: for limits that count only
    // failed attempts, asked before each attempt, with Check recording each failure.
    Verdict Peek(const std::string& key, std::size_t attempts = 1);

private:
    RateEventStore& m_store;
    const std::size_t m_perWindow;
    const RateClock::duration m_window;
    const Now m_now;
    std::mutex m_mutex;
};

} // namespace CuemoraServer
