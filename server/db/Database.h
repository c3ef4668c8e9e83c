#pragma once

#include "server/db/Session.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace Poco::Data {
class SessionPool;
}

namespace CuemoraServer {

enum class TransactionKind {
    // Takes the write lock at the start (SQLite) or runs serializable (PostgreSQL).
    Write,
    // For a write whose body first takes its own lock (Session::LockKey): read committed on
    // PostgreSQL, so that writers under different keys never fail each other; the same as
    // Write on SQLite, where one writer runs at a time anyway.
    LockedWrite,
    // A consistent snapshot for reads only.
    Read,
    // A body of exactly one reading statement, run without a transaction around it: one
    // statement sees one snapshot on both databases, and the BEGIN and COMMIT it saves are most
    // of the cost of a small read.
    SingleRead,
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
    // `connections` bounds the pool: at least the number of threads that run transactions at
    // once, or the surplus waits and retries.
    static std::unique_ptr<Database> Open(std::string_view url, std::size_t connections = kDefaultConnections);
    static constexpr std::size_t kDefaultConnections = 32;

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

    enum class Isolation { Write, LockedWrite, Read, SingleRead, Migration };
    void RunTransaction(const std::function<void(Session&)>& body, Isolation isolation);
    void Migrate();
    void CheckServerAnswers();

    Dialect m_dialect;
    std::string m_connection;
    std::unique_ptr<Poco::Data::SessionPool> m_pool;
    // SQLite has one writer at a time: this process's writers queue here instead of in
    // SQLite's busy handler, which sleeps.
    std::mutex m_sqliteWriter;
    // After a failed connection attempt, PostgreSQL is pinged before the next one.
    std::atomic<bool> m_connectFailed { false };
};

} // namespace CuemoraServer
