/*
 * Runs parameterized SQL for the database layer along one of two paths. With a PostgreSQL handle,
 * statements go straight through libpq as named prepared statements whose results come back
 * binary; otherwise Poco::Data statements bind the values and extract them into per-column
 * vectors. Both paths leave the text unchanged for SQLite and turn each `?` into `$n` for
 * PostgreSQL. Rows come back as vectors of Cell checked against the ColumnType list the caller
 * asks for. Prepared names are kept per connection in one registry for the whole process, guarded
 * by a mutex, and Poco exceptions and libpq failures both leave as DatabaseError.
 */
#include "server/db/Session.h"

#include "server/RequestCost.h"
#include "server/db/DatabaseError.h"
#include "server/db/PocoErrors.h"

#include <Poco/Data/LOB.h>
#include <Poco/Data/PostgreSQL/SessionHandle.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>
#include <Poco/Nullable.h>

#include <libpq-fe.h>

#include <charconv>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace CuemoraServer {

namespace {

    using Poco::Data::Keywords::into;
    using Poco::Data::Keywords::use;

    // Poco's PostgreSQL connector hands the text to libpq unchanged, and libpq wants `$1`, `$2`, …
    // Statements are written once with `?`; a `?` inside a quoted literal or identifier is text.
    std::string StatementText(Sql sql, Dialect dialect)
    {
        std::string_view text = sql.Text();
        if (dialect == Dialect::SQLite)
            return std::string(text);
        std::string result;
        result.reserve(text.size() + 16);
        // Parameters are numbered from 1 in order of appearance, so `a = ? AND b = ?` becomes `a =
        // $1 AND b = $2`.
        int next = 1;
        char quote = 0;
        for (char c : text) {
            // Inside a literal only the same quote character ends it; a doubled quote as in
            // 'it''s' closes and reopens at once, so the text is still copied unchanged.
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
                result += c;
            } else if (c == '\'' || c == '"') {
                quote = c;
                result += c;
            } else if (c == '?') {
                result += '$';
                result += std::to_string(next++);
            } else {
                result += c;
            }
        }
        return result;
    }

    // Owns the values bound to one statement until it has run: Poco binds by reference.
    class Bindings {
    public:
        // Values are bound in order, so the n-th `?` takes the n-th parameter.
        void BindAll(Poco::Data::Statement& statement, std::initializer_list<SqlValue> parameters)
        {
            for (const SqlValue& parameter : parameters)
                Bind(statement, parameter);
        }

    private:
        void Bind(Poco::Data::Statement& statement, const SqlValue& parameter)
        {
            const auto& value = parameter.Get();
            if (std::holds_alternative<std::monostate>(value)) {
                // A null parameter binds Poco's null keyword and needs no storage here.
                statement.addBind(use(Poco::Data::Keywords::null));
            } else if (auto* number = std::get_if<std::int64_t>(&value)) {
                // A deque keeps earlier elements in place as new ones are added, so the references
                // Poco holds stay valid; the Bindings object must therefore outlive execute().
                statement.addBind(use(m_numbers.emplace_back(static_cast<Poco::Int64>(*number))));
            } else if (auto* text = std::get_if<std::string_view>(&value)) {
                statement.addBind(use(m_texts.emplace_back(*text)));
            } else {
                // The remaining alternative is bytes, copied into a BLOB that this object owns.
                auto bytes = std::get<std::span<const unsigned char>>(value);
                statement.addBind(use(m_blobs.emplace_back(bytes.data(), bytes.size())));
            }
        }

        std::deque<Poco::Int64> m_numbers;
        std::deque<std::string> m_texts;
        std::deque<Poco::Data::BLOB> m_blobs;
    };

    // The names under which statements are prepared on each PostgreSQL connection. A
    // connection is known by its libpq handle and its server process: a handle reconnected in
    // place, or a new one at a freed one's address, has a new process and none prepared.
    class PreparedNames {
    public:
        // The statement's name on `connection`; `prepare` tells whether it must be prepared first.
        std::string NameFor(PGconn* connection, const std::string& text, bool& prepare)
        {
            std::lock_guard lock(m_mutex);
            // operator[] creates an empty entry for a handle not seen before.
            Connection& known = m_connections[connection];
            const int process = PQbackendPID(connection);
            // A different server process means a new connection behind the same handle, whose
            // prepared statements are gone, so every name recorded for it is dropped.
            if (known.process != process) {
                known.process = process;
                known.names.clear();
            }
            auto [at, added] = known.names.try_emplace(text);
            // Never a name used before in this process: a statement forgotten here may still
            // be prepared on the connection.
            if (added)
                at->second = "cuemora_" + std::to_string(++m_lastName);
            // Only a text newly added here must be prepared; a second run of the same SELECT on
            // this connection reuses the name and skips PQprepare.
            prepare = added;
            return at->second;
        }

        // After a failed preparation: the statement is prepared again next time.
        void Forget(PGconn* connection, const std::string& text)
        {
            std::lock_guard lock(m_mutex);
            const auto known = m_connections.find(connection);
            if (known != m_connections.end())
                known->second.names.erase(text);
        }

        // When the connection has lost what was prepared on it.
        void ForgetAll(PGconn* connection)
        {
            std::lock_guard lock(m_mutex);
            // Erasing the whole entry makes each text prepare again, under fresh names, on the
            // next NameFor.
            m_connections.erase(connection);
        }

    private:
        struct Connection {
            int process = 0;
            std::unordered_map<std::string, std::string> names;
        };
        std::mutex m_mutex;
        std::unordered_map<PGconn*, Connection> m_connections;
        std::uint64_t m_lastName = 0;
    };

    PreparedNames& Prepared()
    {
        // One registry for the process, shared by every Session and thread; the function-local
        // static is built on first use.
        static PreparedNames names;
        return names;
    }

    // Transaction control is not prepared.
    bool IsTransactionControl(std::string_view text)
    {
        return text.starts_with("BEGIN") || text.starts_with("COMMIT") || text.starts_with("ROLLBACK");
    }

    struct ResultDeleter {
        void operator()(PGresult* result) const { PQclear(result); }
    };
    using Result = std::unique_ptr<PGresult, ResultDeleter>;

    // Takes the message and SQLSTATE from the result. Without a result or message, it falls back
    // to the connection's last error. A connection no longer in CONNECTION_OK marks the error as a
    // lost connection.
    [[noreturn]] void ThrowPostgreSQLError(PGconn* connection, const PGresult* result)
    {
        const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const char* message = result ? PQresultErrorMessage(result) : nullptr;
        if (!message || !*message)
            message = PQerrorMessage(connection);
        throw PostgreSQLError(state ? state : "", std::string("database statement failed: ") + (message ? message : ""),
            PQstatus(connection) != CONNECTION_OK);
    }

    // Decodes a binary integer result, most significant byte first, from its size in bytes.
    std::int64_t BigEndian(const char* bytes, int size)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | static_cast<unsigned char>(bytes[i]);
        // Sign-extend the narrower integer types.
        const int unused = 64 - 8 * size;
        // Shifting the value to the top and back arithmetically copies the sign bit: int2 bytes FF
        // FE give 0xFFFE, moved up 48 bits and down again to -2.
        return unused > 0 ? static_cast<std::int64_t>(value << unused) >> unused : static_cast<std::int64_t>(value);
    }

    // PostgreSQL type numbers of the columns the server reads, in binary form.
    constexpr Oid kBool = 16;
    constexpr Oid kBytea = 17;
    constexpr Oid kName = 19;
    constexpr Oid kInt8 = 20;
    constexpr Oid kInt2 = 21;
    constexpr Oid kInt4 = 23;
    constexpr Oid kText = 25;
    constexpr Oid kVarchar = 1043;

} // namespace

