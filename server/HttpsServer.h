#pragma once

#include "foundation/ErrorInfo.h"
#include "server/ServerConfig.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <Poco/Net/HTTPRequestHandlerFactory.h>

namespace Poco {
class ThreadPool;
namespace Net {
    class TCPServer;
}
}

namespace CuemoraServer {

class AccessLog;
class ScriptRouter;

// The server's HTTP side: listens (TLS 1.2 or later, or plain HTTP behind a proxy), keeps
// slow and greedy clients within the connection guard's limits, answers GET /health, decodes each POST to a registered
// script path into a ScriptRequest within the configured limits, runs its handler on one of the connection threads and
// writes its ScriptReply. The router and the log are borrowed and must outlive the server; the server's own methods are
// for one controlling thread.
class HttpsServer {
public:
    struct State;

    HttpsServer(const ServerConfig& config, const ScriptRouter& router, AccessLog& log);
    // Stops at once if Stop was not called: requests in flight are cut off.
    ~HttpsServer();

    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Opens the listening socket and starts serving; fails on a bad certificate or key, or
    // an address that cannot be bound.
    [[nodiscard]] Orvex::ErrorInfo* Start();
    bool Secure() const;
    // The port listened on, known once started (the configured port may be 0).
    unsigned short Port() const;
    // "https://127.0.0.1:8443" or "http://[::1]:8080", once started.
    std::string Url() const;
    // Requests being handled now.
    std::size_t RequestsInFlight() const;

    // Stops taking connections, closes idle ones and waits up to `grace` for the
    // requests in flight; later requests on their connections are refused. Returns
    // whether every request finished. Blocks; call once. After a false return the
    // destructor waits for the late requests.
    bool Stop(std::chrono::milliseconds grace);

private:
    void StopConnections(bool abortCurrent);

    std::unique_ptr<State> m_state;
    std::unique_ptr<Poco::ThreadPool> m_pool;
    Poco::Net::HTTPRequestHandlerFactory::Ptr m_handlers;
    std::unique_ptr<Poco::Net::TCPServer> m_server;
    std::thread m_stopper;
    std::mutex m_stopMutex;
    std::condition_variable m_stopped;
    bool m_stopDone = false;
};

} // namespace CuemoraServer
