#include "server/HttpsServer.h"

#include "foundation/String.h"
#include "server/AccessLog.h"
#include "server/ConnectionGuard.h"
#include "server/RequestCost.h"
#include "server/ScriptReply.h"
#include "server/ScriptRequest.h"
#include "server/ScriptRouter.h"

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerConnection.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/MultipartReader.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/String.h>
#include <Poco/ThreadPool.h>

#include <atomic>
#include <exception>
#include <istream>
#include <streambuf>

namespace CuemoraServer {

namespace {

    using Poco::Net::HTTPResponse;

    constexpr const char* kUnknownScript = "Unknown script";
    constexpr const char* kTooLarge = "The request is too large.";
    constexpr const char* kTooManyParts = "Too many parts in the request.";
    constexpr const char* kNotAForm = "The request is not a form.";
    constexpr const char* kUnreadable = "The request could not be read.";
    constexpr const char* kUnexpectedFile = "The request holds an unexpected file.";
    constexpr const char* kHandlerFailed = "The server could not complete the request.";
    constexpr const char* kUploadField = "userfile";
    // After refusing a request, this much more of its body is still read and thrown
    // away, so that a client that is still sending sees the reply instead of a reset
    // connection. Beyond it the connection is simply closed.
    constexpr std::uint64_t kDrainBytes = 1024 * 1024;
    constexpr std::size_t kReadBlock = 64 * 1024;

    // The request body as the multipart reader sees it: it ends once `limit` bytes have
    // been read, and tells whether that is why. The first block is read ahead, so that a
    // form with no parts can be recognised before the reader rejects it.
    class BoundedBody : public std::streambuf {
    public:
        // A null `source` is an empty body.
        BoundedBody(std::streambuf* source, std::uint64_t limit)
            : m_source(source)
            , m_limit(limit)
            , m_block(kReadBlock)
            , m_sourceEnded(source == nullptr)
        {
        }

        bool OverLimit() const { return m_overLimit; }
        bool SourceEnded() const { return m_sourceEnded; }
        std::uint64_t BytesRead() const { return m_bytesRead; }
        // What has been read and not yet consumed.
        std::string_view Buffered() const
        {
            return std::string_view(gptr(), static_cast<std::size_t>(egptr() - gptr()));
        }

        // Reads and discards up to `most` further bytes of the source; whether it ended.
        bool Drain(std::uint64_t most)
        {
            setg(m_block.data(), m_block.data(), m_block.data());
            std::uint64_t drained = 0;
            while (!m_sourceEnded && drained < most) {
                const auto want = static_cast<std::streamsize>(m_block.size());
                const std::streamsize got = m_source->sgetn(m_block.data(), want);
                ConnectionGuard::BytesTransferred(static_cast<std::uint64_t>(std::max<std::streamsize>(got, 0)));
                // Short means the end: a chunked body must not be read past it, or the
                // read waits for a next chunk that never comes.
                if (got < want)
                    m_sourceEnded = true;
                drained += static_cast<std::uint64_t>(std::max<std::streamsize>(got, 0));
                m_bytesRead += static_cast<std::uint64_t>(std::max<std::streamsize>(got, 0));
            }
            return m_sourceEnded;
        }

    protected:
        int_type underflow() override
        {
            if (gptr() < egptr())
                return traits_type::to_int_type(*gptr());
            if (m_overLimit || m_sourceEnded)
                return traits_type::eof();
            // One byte past the limit is enough to know the body is too large.
            const std::uint64_t room = m_limit - std::min(m_limit, m_bytesRead) + 1;
            const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(m_block.size(), room));
            const std::streamsize got = m_source->sgetn(m_block.data(), want);
            ConnectionGuard::BytesTransferred(static_cast<std::uint64_t>(std::max<std::streamsize>(got, 0)));
            if (got <= 0) {
                m_sourceEnded = true;
                return traits_type::eof();
            }
            m_bytesRead += static_cast<std::uint64_t>(got);
            if (got < want)
                m_sourceEnded = true;
            if (m_bytesRead > m_limit) {
                m_overLimit = true;
                return traits_type::eof();
            }
            setg(m_block.data(), m_block.data(), m_block.data() + got);
            return traits_type::to_int_type(*gptr());
        }

