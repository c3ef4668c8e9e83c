/*
 * Stores and counts rate-limit events in rate_events. Each call runs as one
 * Database::WithTransaction. Counts include rows whose occurred_at is at or after the cutoff, and
 * pruning deletes rows older than a time.
 */
#include "server/db/RateEventTable.h"

namespace CuemoraServer {

void RateEventTable::Record(std::string_view key, std::int64_t now)
{
    m_database.WithTransaction([&](Session& session) {
        session.Execute("INSERT INTO rate_events (event_key, occurred_at) VALUES (?, ?)", { key, now });
    });
}

std::int64_t RateEventTable::CountSince(std::string_view key, std::int64_t since)
{
    std::int64_t count = 0;
    m_database.WithTransaction(
        [&](Session& session) {
            auto row = session.QueryOne<std::int64_t>(
                "SELECT COUNT(*) FROM rate_events WHERE event_key = ? AND occurred_at >= ?", { key, since });
            // COUNT(*) yields one row even for an unknown key, so the fallback to zero covers only
            // a missing result.
            count = row ? std::get<0>(*row) : 0;
        },
        TransactionKind::SingleRead);
    return count;
}

std::int64_t RateEventTable::RecordAndCount(std::string_view key, std::int64_t now, std::int64_t since)
{
    std::int64_t count = 0;
    m_database.WithTransaction([&](Session& session) {
        // The insert comes first inside the same transaction, so the count sees it: with since 100
        // and now 130, a key holding events at 90 and 120 yields 2.
        session.Execute("INSERT INTO rate_events (event_key, occurred_at) VALUES (?, ?)", { key, now });
        auto row = session.QueryOne<std::int64_t>(
            "SELECT COUNT(*) FROM rate_events WHERE event_key = ? AND occurred_at >= ?", { key, since });
        count = row ? std::get<0>(*row) : 0;
    });
    return count;
}

std::size_t RateEventTable::PruneBefore(std::int64_t before)
{
    std::size_t deleted = 0;
    m_database.WithTransaction([&](Session& session) {
        // Execute returns the number of rows the DELETE removed.
        deleted = session.Execute("DELETE FROM rate_events WHERE occurred_at < ?", { before });
    });
    return deleted;
}

} // namespace CuemoraServer