Session::Session(Poco::Data::Session& session, Dialect dialect, Poco::Data::PostgreSQL::SessionHandle* postgres)
    : m_session(session)
    , m_dialect(dialect)
    , m_postgres(postgres)
{
}

void Session::RunPrepared(Sql sql, std::initializer_list<SqlValue> parameters, std::span<const ColumnType> types,
    std::vector<std::vector<Cell>>* rows, std::size_t* changed)
{
    // The handle's own mutex is held for the whole exchange, so no other user of this connection
    // can send anything between the prepare, the execute and the reading of results.
    Poco::FastMutex::ScopedLock lock(m_postgres->mutex());
    PGconn* connection = *m_postgres;
    const std::string text = StatementText(sql, m_dialect);
    Result result;
    // BEGIN, COMMIT and ROLLBACK go through PQexec without parameters and never take a prepared
    // name.
    if (IsTransactionControl(text)) {
        result.reset(PQexec(connection, text.c_str()));
    } else {
        // Numbers and text travel as text, so that the server types them as it would a
        // literal; bytes as bytes. Every result comes back binary.
        // Copies of numbers and text with their terminating zeros, which text form needs.
        std::deque<std::string> texts;
        // These are parallel arrays in the layout PQexecPrepared takes, with the n-th entry
        // standing for $n; libpq reads a length only for binary (format 1) entries.
        std::vector<const char*> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (const SqlValue& parameter : parameters) {
            const auto& value = parameter.Get();
            if (std::holds_alternative<std::monostate>(value)) {
                // A null pointer is how libpq receives SQL NULL.
                values.push_back(nullptr);
                lengths.push_back(0);
                formats.push_back(0);
            } else if (auto* number = std::get_if<std::int64_t>(&value)) {
                // The deque keeps each string in place as later ones are added, so the c_str
                // pointers gathered in values stay valid until PQexecPrepared returns.
                values.push_back(texts.emplace_back(std::to_string(*number)).c_str());
                lengths.push_back(0);
                formats.push_back(0);
            } else if (auto* textValue = std::get_if<std::string_view>(&value)) {
                values.push_back(texts.emplace_back(*textValue).c_str());
                lengths.push_back(0);
                formats.push_back(0);
            } else {
                auto bytes = std::get<std::span<const unsigned char>>(value);
                // Bytes are passed in place from the caller's span, with their length and format
                // 1.
                values.push_back(reinterpret_cast<const char*>(bytes.data()));
                lengths.push_back(static_cast<int>(bytes.size()));
                formats.push_back(1);
            }
        }
        bool prepare = false;
        const std::string name = Prepared().NameFor(connection, text, prepare);
        if (prepare) {
            // No parameter types are given, so the server infers a type for each `$n` from where
            // it stands in the statement.
            Result prepared(PQprepare(connection, name.c_str(), text.c_str(), 0, nullptr));
            if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
                // Dropping the name sends the next call through a fresh preparation under a new
                // name, instead of executing a name that was never prepared.
                Prepared().Forget(connection, text);
                ThrowPostgreSQLError(connection, prepared.get());
            }
        }
        // The final 1 asks for every result column in binary form, which the decoding below
        // depends on.
        result.reset(PQexecPrepared(connection, name.c_str(), static_cast<int>(values.size()), values.data(),
            lengths.data(), formats.data(), 1));
    }
    const ExecStatusType status = PQresultStatus(result.get());
    // Both a command result and a query result count as success; anything else throws.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
        // 26000: the connection has lost what was prepared on it.
        if (state && std::string_view(state) == "26000")
            Prepared().ForgetAll(connection);
        ThrowPostgreSQLError(connection, result.get());
    }
    if (changed) {
        // PQcmdTuples gives the affected-row count as text, or an empty string for commands that
        // report none, in which case from_chars leaves number at 0.
        const char* count = PQcmdTuples(result.get());
        std::size_t number = 0;
        std::from_chars(count, count + std::strlen(count), number);
        *changed = number;
    }
    if (!rows)
        return;
    const int rowCount = PQntuples(result.get());
    // Only a query result has its column count checked against types; a command result has no
    // rows, so rows comes out empty.
    if (status == PGRES_TUPLES_OK && PQnfields(result.get()) != static_cast<int>(types.size()))
        throw DatabaseError(DatabaseError::Kind::Failure, "a query returned another number of columns");
    rows->assign(static_cast<std::size_t>(rowCount), {});
    for (int row = 0; row < rowCount; ++row) {
        std::vector<Cell>& cells = (*rows)[static_cast<std::size_t>(row)];
        cells.reserve(types.size());
        for (int column = 0; column < static_cast<int>(types.size()); ++column) {
            // A NULL becomes a default-constructed Cell.
            if (PQgetisnull(result.get(), row, column)) {
                cells.emplace_back();
                continue;
            }
            const char* bytes = PQgetvalue(result.get(), row, column);
            const int size = PQgetlength(result.get(), row, column);
            const Oid type = PQftype(result.get(), column);
            // Each column's PostgreSQL type must match the kind the caller asked for; a mismatch
            // throws rather than decoding the bytes as the wrong type.
            switch (types[static_cast<std::size_t>(column)]) {
            case ColumnType::Integer:
                // A binary bool is one byte, so it reads as 0 or 1 through BigEndian, as int2,
                // int4 and int8 do.
                if (type != kInt8 && type != kInt4 && type != kInt2 && type != kBool)
                    throw DatabaseError(DatabaseError::Kind::Failure, "a query returned a non-integer column");
                cells.emplace_back(BigEndian(bytes, size));
                break;
            case ColumnType::Text:
                if (type != kText && type != kVarchar && type != kName)
                    throw DatabaseError(DatabaseError::Kind::Failure, "a query returned a non-text column");
                // Binary text carries no terminating zero, so the length from PQgetlength bounds
                // the copy.
                cells.emplace_back(std::string(bytes, static_cast<std::size_t>(size)));
                break;
            case ColumnType::Bytes:
                if (type != kBytea)
                    throw DatabaseError(DatabaseError::Kind::Failure, "a query returned a non-bytes column");
                cells.emplace_back(Blob(bytes, bytes + size));
                break;
            }
        }
    }
}