    private:
        std::streambuf* m_source;
        std::uint64_t m_limit;
        std::vector<char> m_block;
        std::uint64_t m_bytesRead = 0;
        bool m_overLimit = false;
        bool m_sourceEnded;
    };

    // A request refused before its handler runs.
    struct Refusal {
        HTTPResponse::HTTPStatus status;
        const char* message;
    };

    bool IsScriptPath(const std::string& path)
    {
        return path.size() > 9 && path.rfind("/php/", 0) == 0 && path.compare(path.size() - 4, 4, ".php") == 0;
    }

    std::string ReadAll(std::istream& stream)
    {
        std::string bytes;
        std::vector<char> block(kReadBlock);
        while (stream) {
            stream.read(block.data(), static_cast<std::streamsize>(block.size()));
            bytes.append(block.data(), static_cast<std::size_t>(stream.gcount()));
        }
        return bytes;
    }

} // namespace

struct HttpsServer::State {
    State(const ServerConfig& serverConfig, const ScriptRouter& scriptRouter, AccessLog& accessLog)
        : config(serverConfig)
        , router(scriptRouter)
        , log(accessLog)
    {
    }

    const ServerConfig config;
    const ScriptRouter& router;
    AccessLog& log;
    // Kept to close it on a stop: the HTTP server stops accepting but leaves it open, and
    // the system would go on queueing connections nobody serves.
    Poco::Net::ServerSocket socket;
    std::atomic<bool> draining { false };
    std::atomic<std::size_t> inFlight { 0 };
    std::unique_ptr<ConnectionGuard> guard;
};

namespace {

    // One request on its connection thread: reads it, runs the script, answers, and
    // leaves one access log line whatever happened.
    class RequestHandler : public Poco::Net::HTTPRequestHandler {
    public:
        explicit RequestHandler(HttpsServer::State& state)
            : m_state(state)
        {
        }

        void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
        {
            const auto start = std::chrono::steady_clock::now();
            m_arrivedMicroseconds = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                                        .count();
            ++m_state.inFlight;
            RequestCost::Reset();
            m_record.method = request.getMethod();
            m_record.path = request.getURI().substr(0, request.getURI().find('?'));
            m_record.clientAddress = ClientAddress(request);
            try {
                Serve(request, response);
            } catch (const Poco::Exception& exception) {
                // Mostly a client gone or too slow: nothing more can be sent.
                m_state.log.Error("request-failed", exception.displayText());
                Abandon(response);
            } catch (const std::exception& exception) {
                m_state.log.Error("request-failed", exception.what());
                Abandon(response);
            } catch (...) {
                m_state.log.Error("request-failed", "unknown exception");
                Abandon(response);
            }
            m_record.durationMs
                = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            m_record.statements = RequestCost::t_statements;
            m_record.mails = RequestCost::t_mails;
            m_state.log.Request(m_record);
            --m_state.inFlight;
            ConnectionGuard::RequestEnded();
        }

    private:
        std::string ClientAddress(const Poco::Net::HTTPServerRequest& request) const
        {
            if (m_state.config.trustForwardedFor && request.has("X-Forwarded-For")) {
                // The proxy appends the address it saw; earlier entries are the client's word.
                const std::string& forwarded = request.get("X-Forwarded-For");
                return Poco::trim(forwarded.substr(forwarded.rfind(',') + 1));
            }
            return request.clientAddress().host().toString();
        }

