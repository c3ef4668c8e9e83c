#pragma once

#include "server/db/Database.h"

#include <cstdint>
#include <string_view>

namespace CuemoraServer {

// The table of timestamped events under a key (such as code checks per address), kept in the
// database so that every server process sharing it counts the same events for a rate limit.
// Stateless over the Database the caller owns; callable from any thread; failures throw
// DatabaseError. Times are Unix seconds.
class RateEventTable {
public:
    explicit RateEventTable(Database& database)
        : m_database(database)
    {
    }

    void Record(std::string_view key, std::int64_t now);

    // The events of key at or after since.
    std::int64_t CountSince(std::string_view key, std::int64_t since);

    // Records an event and returns how many the key has at or after since, this one included, in
    // one transaction: two processes recording at once both see each other's event.
    std::int64_t RecordAndCount(std::string_view key, std::int64_t now, std::int64_t since);

    // Deletes every event before the given time; returns how many went.
    std::size_t PruneBefore(std::int64_t before);

private:
    Database& m_database;
};

} // namespace CuemoraServer
