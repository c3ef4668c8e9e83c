#pragma once

#include "server/ScriptReply.h"
#include "server/ScriptRequest.h"

#include <functional>
#include <map>
#include <string>

namespace CuemoraServer {

// Answers one request; runs on a connection thread, several at once, so it keeps its
// state behind its own locks. An exception it throws becomes a generic failure reply.
using ScriptHandler = std::function<ScriptReply(const ScriptRequest&)>;

// The table of script paths and their handlers. Filled on the main thread before the
// server starts, then only read, from any number of connection threads.
class ScriptRouter {
public:
    // `path` is the request path, e.g. "/php/register.php"; registering a path again
    // replaces its handler.
    void Register(std::string path, ScriptHandler handler);

    // The handler of that path, or null.
    const ScriptHandler* Find(const std::string& path) const;
    bool Has(const std::string& path) const { return Find(path) != nullptr; }
    std::size_t Count() const { return m_handlers.size(); }

private:
    std::map<std::string, ScriptHandler, std::less<>> m_handlers;
};

} // namespace CuemoraServer