        void Serve(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
        {
            const std::string& method = request.getMethod();
            const bool isPost = method == Poco::Net::HTTPRequest::HTTP_POST;
            const bool isRead
                = method == Poco::Net::HTTPRequest::HTTP_GET || method == Poco::Net::HTTPRequest::HTTP_HEAD;
            if (isRead && m_record.path == "/health") {
                static const std::string kOk = "ok";
                response.setContentType("text/plain; charset=utf-8");
                SendBody(response, HTTPResponse::HTTP_OK, kOk);
                return;
            }

            // A request with neither length nor chunks has no body (the HTTP rule); the
            // stream would otherwise wait for the client to close.
            const bool hasBody = request.getChunkedTransferEncoding()
                || (request.hasContentLength() && request.getContentLength64() > 0);
            BoundedBody body(hasBody ? request.stream().rdbuf() : nullptr, m_state.config.limits.requestBytes);
            const ScriptHandler* handler
                = isPost && IsScriptPath(m_record.path) ? m_state.router.Find(m_record.path) : nullptr;
            if (!handler) {
                Refuse(response, body, { HTTPResponse::HTTP_NOT_FOUND, kUnknownScript });
                return;
            }
            if (request.hasContentLength()
                && static_cast<std::uint64_t>(request.getContentLength64()) > m_state.config.limits.requestBytes) {
                // Refused unread: the client is told before it sends the body.
                SendReply(
                    response, HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE, ScriptReply::Failure(1, kTooLarge), false);
                return;
            }

            ScriptRequest scriptRequest;
            scriptRequest.script = m_record.path;
            scriptRequest.clientAddress = m_record.clientAddress;
            scriptRequest.arrivedMicroseconds = m_arrivedMicroseconds;
            if (auto refusal = ReadForm(request, body, scriptRequest)) {
                Refuse(response, body, *refusal);
                return;
            }
            // Whatever follows the form's closing line, so the connection can serve the next request.
            const bool bodyEnded = body.Drain(kDrainBytes);
            m_record.requestBytes = body.BytesRead();

            ScriptReply reply = ScriptReply::Ok();
            auto status = HTTPResponse::HTTP_OK;
            try {
                reply = (*handler)(scriptRequest);
            } catch (const std::exception& exception) {
                m_state.log.Error("script-failed", m_record.path + ": " + exception.what());
                reply = ScriptReply::Failure(1, kHandlerFailed);
                status = HTTPResponse::HTTP_INTERNAL_SERVER_ERROR;
            } catch (...) {
                m_state.log.Error("script-failed", m_record.path + ": unknown exception");
                reply = ScriptReply::Failure(1, kHandlerFailed);
                status = HTTPResponse::HTTP_INTERNAL_SERVER_ERROR;
            }
            SendReply(response, status, reply, bodyEnded);
        }

        // Fills the fields and the upload of `scriptRequest`, or says why the request is refused.
        std::optional<Refusal> ReadForm(
            const Poco::Net::HTTPServerRequest& request, BoundedBody& body, ScriptRequest& scriptRequest)
        {
            std::string mediaType;
            Poco::Net::NameValueCollection parameters;
            Poco::Net::MessageHeader::splitParameters(request.getContentType(), mediaType, parameters);
            const std::string boundary = parameters.get("boundary", "");
            if (Poco::icompare(mediaType, "multipart/form-data") != 0 || boundary.empty())
                return Refusal { HTTPResponse::HTTP_BAD_REQUEST, kNotAForm };

            std::istream stream(&body);
            // A form without fields is only its closing line, which the multipart reader
            // does not take for a form.
            stream.peek();
            if (body.OverLimit())
                return Refusal { HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE, kTooLarge };
            if (body.SourceEnded() && Poco::trim(std::string(body.Buffered())) == "--" + boundary + "--")
                return std::nullopt;

            // The form is read with the multipart reader itself rather than HTMLForm: HTMLForm
            // groups repeated names and matches them ignoring case, and the scripts get the
            // fields exactly in the order and spelling the application sent.
            unsigned int parts = 0;
            try {
                Poco::Net::MultipartReader reader(stream, boundary);
                while (reader.hasNextPart()) {
                    if (++parts > m_state.config.limits.parts)
                        return Refusal { HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE, kTooManyParts };
                    Poco::Net::MessageHeader header;
                    reader.nextPart(header);
                    std::string disposition;
                    Poco::Net::NameValueCollection dispositionParameters;
                    Poco::Net::MessageHeader::splitParameters(
                        header.get("Content-Disposition", ""), disposition, dispositionParameters);
                    const std::string name = dispositionParameters.get("name", "");
                    std::string bytes = ReadAll(reader.stream());
                    if (body.OverLimit())
                        return Refusal { HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE, kTooLarge };
                    if (!dispositionParameters.has("filename")) {
                        scriptRequest.fields.emplace_back(name, std::move(bytes));
                        continue;
                    }
                    if (name != kUploadField || scriptRequest.upload)
                        return Refusal { HTTPResponse::HTTP_BAD_REQUEST, kUnexpectedFile };
                    scriptRequest.upload = ScriptUpload { dispositionParameters.get("filename"), std::move(bytes) };
                }
            } catch (const Poco::Exception&) {
                // A body cut at the limit looks malformed to the reader.
                if (body.OverLimit())
                    return Refusal { HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE, kTooLarge };
                return Refusal { HTTPResponse::HTTP_BAD_REQUEST, kUnreadable };
            }
            return std::nullopt;
        }

        void Refuse(Poco::Net::HTTPServerResponse& response, BoundedBody& body, const Refusal& refusal)
        {
            const bool ended = body.Drain(kDrainBytes);
            m_record.requestBytes = body.BytesRead();
            SendReply(response, refusal.status, ScriptReply::Failure(1, refusal.message), ended);
        }

        // `keepAlive` is false when the body was not read to its end: the connection
        // cannot carry another request then.
        void SendReply(Poco::Net::HTTPServerResponse& response, HTTPResponse::HTTPStatus status,
            const ScriptReply& reply, bool keepAlive)
        {
            m_record.success = reply.SuccessCode();
            if (!keepAlive)
                response.setKeepAlive(false);
            response.setContentType("text/xml; charset=utf-8");
            if (m_state.draining)
                response.setKeepAlive(false);
            // Written straight to the connection: a download's reply is megabytes, which a
            // slow reader may take as long to fetch as the minimum rate allows.
            const std::size_t size = reply.TextSize();
            ConnectionGuard::BytesTransferred(size);
            response.setStatusAndReason(status);
            response.setContentLength64(static_cast<Poco::Int64>(size));
            m_record.status = status;
            m_record.replyBytes = size;
            reply.WriteTo(response.send());
        }

        void SendBody(Poco::Net::HTTPServerResponse& response, HTTPResponse::HTTPStatus status, const std::string& text)
        {
            if (m_state.draining)
                response.setKeepAlive(false);
            response.setStatusAndReason(status);
            response.setContentLength64(static_cast<Poco::Int64>(text.size()));
            m_record.status = status;
            m_record.replyBytes = text.size();
            response.sendBuffer(text.data(), text.size());
        }

        void Abandon(Poco::Net::HTTPServerResponse& response)
        {
            if (m_record.status == 0)
                m_record.status = HTTPResponse::HTTP_INTERNAL_SERVER_ERROR;
            if (response.sent())
                return;
            try {
                response.setKeepAlive(false);
                SendReply(
                    response, HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, ScriptReply::Failure(1, kHandlerFailed), false);
            } catch (...) {
                // The connection is gone; the access line still tells.
            }
        }

        HttpsServer::State& m_state;
        AccessRecord m_record;
        std::int64_t m_arrivedMicroseconds = 0;
    };

