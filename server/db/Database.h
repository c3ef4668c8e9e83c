#pragma once

#include "server/db/Session.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Poco::Data {
class SessionPool;
}

namespace CuemoraServer {

enum class TransactionKind {
    // Takes the write lock at the start (SQLite) or runs serializable (PostgreSQL).
    Write,
    // A consistent snapshot for reads only.
    Read,
};

// The server's database: a pool of connections to one SQLite file or one PostgreSQL database, its
// schema brought up to date when it is opened. Thread-safe: any number of threads, and of server
// processes sharing the file or cluster, may run transactions at once.
//
// Errors: every failure throws DatabaseError (see DatabaseError.h); nothing else leaves this layer
// except what a transaction body throws itself.
class Database {
public:
    // Opens the database a URL names and applies the schema steps it lacks:
    //   sqlite:<path>                      the file is created if missing
    //   postgresql:<libpq keyword=value …> pairs separated by single spaces; Poco's connector splits
    //                                      on spaces, so no value may contain one
    static std::unique_ptr<Database> Open(std::string_view url);

    ~Database();

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Dialect GetDialect() const { return m_dialect; }

    // Runs body in one transaction on a pooled connection and commits it. When the database asks
    // for a retry (another writer, a serialization failure, a lost connection) the transaction is
    // rolled back and body runs again, a bounded number of times; so body must have no effect but
    // its statements and the results it assigns. Anything body throws rolls back and propagates.
    // Not re-entrant: body must not call WithTransaction.
    void WithTransaction(const std::function<void(Session&)>& body, TransactionKind kind = TransactionKind::Write);

    // The schema version the database is at.
    int SchemaVersion();

private:
    Database(Dialect dialect, std::string connection, std::unique_ptr<Poco::Data::SessionPool> pool);

    enum class Isolation { Write, Read, Migration };
    void RunTransaction(const std::function<void(Session&)>& body, Isolation isolation);
    void Migrate();
    void CheckServerAnswers();

    Dialect m_dialect;
    std::string m_connection;
    std::unique_ptr<Poco::Data::SessionPool> m_pool;
};

} // namespace CuemoraServer
