#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace CuemoraServer {

// The file part of a request: the application sends at most one, named "userfile".
struct ScriptUpload {
    // The name the client gave, as sent; it reaches no file or entry name unsanitised.
    std::string fileName;
    std::string bytes;
};

// One application request as the server decoded it: the script path, the form fields in
// the order they came, the optional upload and who sent it. Made by the HTTP layer and
// handed, read-only, to one script handler on one connection thread.
struct ScriptRequest {
    // The request path, e.g. "/php/register.php".
    std::string script;
    // Names and values as UTF-8, in wire order; a name may repeat.
    std::vector<std::pair<std::string, std::string>> fields;
    std::optional<ScriptUpload> upload;
    // The client's IP address without port (the proxy's client when configured to trust it).
    std::string clientAddress;
    // When the request arrived, in microseconds since the Unix epoch (wall clock, so that
    // server processes sharing a database compare alike); 0 for unknown.
    std::int64_t arrivedMicroseconds = 0;

    // The value of the first field of that name (names match exactly), or null.
    const std::string* Find(std::string_view name) const
    {
        for (const auto& field : fields)
            if (field.first == name)
                return &field.second;
        return nullptr;
    }
    bool Has(std::string_view name) const { return Find(name) != nullptr; }
    // The value of the first field of that name; empty when there is none.
    std::string Field(std::string_view name) const
    {
        const std::string* value = Find(name);
        return value ? *value : std::string();
    }
};

} // namespace CuemoraServer
