#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace CuemoraServer {

using Blob = std::vector<unsigned char>;

// The text of one SQL statement, with `?` for every value. It can only be made from a string
// literal, so a value can never be pasted into the text: values travel as bound parameters.
class Sql {
public:
    template <std::size_t N>
    consteval Sql(const char (&text)[N])
        : m_text(text, N - 1)
    {
    }

    std::string_view Text() const { return m_text; }

private:
    std::string_view m_text;
};

// One bound parameter. It borrows text and bytes from the caller, who keeps them alive until the
// statement has run (arguments written in the call itself always are). Poco binds an empty byte
// string as NULL on both databases, so empty bytes cannot be stored in a NOT NULL column.
class SqlValue {
public:
    SqlValue(std::nullptr_t)
        : m_value(std::monostate {})
    {
    }
    SqlValue(std::int64_t value)
        : m_value(value)
    {
    }
    SqlValue(int value)
        : m_value(std::int64_t { value })
    {
    }
    SqlValue(bool value)
        : m_value(std::int64_t { value ? 1 : 0 })
    {
    }
    SqlValue(std::string_view value)
        : m_value(value)
    {
    }
    SqlValue(const std::string& value)
        : m_value(std::string_view(value))
    {
    }
    SqlValue(const char* value)
        : m_value(std::string_view(value))
    {
    }
    SqlValue(std::span<const unsigned char> value)
        : m_value(value)
    {
    }
    SqlValue(const Blob& value)
        : m_value(std::span<const unsigned char>(value))
    {
    }

    using Variant = std::variant<std::monostate, std::int64_t, std::string_view, std::span<const unsigned char>>;
    const Variant& Get() const { return m_value; }

private:
    Variant m_value;
};

} // namespace CuemoraServer