    class RequestHandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
    public:
        explicit RequestHandlerFactory(HttpsServer::State& state)
            : m_state(state)
        {
        }

        Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override
        {
            // A status other than OK keeps the connection from answering "100 Continue",
            // so a client that asked first never sends a body that will be refused.
            if (request.hasContentLength()
                && static_cast<std::uint64_t>(request.getContentLength64()) > m_state.config.limits.requestBytes)
                request.response().setStatus(HTTPResponse::HTTP_REQUEST_ENTITY_TOO_LARGE);
            return new RequestHandler(m_state);
        }

        // Tells every connection that the server stops: an idle one closes, one serving a
        // request closes after it (or at once with `abortCurrent`).
        void Stopped(bool abortCurrent) { serverStopped(this, abortCurrent); }

    private:
        HttpsServer::State& m_state;
    };

    // An HTTP connection served under the connection guard's watch.
    class GuardedConnection : public Poco::Net::HTTPServerConnection {
    public:
        GuardedConnection(const Poco::Net::StreamSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
            Poco::Net::HTTPRequestHandlerFactory::Ptr handlers, ConnectionGuard& guard)
            : HTTPServerConnection(socket, params, handlers)
            , m_guard(guard)
        {
        }

        void run() override
        {
            std::string address;
            try {
                address = socket().peerAddress().host().toString();
            } catch (const Poco::Exception&) {
                return; // gone already
            }
            const ConnectionGuard::Watch watch(m_guard, address, socket().impl()->sockfd());
            if (watch.Admitted())
                HTTPServerConnection::run();
        }

