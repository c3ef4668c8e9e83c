/*
 * Keeps a register, under one lock, of every live handler whose screen is not yet built. Each adds
 * itself on construction and removes itself on destruction, which lets NotBuiltKeys gather their
 * page keys.
 */
#include "rehearsal/app/LaterScreenFormHandler.h"

#include "foundation/ErrorLog.h"

#include <mutex>
#include <set>

using namespace Orvex;

namespace {

std::mutex s_lock;
std::set<const LaterScreenFormHandler*> s_handlers;

} // namespace

LaterScreenFormHandler::LaterScreenFormHandler(const wchar_t* name, String target, String source)
    : WebFormHandler(target, source)
    , m_name(name)
{
    std::lock_guard lock(s_lock);
    s_handlers.insert(this);
}

LaterScreenFormHandler::~LaterScreenFormHandler()
{
    std::lock_guard lock(s_lock);
    s_handlers.erase(this);
}

ErrorInfo* LaterScreenFormHandler::HandleQuery(const Params&)
{
    // The error is logged and released here, and null is returned, so the submission changes
    // nothing.
    ErrorInfo* error = MakeError(String(m_name) + L": no page of this version submits to this form");
    LogAndResetError(error);
    return nullptr;
}

VArray<String> LaterScreenFormHandler::NotBuiltKeys()
{
    VArray<String> keys;
    std::lock_guard lock(s_lock);
    for (const LaterScreenFormHandler* handler : s_handlers) {
        for (unsigned long at = 0; at < handler->Keys().Count(); ++at)
            keys.Add(handler->Keys()[at]);
    }
    return keys;
}
