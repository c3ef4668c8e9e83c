#pragma once

#include "server/security/RateEventStore.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace CuemoraServer {

// The rate events of one server process, in memory. Events older than the retention
// are dropped as new ones arrive, so many distinct keys (an attacker varying the
// address he claims) cannot grow it without bound. Any thread.
class InMemoryRateEventStore final : public RateEventStore {
public:
    static constexpr RateClock::duration kDefaultRetention = std::chrono::minutes(10);

    explicit InMemoryRateEventStore(RateClock::duration retention = kDefaultRetention);

    void Record(const std::string& key, RateTime time) override;
    std::size_t Count(const std::string& key, RateTime since) override;

    // The number of keys with events kept.
    std::size_t KeyCount() const;

private:
    void DropOlderThan(RateTime limit);

    const RateClock::duration m_retention;
    mutable std::mutex m_mutex;
    // Each key's events in the order recorded.
    std::unordered_map<std::string, std::deque<RateTime>> m_events;
    std::size_t m_recordsSinceSweep = 0;
};

} // namespace CuemoraServer
