#pragma once

#include "frame/ServerLink.h"
#include "net/HttpClient.h"
#include "net/SoapQueue.h"

#include <functional>
#include <memory>

// The application's link to its server: the HTTP client and the single-worker exchange
// queue that carries every request over it. The frame's start-up makes it, starts it on
// its worker and stops it when the application ends; the client is made at the start,
// once the HTTP layer is up.
class ServerExchanges final : public Orvex::ServerLink {
public:
    using ClientFactory = std::function<std::unique_ptr<Orvex::HttpClient>()>;

    explicit ServerExchanges(ClientFactory makeClient);
    ~ServerExchanges() override;

    [[nodiscard]] Orvex::ErrorInfo* Start() override;
    void Stop() override;

    // Null before Start and after Stop.
    Orvex::SoapQueue* Queue() const { return m_queue.get(); }
    Orvex::HttpClient* Client() const { return m_client.get(); }

private:
    ClientFactory m_makeClient;
    bool m_httpUp = false;
    std::unique_ptr<Orvex::HttpClient> m_client;
    std::unique_ptr<Orvex::SoapQueue> m_queue;
};
