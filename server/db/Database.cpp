#include "server/db/Database.h"

#include "server/db/DatabaseError.h"
#include "server/db/PocoErrors.h"
#include "server/db/Schema.h"

#include <Poco/Data/DataException.h>
#include <Poco/Data/PooledSessionImpl.h>
#include <Poco/Data/PostgreSQL/Connector.h>
#include <Poco/Data/PostgreSQL/SessionImpl.h>
#include <Poco/Data/SQLite/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/SessionPool.h>
#include <Poco/Exception.h>

#include <libpq-fe.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace CuemoraServer {

namespace {

    constexpr std::string_view kSQLitePrefix = "sqlite:";
    constexpr std::string_view kPostgreSQLPrefix = "postgresql:";
    constexpr int kIdleSeconds = 60;
    // How long SQLite waits for another connection's write lock before reporting busy.
    constexpr std::size_t kSQLiteBusySeconds = 10;
    constexpr int kMaxAttempts = 12;
    constexpr std::chrono::milliseconds kFirstBackoff { 5 };
    constexpr std::chrono::milliseconds kMaxBackoff { 200 };
    // The key of the PostgreSQL advisory lock that serialises schema upgrades between server
    // processes: "CUEMORA1" read as a number.
    constexpr std::int64_t kMigrationLockKey = 0x4355454d4f524131;

    thread_local bool t_inTransaction = false;

    // Sleeps before another attempt and doubles the next pause, up to a limit. A random share of
    // the pause keeps attempts that collided from colliding again.
    void PauseBeforeRetry(std::chrono::milliseconds& backoff)
    {
        thread_local std::minstd_rand random(std::random_device {}());
        std::uniform_int_distribution<std::int64_t> pause(backoff.count() / 2, backoff.count());
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        backoff = std::min(backoff * 2, kMaxBackoff);
    }

    // WAL lets readers go on while one connection writes, in this process or another. The mode is
    // stored in the file, so setting it once per open is enough; but the switch needs the file to
    // itself and SQLite reports busy at once, not after its timeout, while another process is
    // opening it too.
    void UseWriteAheadLog(Poco::Data::SessionPool& pool)
    {
        auto backoff = kFirstBackoff;
        for (int attempt = 1;; ++attempt) {
            try {
                Poco::Data::Session session = pool.get();
                Poco::Data::Statement statement(session);
                std::string mode;
                statement << "PRAGMA journal_mode = WAL", Poco::Data::Keywords::into(mode);
                statement.execute();
                return;
            } catch (const Poco::Exception& exception) {
                DatabaseError error = DatabaseErrorFrom(exception, "cannot open the database");
                if (error.GetKind() != DatabaseError::Kind::Transient || attempt >= kMaxAttempts)
                    throw error;
            }
            PauseBeforeRetry(backoff);
        }
    }

