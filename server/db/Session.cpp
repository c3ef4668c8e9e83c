#include "server/db/Session.h"

#include "server/db/DatabaseError.h"
#include "server/db/PocoErrors.h"

#include <Poco/Data/LOB.h>
#include <Poco/Data/Session.h>
#include <Poco/Data/Statement.h>
#include <Poco/Exception.h>
#include <Poco/Nullable.h>

#include <deque>
#include <memory>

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
        int next = 1;
        char quote = 0;
        for (char c : text) {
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
                statement.addBind(use(Poco::Data::Keywords::null));
            } else if (auto* number = std::get_if<std::int64_t>(&value)) {
                statement.addBind(use(m_numbers.emplace_back(static_cast<Poco::Int64>(*number))));
            } else if (auto* text = std::get_if<std::string_view>(&value)) {
                statement.addBind(use(m_texts.emplace_back(*text)));
            } else {
                auto bytes = std::get<std::span<const unsigned char>>(value);
                statement.addBind(use(m_blobs.emplace_back(bytes.data(), bytes.size())));
            }
        }

        std::deque<Poco::Int64> m_numbers;
        std::deque<std::string> m_texts;
        std::deque<Poco::Data::BLOB> m_blobs;
    };

} // namespace

Session::Session(Poco::Data::Session& session, Dialect dialect)
    : m_session(session)
    , m_dialect(dialect)
{
}

std::size_t Session::Execute(Sql sql, std::initializer_list<SqlValue> parameters)
{
    try {
        Poco::Data::Statement statement(m_session);
        statement << StatementText(sql, m_dialect);
        Bindings bindings;
        bindings.BindAll(statement, parameters);
        return statement.execute();
    } catch (const Poco::Exception& exception) {
        throw DatabaseErrorFrom(exception, "database statement failed");
    }
}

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
    // One vector per column: Poco fills them all in a single pass over the result.
    std::deque<std::vector<Poco::Nullable<Poco::Int64>>> numbers;
    std::deque<std::vector<Poco::Nullable<std::string>>> texts;
    std::deque<std::vector<Poco::Nullable<Poco::Data::BLOB>>> blobs;
    std::size_t rowCount = 0;
    try {
        Poco::Data::Statement statement(m_session);
        statement << StatementText(sql, m_dialect);
        Bindings bindings;
        bindings.BindAll(statement, parameters);
        for (ColumnType type : types) {
            switch (type) {
            case ColumnType::Integer:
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
    if (m_dialect == Dialect::PostgreSQL)
        Execute("SELECT pg_advisory_xact_lock(?)", { kLockKeySpace | (key & (kLockKeySpace - 1)) });
}

} // namespace CuemoraServer