std::size_t Session::Execute(Sql sql, std::initializer_list<SqlValue> parameters)
{
    // The count is taken before the statement runs, so a failing statement counts too.
    RequestCost::CountStatement();
    if (m_postgres) {
        std::size_t changed = 0;
        RunPrepared(sql, parameters, {}, nullptr, &changed);
        return changed;
    }
    try {
        Poco::Data::Statement statement(m_session);
        statement << StatementText(sql, m_dialect);
        Bindings bindings;
        bindings.BindAll(statement, parameters);
        // Returns Poco's count of affected rows.
        return statement.execute();
    } catch (const Poco::Exception& exception) {
        throw DatabaseErrorFrom(exception, "database statement failed");
    }
}

// Runs the text exactly as given and always through Poco. There is no `?` rewriting, no
// parameters, and no RequestCost count.
void Session::ExecuteTrustedText(std::string_view text)
{
    try {
        Poco::Data::Statement statement(m_session);
        statement << std::string(text);
        statement.execute();
    } catch (const Poco::Exception& exception) {
        throw DatabaseErrorFrom(exception, "database statement failed");
    }
}

std::int64_t Session::Insert(Sql sql, std::initializer_list<SqlValue> parameters)
{
    // The statement itself must yield the new id as a one-column integer row; if it yields no row,
    // the insert throws.
    auto row = QueryOne<std::int64_t>(sql, parameters);
    if (!row)
        throw DatabaseError(DatabaseError::Kind::Failure, "an insert returned no id");
    return std::get<0>(*row);
}

