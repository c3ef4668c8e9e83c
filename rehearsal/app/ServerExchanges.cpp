/*
 * Brings the link up in order: the HTTP layer, then the client, then the queue started over that
 * client. Stop takes them down in reverse and may run more than once, including from the
 * destructor.
 */
#include "rehearsal/app/ServerExchanges.h"

using namespace Orvex;

ServerExchanges::ServerExchanges(ClientFactory makeClient)
    : m_makeClient(std::move(makeClient))
{
}

ServerExchanges::~ServerExchanges() { Stop(); }

ErrorInfo* ServerExchanges::Start()
{
    if (ErrorInfo* error = HttpClient::InitialiseHttp())
        return error;
    m_httpUp = true;
    m_client = m_makeClient();
    m_queue = std::make_unique<SoapQueue>();
    return m_queue->StartRunning(m_client.get());
}

void ServerExchanges::Stop()
{
    if (m_queue && m_queue->Running())
        m_queue->StopRunning();
    m_queue.reset();
    m_client.reset();
    if (m_httpUp) {
        HttpClient::TerminateHttp();
        m_httpUp = false;
    }
}