    private:
        ConnectionGuard& m_guard;
    };

    class GuardedConnectionFactory : public Poco::Net::TCPServerConnectionFactory {
    public:
        GuardedConnectionFactory(Poco::Net::HTTPServerParams::Ptr params,
            Poco::Net::HTTPRequestHandlerFactory::Ptr handlers, ConnectionGuard& guard)
            : m_params(std::move(params))
            , m_handlers(std::move(handlers))
            , m_guard(guard)
        {
        }

        Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override
        {
            return new GuardedConnection(socket, m_params, m_handlers, m_guard);
        }

    private:
        Poco::Net::HTTPServerParams::Ptr m_params;
        Poco::Net::HTTPRequestHandlerFactory::Ptr m_handlers;
        ConnectionGuard& m_guard;
    };

    // Closes a connection from a client group that holds its share already, before it
    // waits for a thread.
    class GuardFilter : public Poco::Net::TCPServerConnectionFilter {
    public:
        explicit GuardFilter(const ConnectionGuard& guard)
            : m_guard(guard)
        {
        }

        bool accept(const Poco::Net::StreamSocket& socket) override
        {
            try {
                return m_guard.Admits(socket.peerAddress().host().toString());
            } catch (const Poco::Exception&) {
                return false;
            }
        }

    private:
        const ConnectionGuard& m_guard;
    };

    Poco::Net::ServerSocket OpenSocket(const ServerConfig& config)
    {
        const Poco::Net::SocketAddress address(config.listenAddress, config.port);
        const int backlog = static_cast<int>(std::min<unsigned int>(config.limits.queue, 1024));
        if (config.plainHttp)
            return Poco::Net::ServerSocket(address, backlog);
        Poco::Net::Context::Params params;
        params.certificateFile = config.certificateFile;
        params.privateKeyFile = config.keyFile;
        // The application authenticates with its codes, not with client certificates.
        params.verificationMode = Poco::Net::Context::VERIFY_NONE;
        params.loadDefaultCAs = false;
        params.cipherList = "HIGH:!aNULL:!eNULL:!MD5:!RC4:!3DES:!CAMELLIA:!ARIA:!SHA1@STRENGTH";
        Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, params);
        context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
        context->preferServerCiphers();
        return Poco::Net::SecureServerSocket(address, backlog, context);
    }

} // namespace

HttpsServer::HttpsServer(const ServerConfig& config, const ScriptRouter& router, AccessLog& log)
    : m_state(std::make_unique<State>(config, router, log))
{
    if (!config.plainHttp)
        Poco::Net::initializeSSL();
}