void Session::ThrowUnexpectedNull()
{
    throw DatabaseError(DatabaseError::Kind::Failure, "a query returned NULL in a column that cannot be NULL");
}

std::vector<std::vector<Session::Cell>> Session::QueryCells(
    Sql sql, std::initializer_list<SqlValue> parameters, std::span<const ColumnType> types)
{
    RequestCost::CountStatement();
    if (m_postgres) {
        std::vector<std::vector<Cell>> rows;
        RunPrepared(sql, parameters, types, &rows, nullptr);
        return rows;
    }
    // One vector per column: Poco fills them all in a single pass over the result.
    std::deque<std::vector<Poco::Nullable<Poco::Int64>>> numbers;
    std::deque<std::vector<Poco::Nullable<std::string>>> texts;
    std::deque<std::vector<Poco::Nullable<Poco::Data::BLOB>>> blobs;
    // Every column holds one value per result row, so the first vector of whichever kind exists
    // gives the row count; with no columns it stays 0.
    std::size_t rowCount = 0;
    try {
        Poco::Data::Statement statement(m_session);
        statement << StatementText(sql, m_dialect);
        Bindings bindings;
        bindings.BindAll(statement, parameters);
        for (ColumnType type : types) {
            switch (type) {
            case ColumnType::Integer:
                // Each column gets its own vector; the deque keeps earlier vectors in place, so
                // the references Poco holds stay valid.
                statement.addExtract(into(numbers.emplace_back()));
                break;
            case ColumnType::Text:
                statement.addExtract(into(texts.emplace_back()));
                break;
            case ColumnType::Bytes:
                statement.addExtract(into(blobs.emplace_back()));
                break;
            }
        }
        statement.execute();
        if (!numbers.empty())
            rowCount = numbers.front().size();
        else if (!texts.empty())
            rowCount = texts.front().size();
        else if (!blobs.empty())
            rowCount = blobs.front().size();
    } catch (const Poco::Exception& exception) {
        throw DatabaseErrorFrom(exception, "database query failed");
    }

    // The column vectors are turned into rows. numberColumn, textColumn and blobColumn count how
    // many columns of each kind came before, so types {Integer, Text, Integer} read numbers[0],
    // texts[0] and numbers[1].
    std::vector<std::vector<Cell>> rows(rowCount);
    std::size_t numberColumn = 0;
    std::size_t textColumn = 0;
    std::size_t blobColumn = 0;
    for (ColumnType type : types) {
        for (std::size_t row = 0; row < rowCount; ++row) {
            Cell cell;
            switch (type) {
            case ColumnType::Integer:
                if (const auto& value = numbers[numberColumn][row]; !value.isNull())
                    cell = std::int64_t { value.value() };
                break;
            case ColumnType::Text:
                // The string is moved out, since its column vector is not read again.
                if (auto& value = texts[textColumn][row]; !value.isNull())
                    cell = std::move(value.value());
                break;
            case ColumnType::Bytes:
                if (auto& value = blobs[blobColumn][row]; !value.isNull())
                    cell = Blob(value.value().begin(), value.value().end());
                break;
            }
            rows[row].push_back(std::move(cell));
        }
        switch (type) {
        case ColumnType::Integer:
            ++numberColumn;
            break;
        case ColumnType::Text:
            ++textColumn;
            break;
        case ColumnType::Bytes:
            ++blobColumn;
            break;
        }
    }
    return rows;
}

void Session::LockKey(std::int64_t key)
{
    // Takes a PostgreSQL advisory lock that is held until the transaction ends; on SQLite this
    // does nothing. The key is masked with kLockKeySpace - 1 and ORed with kLockKeySpace, so every
    // lock taken here carries that constant's bits.
    if (m_dialect == Dialect::PostgreSQL)
        Execute("SELECT pg_advisory_xact_lock(?)", { kLockKeySpace | (key & (kLockKeySpace - 1)) });
}

} // namespace CuemoraServer
