#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Poco::Net {
class HTMLForm;
class HTTPClientSession;
class HTTPRequest;
class HTTPResponse;
} // namespace Poco::Net

namespace Orvex {

class HttpClientBase;

// The platform part of an HttpClient: the network work of one request at a time. The
// client's requesting thread makes every call but CancelRequest, RequestCancelled,
// TransferActivity and Connecting, which any thread may make while a request runs.
class HttpClientImpInterface {
public:
    // Told of the request body handed to the network: bytes so far and the body's whole
    // length (0 when unknown). Called on the requesting thread.
    using BodyObserver = std::function<void(std::uint64_t sent, std::uint64_t total)>;

    virtual ~HttpClientImpInterface() = default;

    virtual HttpClientBase* GetParentClient() const = 0;

    // Makes the session to the parent's host; the network is reached at the first post.
    [[nodiscard]] virtual ErrorInfo* OpenConnection() = 0;
    [[nodiscard]] virtual ErrorInfo* CloseConnection() = 0;
    // Builds the request and its form from the parent's request fields.
    [[nodiscard]] virtual ErrorInfo* PreparePost() = 0;
    [[nodiscard]] virtual ErrorInfo* SendPost(String path) = 0;
    // The reply's text, each line ending CR LF.
    [[nodiscard]] virtual ErrorInfo* RetrieveReply(String& reply) = 0;
    // The reply decoded from Base64 into a new array (the caller deletes[] it), read
    // `chunk` bytes at a time.
    [[nodiscard]] virtual ErrorInfo* RetrieveReply(int chunk, char*& data, unsigned long& size) = 0;
    [[nodiscard]] virtual ErrorInfo* CleanupPost() = 0;
    // Any thread: makes the running request fail at once and every later step of it
    // fail with "Request cancelled".
    virtual void CancelRequest() = 0;
    virtual bool RequestCancelled() const = 0;

    // Any thread: a count that changes whenever bytes move on the connection, received
    // or taken on by the network from the system's send queue; only its changes mean
    // anything. A watchdog that sees it unchanged knows the request is stuck.
    virtual std::uint64_t TransferActivity() const = 0;
    // Any thread: the session is opening its connection, a phase bounded by the connect
    // time-out rather than by the watchdog.
    virtual bool Connecting() const = 0;
    virtual void SetBodyObserver(BodyObserver observer) = 0;
};

[[nodiscard]] std::unique_ptr<HttpClientImpInterface> MakeImp(HttpClientBase* parent);

// Process-wide set-up of the TLS layer; repeated calls are harmless, and so is a
// Terminate without an Initialise. A client initialises what it needs by itself.
[[nodiscard]] ErrorInfo* InitialiseHttpClientImp();
void TerminateHttpClientImp();

class HttpClientSessionHooks;

// The client over Poco's HTTP and HTTPS sessions and its HTML form writer. The server's
// certificate is verified against the system's authorities and the parent's trusted CA
// file, host name included; an invalid one is refused, never shown to anyone.
class HttpClientImp final : public HttpClientImpInterface {
public:
    explicit HttpClientImp(HttpClientBase* parent);
    ~HttpClientImp() override;

    HttpClientBase* GetParentClient() const override { return m_parent; }
    [[nodiscard]] ErrorInfo* OpenConnection() override;
    [[nodiscard]] ErrorInfo* CloseConnection() override;
    [[nodiscard]] ErrorInfo* PreparePost() override;
    [[nodiscard]] ErrorInfo* SendPost(String path) override;
    [[nodiscard]] ErrorInfo* RetrieveReply(String& reply) override;
    [[nodiscard]] ErrorInfo* RetrieveReply(int chunk, char*& data, unsigned long& size) override;
    [[nodiscard]] ErrorInfo* CleanupPost() override;
    void CancelRequest() override;
    bool RequestCancelled() const override;
    std::uint64_t TransferActivity() const override;
    bool Connecting() const override { return m_connecting.load(std::memory_order_acquire); }
    void SetBodyObserver(BodyObserver observer) override { m_bodyObserver = std::move(observer); }

private:
    friend class HttpClientSessionHooks;

    // The request and its form from the parent's request fields.
    [[nodiscard]] ErrorInfo* BuildRequest();
    // The request's header and body, sent on the session's connection.
    [[nodiscard]] ErrorInfo* WriteRequest();
    // The response's header, into m_response.
    [[nodiscard]] ErrorInfo* ReceiveResponse(std::istream*& stream);
    // The whole body of the response, counted as it arrives.
    [[nodiscard]] ErrorInfo* ReadReplyBody(std::size_t piece, std::string& body, const wchar_t* readError);
    // A request that failed on a kept connection before any byte of its reply came back
    // most likely met a connection the server had already closed (a restart, or its idle
    // limit just struck), and may go once more on a new one; never twice, and never when
    // its own new connection failed.
    bool MayResend() const;
    // Drops the connection and sends the request again, built anew (the form's file is
    // read only once), on a new one.
    [[nodiscard]] ErrorInfo* Resend();
    // Closes the session's connection: the next request opens a new one.
    void DropConnection();
    // The error of an exception caught in a step: "Request cancelled" when the request
    // was cancelled (the exception only tells how the socket was interrupted).
    [[nodiscard]] ErrorInfo* StepError(ErrorInfo* error);
    // Called on the requesting thread once the session has connected its socket.
    void OnConnected(int socket);
    void OnBytesMoved(std::uint64_t count) { m_bytesMoved.fetch_add(count, std::memory_order_relaxed); }
    void OnReplyBytes(std::uint64_t count)
    {
        m_replyBegun = true;
        OnBytesMoved(count);
    }
    void OnConnecting(bool connecting) { m_connecting.store(connecting, std::memory_order_release); }
    void ForgetSocket();

    HttpClientBase* m_parent;
    int m_chunk = 0;
    bool m_cancelled = false;
    // Of the running request: its connection was opened for it, a byte of the reply has
    // come, it has been sent a second time.
    bool m_newConnection = false;
    bool m_replyBegun = false;
    bool m_resent = false;
    std::unique_ptr<Poco::Net::HTTPClientSession> m_session;
    std::unique_ptr<Poco::Net::HTTPRequest> m_request;
    std::unique_ptr<Poco::Net::HTMLForm> m_form;
    std::unique_ptr<Poco::Net::HTTPResponse> m_response;
    std::string m_agent;
    std::string m_uploadFile;
    std::vector<std::string> m_parameterNames;
    std::vector<std::string> m_parameterValues;
    // A duplicate of the session's socket descriptor: another thread may shut the
    // connection down through it without touching the session, and no closing of the
    // session can let the number be reused under it.
    int m_cancelSocket = -1;
    // Bytes received and bytes handed to the system to send, in all requests.
    std::atomic<std::uint64_t> m_bytesMoved { 0 };
    std::atomic<bool> m_connecting { false };
    BodyObserver m_bodyObserver;
};

} // namespace Orvex
