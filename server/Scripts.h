#pragma once

namespace CuemoraServer {

class ScriptRouter;
struct ServerConfig;

// Registers every script the server answers. This is where each script of the
// application's catalogue is added, with the services (database, mail, security) it needs.
void RegisterScripts(ScriptRouter& router, const ServerConfig& config);

} // namespace CuemoraServer
