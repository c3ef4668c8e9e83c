#pragma once

#include "server/db/Sql.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

namespace Poco::Data {
class Session;
namespace PostgreSQL {
    class SessionHandle;
}
}

namespace CuemoraServer {

enum class Dialect { SQLite, PostgreSQL };

// One connection of the pool, lent to a transaction body by Database::WithTransaction and valid
// only inside that call, on that thread. Every statement is constant text with `?` placeholders
// and bound values; failures throw DatabaseError.
class Session {
public:
    // `postgres`: the libpq connection under a PostgreSQL session, through which statements
    // run prepared once per connection; null runs everything through Poco.
    Session(Poco::Data::Session& session, Dialect dialect, Poco::Data::PostgreSQL::SessionHandle* postgres = nullptr);

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Dialect GetDialect() const { return m_dialect; }

    // Runs a statement that returns no rows; returns how many rows it inserted, changed or deleted.
    std::size_t Execute(Sql sql, std::initializer_list<SqlValue> parameters = {});

    // Runs a query and returns its rows, one tuple per row. Each column type is std::int64_t,
    // std::string or Blob, or a std::optional of one for a column that may be NULL; a NULL in a
    // column that is not optional throws DatabaseError.
    template <typename... Columns>
    std::vector<std::tuple<Columns...>> Query(Sql sql, std::initializer_list<SqlValue> parameters = {})
    {
        static constexpr ColumnType kTypes[] = { TypeOf<Columns>()... };
        auto cells = QueryCells(sql, parameters, kTypes);
        std::vector<std::tuple<Columns...>> rows;
        rows.reserve(cells.size());
        for (auto& row : cells)
            rows.push_back(MakeRow<Columns...>(row, std::index_sequence_for<Columns...> {}));
        return rows;
    }

    // Runs a query expected to return at most one row.
    template <typename... Columns>
    std::optional<std::tuple<Columns...>> QueryOne(Sql sql, std::initializer_list<SqlValue> parameters = {})
    {
        auto rows = Query<Columns...>(sql, parameters);
        if (rows.empty())
            return std::nullopt;
        return std::move(rows.front());
    }

    // Holds a lock on `key` until the transaction ends, so that transactions under the same key
    // run one after another (PostgreSQL's advisory lock; on SQLite every writer already runs
    // alone). For LockedWrite transactions, before their first statement. Keys are the caller's:
    // kLockKeySpace marks them apart from the server's own.
    void LockKey(std::int64_t key);
    static constexpr std::int64_t kLockKeySpace = std::int64_t { 1 } << 48;

    // The id of the row an `INSERT ... RETURNING id` made.
    std::int64_t Insert(Sql sql, std::initializer_list<SqlValue> parameters = {});

private:
    friend class Database;

    // Runs text that is not a literal: only the schema steps and transaction control, which hold
    // no values.
    void ExecuteTrustedText(std::string_view text);

    enum class ColumnType { Integer, Text, Bytes };
    using Cell = std::variant<std::monostate, std::int64_t, std::string, Blob>;

    template <typename T>
    struct Unwrap {
        using Type = T;
        static constexpr bool kOptional = false;
    };
    template <typename T>
    struct Unwrap<std::optional<T>> {
        using Type = T;
        static constexpr bool kOptional = true;
    };

    template <typename Column>
    static constexpr ColumnType TypeOf()
    {
        using Base = typename Unwrap<Column>::Type;
        static_assert(
            std::is_same_v<Base, std::int64_t> || std::is_same_v<Base, std::string> || std::is_same_v<Base, Blob>,
            "a column is std::int64_t, std::string or Blob, or an optional of one");
        if constexpr (std::is_same_v<Base, std::int64_t>)
            return ColumnType::Integer;
        else if constexpr (std::is_same_v<Base, std::string>)
            return ColumnType::Text;
        else
            return ColumnType::Bytes;
    }

    template <typename Column>
    static Column Take(Cell& cell)
    {
        using Base = typename Unwrap<Column>::Type;
        if (std::holds_alternative<std::monostate>(cell)) {
            if constexpr (Unwrap<Column>::kOptional)
                return std::nullopt;
            else
                ThrowUnexpectedNull();
        }
        return std::move(std::get<Base>(cell));
    }

    template <typename... Columns, std::size_t... Indices>
    static std::tuple<Columns...> MakeRow(std::vector<Cell>& row, std::index_sequence<Indices...>)
    {
        return std::tuple<Columns...>(Take<Columns>(row[Indices])...);
    }

    [[noreturn]] static void ThrowUnexpectedNull();

    std::vector<std::vector<Cell>> QueryCells(
        Sql sql, std::initializer_list<SqlValue> parameters, std::span<const ColumnType> types);

    // Runs the statement on libpq, prepared once per connection, and hands its result (rows,
    // or the rows it changed) to `read`.
    void RunPrepared(Sql sql, std::initializer_list<SqlValue> parameters, std::span<const ColumnType> types,
        std::vector<std::vector<Cell>>* rows, std::size_t* changed);

    Poco::Data::Session& m_session;
    Dialect m_dialect;
    Poco::Data::PostgreSQL::SessionHandle* m_postgres;
};

} // namespace CuemoraServer
