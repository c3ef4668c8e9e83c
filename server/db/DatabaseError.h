#pragma once

#include <stdexcept>
#include <string>

namespace CuemoraServer {

// The one exception type of the server's database layer. Every failure of the database itself
// (cannot open, lost connection, constraint violated, statement rejected) leaves server/db as a
// DatabaseError; Poco's exceptions never cross its boundary. Refusals a client caused, such as a
// part that belongs to no upload, are not failures and come back as values instead.
class DatabaseError : public std::runtime_error {
public:
    enum class Kind {
        // Another writer held the database (SQLite busy, PostgreSQL serialization failure or
        // deadlock), a connection was lost or the session pool was exhausted: trying the whole
        // transaction again may succeed.
        Transient,
        // A unique, foreign-key, not-null or check constraint refused the change.
        Constraint,
        // The database has no room left (a full disc or quota); trying again soon will not help.
        Full,
        Failure,
    };

    DatabaseError(Kind kind, const std::string& message)
        : std::runtime_error(message)
        , m_kind(kind)
    {
    }

    Kind GetKind() const { return m_kind; }

private:
    Kind m_kind;
};

} // namespace CuemoraServer