HttpsServer::~HttpsServer()
{
    if (m_stopper.joinable()) {
        m_stopper.join();
    } else if (m_server) {
        try {
            m_server->stop();
            StopConnections(true);
        } catch (...) {
            // Going anyway.
        }
    }
    m_server.reset();
    // Joins the connection threads, so no handler outlives the state it borrows.
    if (m_pool)
        m_pool->stopAll();
    m_pool.reset();
    if (!m_state->config.plainHttp)
        Poco::Net::uninitializeSSL();
}

Orvex::ErrorInfo* HttpsServer::Start()
{
    const ServerConfig& config = m_state->config;
    try {
        m_state->socket = OpenSocket(config);
        Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
        params->setMaxThreads(static_cast<int>(config.limits.threads));
        params->setMaxQueued(static_cast<int>(config.limits.queue));
        params->setKeepAlive(true);
        params->setKeepAliveTimeout(Poco::Timespan(static_cast<long>(config.limits.keepAliveSeconds), 0));
        params->setTimeout(Poco::Timespan(static_cast<long>(config.limits.receiveTimeoutSeconds), 0));
        params->setMaxKeepAliveRequests(static_cast<int>(config.limits.keepAliveRequests));
        params->setSoftwareVersion("cuemora-server");
        ConnectionGuard::Limits guardLimits;
        // Behind a proxy every connection comes from the proxy.
        guardLimits.perClient = config.trustForwardedFor ? 0 : config.limits.connectionsPerClient;
        guardLimits.allowance = std::chrono::seconds(config.limits.requestSeconds);
        guardLimits.minimumRate = config.limits.requestMinimumRate;
        m_state->guard = std::make_unique<ConnectionGuard>(guardLimits, m_state->log);
        m_pool
            = std::make_unique<Poco::ThreadPool>("cuemora-server", 2, static_cast<int>(config.limits.threads) + 1, 60);
        m_handlers = new RequestHandlerFactory(*m_state);
        m_server = std::make_unique<Poco::Net::TCPServer>(
            new GuardedConnectionFactory(params, m_handlers, *m_state->guard), *m_pool, m_state->socket, params);
        m_server->setConnectionFilter(new GuardFilter(*m_state->guard));
        m_server->start();
        return nullptr;
    } catch (const Poco::Exception& exception) {
        m_server.reset();
        return Orvex::MakeError(
            Orvex::FromUTF8("cannot listen on " + config.listenAddress + ":" + std::to_string(config.port) + ":"),
            Orvex::FromUTF8(exception.displayText()));
    }
}

void HttpsServer::StopConnections(bool abortCurrent)
{
    if (m_handlers)
        static_cast<RequestHandlerFactory&>(*m_handlers).Stopped(abortCurrent);
}

bool HttpsServer::Secure() const { return !m_state->config.plainHttp; }

unsigned short HttpsServer::Port() const { return m_server ? m_server->port() : 0; }

std::string HttpsServer::Url() const
{
    return std::string(Secure() ? "https://" : "http://")
        + Poco::Net::SocketAddress(m_state->config.listenAddress, Port()).toString();
}

std::size_t HttpsServer::RequestsInFlight() const { return m_state->inFlight; }

bool HttpsServer::Stop(std::chrono::milliseconds grace)
{
    if (!m_server || m_stopper.joinable())
        return true;
    m_state->draining = true;
    // Stopping without abort waits for each connection's request in flight, one after
    // another, with no time limit; it runs aside so the wait here can have one.
    m_stopper = std::thread([this] {
        try {
            m_server->stop();
            m_state->socket.close();
            StopConnections(false);
        } catch (const std::exception& exception) {
            m_state->log.Error("stop-failed", exception.what());
        } catch (...) {
            m_state->log.Error("stop-failed", "unknown exception");
        }
        std::lock_guard lock(m_stopMutex);
        m_stopDone = true;
        m_stopped.notify_all();
    });
    std::unique_lock lock(m_stopMutex);
    return m_stopped.wait_for(lock, grace, [this] { return m_stopDone; });
}

} // namespace CuemoraServer
