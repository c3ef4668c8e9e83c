#pragma once

namespace CuemoraServer {

class ScriptRouter;
class ScriptServices;

// "ping.php": answers "Success" 0 with no identity, for monitoring and for checking that an
// application reaches this server.
void RegisterPing(ScriptRouter& router);

// Every script of the application's catalogue, over `services`, which must outlive the
// router's use. Each group registers its own.
void RegisterScripts(ScriptRouter& router, ScriptServices& services);
void RegisterAccountScripts(ScriptRouter& router, ScriptServices& services);
void RegisterProductionScripts(ScriptRouter& router, ScriptServices& services);
void RegisterPackageScripts(ScriptRouter& router, ScriptServices& services);

} // namespace CuemoraServer
