#include "server/db/DatabaseRateEventStore.h"

#include <chrono>

namespace CuemoraServer {

namespace {

    // Longer than any limiter's window: the longest is an hour.
    constexpr auto kKeptFor = std::chrono::hours(2);

    std::int64_t UnixSeconds(RateTime time)
    {
        return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    }

} // namespace

void DatabaseRateEventStore::Record(const std::string& key, RateTime time)
{
    m_table.Record(key, UnixSeconds(time));
    // Only counted attempts are recorded, so pruning here keeps the table to the last two
    // hours' at little cost.
    m_table.PruneBefore(UnixSeconds(time - kKeptFor));
}

std::size_t DatabaseRateEventStore::Count(const std::string& key, RateTime since)
{
    return static_cast<std::size_t>(m_table.CountSince(key, UnixSeconds(since)));
}

} // namespace CuemoraServer