    void RegisterConnectors()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            Poco::Data::SQLite::Connector::registerConnector();
            Poco::Data::PostgreSQL::Connector::registerConnector();
        });
    }

    // Sets up every new connection of the pool before its first use.
    class ConfiguredSessionPool : public Poco::Data::SessionPool {
    public:
        // A thread beyond `connections` gets a Transient error and its transaction is retried
        // after a pause.
        ConfiguredSessionPool(
            const std::string& connector, const std::string& connection, Dialect dialect, int connections)
            : Poco::Data::SessionPool(connector, connection, 1, connections, kIdleSeconds)
            , m_dialect(dialect)
        {
        }

    protected:
        void customizeSession(Poco::Data::Session& session) override
        {
            if (m_dialect != Dialect::SQLite)
                return;
            session.setConnectionTimeout(kSQLiteBusySeconds);
            // SQLite ignores REFERENCES and ON DELETE CASCADE unless each connection asks.
            Poco::Data::Statement statement(session);
            statement << "PRAGMA foreign_keys = ON";
            statement.execute();
        }

    private:
        Dialect m_dialect;
    };

    // The libpq connection under a pooled session (the pool's own accessor is protected;
    // naming it through a derived class is how C++ grants that): statements run on it
    // directly, prepared once per connection. Poco's PostgreSQL connector finishes a libpq
    // connection only while it is healthy: one that the database server dropped would stay
    // allocated after the pool lets it go. FinishLost finishes it: reset reconnects it in
    // place, so that the connector's disconnect then frees it. Whatever the reset answers, the
    // connection never returns to the pool healthy, with settings the connector no longer
    // knows.
    class PooledConnection final : public Poco::Data::PooledSessionImpl {
    public:
        // The libpq connection under a pooled PostgreSQL session; null for any other.
        static Poco::Data::PostgreSQL::SessionHandle* Handle(Poco::Data::Session& pooled)
        {
            auto* outer = dynamic_cast<Poco::Data::PooledSessionImpl*>(pooled.impl());
            if (!outer)
                return nullptr;
            auto* inner = dynamic_cast<Poco::Data::PostgreSQL::SessionImpl*>((outer->*(&PooledConnection::impl))());
            return inner ? &inner->handle() : nullptr;
        }

        static void FinishLost(Poco::Data::Session& pooled)
        {
            Poco::Data::PostgreSQL::SessionHandle* handle = Handle(pooled);
            if (!handle || handle->isConnected())
                return;
            handle->reset();
            handle->disconnect();
        }
    };

    class TransactionFlag {
    public:
        TransactionFlag()
        {
            assert(!t_inTransaction && "WithTransaction is not re-entrant");
            t_inTransaction = true;
        }
        ~TransactionFlag() { t_inTransaction = false; }

        TransactionFlag(const TransactionFlag&) = delete;
        TransactionFlag& operator=(const TransactionFlag&) = delete;
    };

} // namespace

std::unique_ptr<Database> Database::Open(std::string_view url, std::size_t connections)
{
    RegisterConnectors();
    Dialect dialect;
    std::string connector;
    std::string connection;
    if (url.starts_with(kSQLitePrefix)) {
        dialect = Dialect::SQLite;
        connector = "SQLite";
        connection = url.substr(kSQLitePrefix.size());
    } else if (url.starts_with(kPostgreSQLPrefix)) {
        dialect = Dialect::PostgreSQL;
        connector = "PostgreSQL";
        connection = url.substr(kPostgreSQLPrefix.size());
    } else {
        throw DatabaseError(DatabaseError::Kind::Failure, "a database URL starts with sqlite: or postgresql:");
    }
    if (connection.empty())
        throw DatabaseError(DatabaseError::Kind::Failure, "the database URL names no database");

    std::unique_ptr<Poco::Data::SessionPool> pool;
    try {
        pool = std::make_unique<ConfiguredSessionPool>(
            connector, connection, dialect, static_cast<int>(std::max<std::size_t>(connections, 1)));
    } catch (const Poco::Exception& exception) {
        throw DatabaseErrorFrom(exception, "cannot open the database");
    }

    if (dialect == Dialect::SQLite)
        UseWriteAheadLog(*pool);
    std::unique_ptr<Database> database(new Database(dialect, connection, std::move(pool)));
    database->Migrate();
    return database;
}

Database::Database(Dialect dialect, std::string connection, std::unique_ptr<Poco::Data::SessionPool> pool)
    : m_dialect(dialect)
    , m_connection(std::move(connection))
    , m_pool(std::move(pool))
{
}

Database::~Database()
{
    try {
        m_pool->shutdown();
    } catch (const Poco::Exception&) {
        // Closing connections at shutdown has nobody left to tell.
    }
}

void Database::WithTransaction(const std::function<void(Session&)>& body, TransactionKind kind)
{
    switch (kind) {
    case TransactionKind::Write:
        return RunTransaction(body, Isolation::Write);
    case TransactionKind::LockedWrite:
        return RunTransaction(body, Isolation::LockedWrite);
    case TransactionKind::Read:
        return RunTransaction(body, Isolation::Read);
    case TransactionKind::SingleRead:
        return RunTransaction(body, Isolation::SingleRead);
    }
}

