#include "server/security/InMemoryRateEventStore.h"

#include <algorithm>

namespace CuemoraServer {

namespace {

    // A sweep visits every key; doing it once per this many records keeps its cost per
    // record constant.
    constexpr std::size_t kRecordsPerSweep = 1024;

} // namespace

InMemoryRateEventStore::InMemoryRateEventStore(RateClock::duration retention)
    : m_retention(retention)
{
}

void InMemoryRateEventStore::Record(const std::string& key, RateTime time)
{
    std::lock_guard lock(m_mutex);
    m_events[key].push_back(time);
    if (++m_recordsSinceSweep >= kRecordsPerSweep) {
        m_recordsSinceSweep = 0;
        DropOlderThan(time - m_retention);
    }
}

std::size_t InMemoryRateEventStore::Count(const std::string& key, RateTime since)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_events.find(key);
    if (found == m_events.end())
        return 0;
    const std::deque<RateTime>& events = found->second;
    // Times of one key are recorded in order, except when the clock is set back; a count
    // that looks at every event stays right either way.
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(), [since](RateTime time) { return time >= since; }));
}

std::size_t InMemoryRateEventStore::KeyCount() const
{
    std::lock_guard lock(m_mutex);
    return m_events.size();
}

void InMemoryRateEventStore::DropOlderThan(RateTime limit)
{
    for (auto it = m_events.begin(); it != m_events.end();) {
        std::deque<RateTime>& events = it->second;
        std::erase_if(events, [limit](RateTime time) { return time < limit; });
        if (events.empty())
            it = m_events.erase(it);
        else
            ++it;
    }
}

} // namespace CuemoraServer
