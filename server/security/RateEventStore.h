#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace CuemoraServer {

using RateClock = std::chrono::system_clock;
using RateTime = RateClock::time_point;

// Where the rate limiter keeps the attempts it allowed, one event per attempt and key.
// Wall-clock times, so that server processes sharing one database count together. A
// store that cannot answer throws; the limiter then refuses. Implementations must be
// safe to call from any thread.
class RateEventStore {
public:
    virtual ~RateEventStore() = default;

    virtual void Record(const std::string& key, RateTime time) = 0;
    // The events of `key` at or after `since`.
    virtual std::size_t Count(const std::string& key, RateTime since) = 0;
};

} // namespace CuemoraServer
