/*
 * Keeps the script table: Register stores or replaces a handler under its path, and Find looks it
 * up exactly, returning a pointer into the map.
 */
#include "server/ScriptRouter.h"

#include <cassert>

namespace CuemoraServer {

void ScriptRouter::Register(std::string path, ScriptHandler handler)
{
    assert(!path.empty() && path.front() == '/' && handler);
    m_handlers.insert_or_assign(std::move(path), std::move(handler));
}

const ScriptHandler* ScriptRouter::Find(const std::string& path) const
{
    auto found = m_handlers.find(path);
    return found == m_handlers.end() ? nullptr : &found->second;
}

} // namespace CuemoraServer
