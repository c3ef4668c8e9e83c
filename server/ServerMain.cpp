// cuemora-server: reads its settings, registers the scripts, serves until SIGTERM or
// SIGINT, then finishes the requests in flight.
#include "server/AccessLog.h"
#include "server/HttpsServer.h"
#include "server/ScriptRouter.h"
#include "server/ServerConfig.h"
#include "server/scripts/ScriptServices.h"
#include "server/scripts/Scripts.h"

#include "foundation/String.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

namespace {

constexpr int kBadSettings = 2;

int Fail(const Orvex::ErrorInfo* error, int exitCode)
{
    std::cerr << "cuemora-server: " << Orvex::ToUTF8(error->Text()) << '\n';
    delete error;
    return exitCode;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace CuemoraServer;

    ServerConfig config;
    ServerConfig::Action action = ServerConfig::Action::kRun;
    if (Orvex::ErrorInfo* error
        = ServerConfig::Parse(std::vector<std::string>(argv + 1, argv + argc), config, action)) {
        std::cerr << "Try cuemora-server --help.\n";
        return Fail(error, kBadSettings);
    }
    if (action == ServerConfig::Action::kShowHelp) {
        std::cout << ServerConfig::HelpText();
        return 0;
    }

    // Blocked before any thread starts, so every thread inherits the mask and only the
    // sigwait below receives them. A client gone mid-reply must not kill the process.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    AccessLog::Sink accessSink = AccessLog::StandardOutput();
    if (!config.accessLogFile.empty())
        if (Orvex::ErrorInfo* error = AccessLog::FileSink(config.accessLogFile, accessSink))
            return Fail(error, kBadSettings);
    AccessLog log(accessSink, AccessLog::StandardError());

    std::unique_ptr<ScriptServices> services;
    if (Orvex::ErrorInfo* error = ScriptServices::Open(config, log, services))
        return Fail(error, 1);
    ScriptRouter router;
    RegisterScripts(router, *services);

    HttpsServer server(config, router, log);
    if (Orvex::ErrorInfo* error = server.Start())
        return Fail(error, 1);
    std::cout << "cuemora-server listening on " << server.Url() << std::endl;

    int signal = 0;
    sigwait(&stopSignals, &signal);
    log.Info("stopping", signal == SIGTERM ? "SIGTERM" : "SIGINT");
    if (!server.Stop(std::chrono::seconds(config.shutdownGraceSeconds))) {
        log.Error("stop-overdue", "requests still running after the grace period; leaving them");
        std::cout.flush();
        // The late handlers would hold up the destructors without limit.
        std::_Exit(0);
    }
    log.Info("stopped", "");
    return 0;
}