int Database::SchemaVersion()
{
    std::int64_t version = 0;
    RunTransaction(
        [&](Session& session) {
            auto row = session.QueryOne<std::optional<std::int64_t>>("SELECT MAX(version) FROM schema_version");
            version = row ? std::get<0>(*row).value_or(0) : 0;
        },
        Isolation::Read);
    return static_cast<int>(version);
}

void Database::RunTransaction(const std::function<void(Session&)>& body, Isolation isolation)
{
    TransactionFlag flag;
    auto backoff = kFirstBackoff;
    for (int attempt = 1;; ++attempt) {
        // A connection the database server dropped (a restart of it, say) fails whatever runs
        // on it; before anything was committed the transaction is run again on a new one, and
        // the pool never hands the dead one out again.
        bool lostBeforeCommit = false;
        try {
            // Poco's connector leaks the libpq connection of every failed attempt: before the pool
            // opens a new connection (or retries a failed one) the server is pinged instead, which
            // frees all it takes. Connections already open are reused without a ping.
            if (m_dialect == Dialect::PostgreSQL
                && (m_connectFailed.load() || (m_pool->idle() == 0 && m_pool->allocated() < m_pool->capacity())))
                CheckServerAnswers();
            std::unique_lock<std::mutex> writer(m_sqliteWriter, std::defer_lock);
            if (m_dialect == Dialect::SQLite && isolation != Isolation::Read && isolation != Isolation::SingleRead)
                writer.lock();
            Poco::Data::Session pooled = [&] {
                try {
                    Poco::Data::Session got = m_pool->get();
                    m_connectFailed.store(false);
                    return got;
                } catch (const Poco::Data::SessionPoolExhaustedException& exception) {
                    throw DatabaseErrorFrom(exception, "no database connection");
                } catch (const Poco::Exception& exception) {
                    m_connectFailed.store(true);
                    throw DatabaseErrorFrom(exception, "no database connection");
                }
            }();
            bool committing = false;
            const auto noteLostConnection = [&] {
                if (m_dialect != Dialect::PostgreSQL || pooled.isConnected())
                    return;
                lostBeforeCommit = !committing;
                PooledConnection::FinishLost(pooled);
            };
            Session session(
                pooled, m_dialect, m_dialect == Dialect::PostgreSQL ? PooledConnection::Handle(pooled) : nullptr);
            if (isolation == Isolation::SingleRead) {
                try {
                    body(session);
                } catch (const DatabaseError&) {
                    noteLostConnection();
                    throw;
                }
                return;
            }
            if (m_dialect == Dialect::SQLite) {
                // IMMEDIATE takes the write lock at BEGIN, waiting up to the busy timeout; a
                // deferred transaction that reads first and then writes could instead fail
                // outright when another connection wrote in between.
                if (isolation == Isolation::Read)
                    session.Execute("BEGIN DEFERRED");
                else
                    session.Execute("BEGIN IMMEDIATE");
            } else if (isolation == Isolation::Write) {
                // Serializable writes need no row locks in the statements, which SQLite could not
                // parse; a conflict surfaces as a serialization failure and a retry. The COMMIT
                // goes through a statement too, whose error carries the SQLSTATE that says so.
                try {
                    session.Execute("BEGIN ISOLATION LEVEL SERIALIZABLE");
                } catch (const DatabaseError&) {
                    noteLostConnection();
                    throw;
                }
            } else {
                // Reads, migrations and writers under a lock of their own cannot fail at COMMIT
                // for serialization: their BEGIN and COMMIT go straight to the server, one round
                // trip each where a statement of Poco's connector takes three. The level is the
                // connection's default, set only when it changes. Migrations wait on an advisory
                // lock and must then see what the previous holder committed, which a snapshot
                // taken before the wait would hide.
                const Poco::UInt32 level = isolation == Isolation::Read
                    ? Poco::Data::Session::TRANSACTION_REPEATABLE_READ
                    : Poco::Data::Session::TRANSACTION_READ_COMMITTED;
                try {
                    if (pooled.getTransactionIsolation() != level)
                        pooled.setTransactionIsolation(level);
                    pooled.begin();
                } catch (const Poco::Exception& exception) {
                    noteLostConnection();
                    throw DatabaseErrorFrom(exception, "cannot begin a transaction");
                }
            }
            const bool direct = m_dialect == Dialect::PostgreSQL && isolation != Isolation::Write;
            try {
                body(session);
                committing = true;
                if (direct) {
                    try {
                        pooled.commit();
                    } catch (const Poco::Exception& exception) {
                        throw DatabaseErrorFrom(exception, "cannot commit");
                    }
                } else {
                    session.Execute("COMMIT");
                }
            } catch (...) {
                noteLostConnection();
                // PostgreSQL has already ended a transaction whose COMMIT failed; SQLite keeps
                // one open after a busy COMMIT.
                try {
                    if (direct) {
                        // After a failed COMMIT the connector's own idea of the transaction is
                        // not to be trusted: such a connection is not used again.
                        if (committing)
                            throw DatabaseError(DatabaseError::Kind::Failure, "commit failed");
                        try {
                            pooled.rollback();
                        } catch (const Poco::Exception& exception) {
                            throw DatabaseErrorFrom(exception, "cannot roll back");
                        }
                    } else if (!committing || m_dialect == Dialect::SQLite) {
                        session.Execute("ROLLBACK");
                    }
                } catch (const DatabaseError&) {
                    // A connection that cannot roll back must not go back to the pool mid-transaction.
                    try {
                        pooled.close();
                    } catch (const Poco::Exception&) {
                    }
                }
                throw;
            }
            return;
        } catch (const DatabaseError& error) {
            const bool again = error.GetKind() == DatabaseError::Kind::Transient || lostBeforeCommit;
            if (!again || attempt >= kMaxAttempts)
                throw;
        }
        PauseBeforeRetry(backoff);
    }
}

