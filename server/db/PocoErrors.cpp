/*
 * Maps Poco exceptions and PostgreSQL states onto DatabaseError kinds, so callers can tell
 * retryable failures from constraint, full and other failures. DatabaseErrorFrom matches the
 * exception's dynamic type first and reads a SQLSTATE from the message for PostgreSQL.
 * PostgreSQLError builds the same kind of error from a state given directly. Both keep only the
 * message's first line.
 */
#include "server/db/PocoErrors.h"

#include <Poco/Data/DataException.h>
#include <Poco/Data/PostgreSQL/PostgreSQLException.h>
#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Exception.h>

#include <string>

namespace CuemoraServer {

namespace {

    // Poco's PostgreSQL connector has no field for the SQLSTATE; it only writes "State: XXXXX"
    // into the message.
    std::string PostgreSQLState(const std::string& message)
    {
        static constexpr std::string_view kMarker = "State: ";
        auto at = message.find(kMarker);
        // Five characters must follow the marker; otherwise the result is empty, which
        // PostgreSQLKind treats as Failure.
        if (at == std::string::npos || at + kMarker.size() + 5 > message.size())
            return {};
        return message.substr(at + kMarker.size(), 5);
    }

    DatabaseError::Kind PostgreSQLKind(std::string_view state)
    {
        // 40001 serialization failure, 40P01 deadlock: both ask for the transaction again.
        if (state == "40001" || state == "40P01")
            return DatabaseError::Kind::Transient;
        // Every class 23 state counts as a constraint violation.
        if (state.starts_with("23"))
            return DatabaseError::Kind::Constraint;
        // 53100 disk full, 53400 a configured limit reached.
        if (state == "53100" || state == "53400")
            return DatabaseError::Kind::Full;
        // Class 08 is a broken connection; a new one from the pool may well work.
        if (state.starts_with("08"))
            return DatabaseError::Kind::Transient;
        return DatabaseError::Kind::Failure;
    }

} // namespace

DatabaseError DatabaseErrorFrom(const Poco::Exception& exception, std::string_view context)
{
    std::string text = exception.displayText();
    DatabaseError::Kind kind = DatabaseError::Kind::Failure;
    std::string state;
    // Locked SQLite databases or tables and an exhausted pool can succeed on a retry.
    if (dynamic_cast<const Poco::Data::SQLite::DBLockedException*>(&exception)
        || dynamic_cast<const Poco::Data::SQLite::TableLockedException*>(&exception)
        || dynamic_cast<const Poco::Data::SessionPoolExhaustedException*>(&exception)) {
        kind = DatabaseError::Kind::Transient;
    } else if (dynamic_cast<const Poco::Data::SQLite::ConstraintViolationException*>(&exception)) {
        kind = DatabaseError::Kind::Constraint;
    } else if (dynamic_cast<const Poco::Data::SQLite::DatabaseFullException*>(&exception)) {
        kind = DatabaseError::Kind::Full;
    } else if (dynamic_cast<const Poco::Data::PostgreSQL::PostgreSQLException*>(&exception)) {
        state = PostgreSQLState(text);
        kind = PostgreSQLKind(state);
        // A SQLSTATE found in the message decides the kind; only a connection exception without
        // one is forced to Transient.
        if (state.empty() && dynamic_cast<const Poco::Data::PostgreSQL::ConnectionException*>(&exception))
            kind = DatabaseError::Kind::Transient;
    } else if (dynamic_cast<const Poco::Data::ConnectionFailedException*>(&exception)
        || dynamic_cast<const Poco::Data::NotConnectedException*>(&exception)) {
        kind = DatabaseError::Kind::Transient;
    }

    // Only the first line of the display text is kept.
    auto newline = text.find('\n');
    if (newline != std::string::npos)
        text.resize(newline);
    // This builds "context: text", with " (SQLSTATE xxxxx)" appended when a state was found.
    std::string message(context);
    message += ": ";
    message += text;
    if (!state.empty())
        message += " (SQLSTATE " + state + ")";
    return DatabaseError(kind, message);
}

} // namespace CuemoraServer

namespace CuemoraServer {

DatabaseError PostgreSQLError(std::string_view state, std::string_view message, bool connectionLost)
{
    // When there is no newline, find returns npos and the whole message is kept.
    std::string text(message.substr(0, message.find('\n')));
    if (!state.empty())
        text += " (SQLSTATE " + std::string(state) + ")";
    // connectionLost overrides whatever kind the state gives.
    return DatabaseError(connectionLost ? DatabaseError::Kind::Transient : PostgreSQLKind(state), text);
}

} // namespace CuemoraServer
