#include "server/Scripts.h"

#include "server/ScriptRouter.h"
#include "server/ServerConfig.h"

namespace CuemoraServer {

void RegisterScripts(ScriptRouter& router, const ServerConfig& /*config*/)
{
    // Answers "Success" 0 with no identity: for monitoring and for checking that an
    // application reaches this server.
    router.Register("/php/ping.php", [](const ScriptRequest&) { return ScriptReply::Ok(); });
}

} // namespace CuemoraServer
