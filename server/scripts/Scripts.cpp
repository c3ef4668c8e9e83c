/*
 * Registers the ping script, which needs no services, and then the account, production and package
 * groups on one router.
 */
#include "server/scripts/Scripts.h"

#include "server/ScriptRouter.h"

namespace CuemoraServer {

void RegisterPing(ScriptRouter& router)
{
    // Ignores the request entirely and always answers Ok.
    router.Register("/php/ping.php", [](const ScriptRequest&) { return ScriptReply::Ok(); });
}

void RegisterScripts(ScriptRouter& router, ScriptServices& services)
{
    RegisterPing(router);
    RegisterAccountScripts(router, services);
    RegisterProductionScripts(router, services);
    RegisterPackageScripts(router, services);
}

} // namespace CuemoraServer