void Database::CheckServerAnswers()
{
    // A server that is down would otherwise be attempted once per retry of every request.
    switch (PQping(m_connection.c_str())) {
    case PQPING_OK:
        return;
    case PQPING_NO_ATTEMPT:
        throw DatabaseError(DatabaseError::Kind::Failure, "the PostgreSQL connection string is not valid");
    default:
        throw DatabaseError(DatabaseError::Kind::Transient, "the PostgreSQL server does not answer");
    }
}

void Database::Migrate()
{
    auto steps = SchemaSteps();
    for (;;) {
        bool done = false;
        // One transaction per step, so a failing step leaves the database at the step before it.
        RunTransaction(
            [&](Session& session) {
                if (m_dialect == Dialect::PostgreSQL) {
                    // Keeps "already exists, skipping" notices of every start out of the log.
                    session.Execute("SET LOCAL client_min_messages = WARNING");
                    session.Execute("SELECT pg_advisory_xact_lock(?)", { kMigrationLockKey });
                }
                session.Execute("CREATE TABLE IF NOT EXISTS schema_version ("
                                "version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
                auto row = session.QueryOne<std::optional<std::int64_t>>("SELECT MAX(version) FROM schema_version");
                std::int64_t version = row ? std::get<0>(*row).value_or(0) : 0;
                if (version > static_cast<std::int64_t>(steps.size()))
                    throw DatabaseError(DatabaseError::Kind::Failure,
                        "the database schema is at version " + std::to_string(version)
                            + ", newer than this server knows (" + std::to_string(steps.size()) + ")");
                if (version == static_cast<std::int64_t>(steps.size())) {
                    done = true;
                    return;
                }
                for (std::string_view statement : steps[version].statements)
                    session.ExecuteTrustedText(SchemaStatementText(statement, m_dialect));
                auto now = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch());
                session.Execute("INSERT INTO schema_version (version, applied_at) VALUES (?, ?)",
                    { version + 1, std::int64_t { now.count() } });
            },
            Isolation::Migration);
        if (done)
            return;
    }
}

} // namespace CuemoraServer
