#pragma once

#include "server/db/RateEventTable.h"
#include "server/security/RateEventStore.h"

namespace CuemoraServer {

// The rate limiter's events kept in the database, so that every server process sharing
// it counts the same attempts. Borrows the database; any thread; failures throw.
class DatabaseRateEventStore final : public RateEventStore {
public:
    explicit DatabaseRateEventStore(Database& database)
        : m_table(database)
    {
    }

    void Record(const std::string& key, RateTime time) override;
    std::size_t Count(const std::string& key, RateTime since) override;

private:
    RateEventTable m_table;
};

} // namespace CuemoraServer
