/*
 * Provides a loopback HTTP or HTTPS server that tests drive through TestHttpServer. Poco's
 * HTTPServer accepts connections on a thread pool, and HandlerFactory makes one RequestHandler per
 * request, which forwards to Imp::Serve. Serve reads and decodes the whole request, records it
 * under m_mutex, then asks the test's handler for a TestReply to answer with, stay silent until
 * shutdown, or hang up. The recorded list and the serving and stopping state share one mutex and
 * condition variable, which WaitForRequests, WaitForStop and the destructor all wait on.
 */
#include "net/testing/TestHttpServer.h"

#include "net/testing/TestCertificates.h"

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/MediaType.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/MultipartReader.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/String.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timespan.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <mutex>
#include <sstream>

#include <sys/socket.h>

namespace Orvex::Testing {

namespace {

    // Length of the pending-connection queue given to the listening socket.
    constexpr int kBacklog = 64;
    // Read buffer size when no read pacing is requested.
    constexpr std::size_t kFullSpeedPiece = 64 * 1024;
    // Long enough for any test's keep-alive reuse, short enough to end idle connections.
    constexpr int kKeepAliveSeconds = 10;

    // A field-less form is only its closing delimiter, which the multipart reader takes
    // for a malformed part.
    bool IsEmptyMultipart(const std::string& body, const std::string& boundary)
    {
        // Trimming drops the line break after the closing delimiter: with boundary "b", the body
        // "--b--\r\n" becomes "--b--", so no parts are decoded.
        std::string trimmed = Poco::trim(body);
        return trimmed == "--" + boundary + "--";
    }

    // Returns no parts for a body that is not multipart/form-data or has no boundary. On a Poco
    // exception it fills `error` and keeps the parts decoded before the failure.
    std::vector<RecordedPart> DecodeParts(const std::string& contentType, const std::string& body, std::string& error)
    {
        std::vector<RecordedPart> parts;
        try {
            Poco::Net::MediaType type(contentType);
            if (!type.matches("multipart", "form-data") || !type.hasParameter("boundary"))
                return parts;
            const std::string boundary = type.getParameter("boundary");
            if (IsEmptyMultipart(body, boundary))
                return parts;
            std::istringstream in(body);
            Poco::Net::MultipartReader reader(in, boundary);
            while (reader.hasNextPart()) {
                Poco::Net::MessageHeader header;
                reader.nextPart(header);
                RecordedPart part;
                // A part without Content-Disposition is kept with an empty name and file name.
                if (header.has("Content-Disposition")) {
                    std::string disposition;
                    Poco::Net::NameValueCollection parameters;
                    Poco::Net::MessageHeader::splitParameters(header["Content-Disposition"], disposition, parameters);
                    part.name = parameters.get("name", "");
                    part.fileName = parameters.get("filename", "");
                }
                part.contentType = header.get("Content-Type", "");
                std::ostringstream bytes;
                // Copies the part's bytes up to its next boundary; the reader then moves on to the
                // next part.
                Poco::StreamCopier::copyStream(reader.stream(), bytes);
                part.bytes = bytes.str();
                parts.push_back(std::move(part));
            }
        } catch (const Poco::Exception& exception) {
            error = exception.displayText();
        }
        return parts;
    }

    // Binds to the loopback address only. The constructor reads the bound port back from the
    // socket, so a port option of 0 leaves the choice to the system.
    Poco::Net::ServerSocket MakeSocket(const TestHttpServer::Options& options)
    {
        const Poco::Net::SocketAddress address("127.0.0.1", options.port);
        if (options.transport == TestHttpServer::Transport::kPlain)
            return Poco::Net::ServerSocket(address, kBacklog);
        Poco::Net::Context::Params params;
        params.certificateFile
            = options.certificateFile.empty() ? kLocalhostCertificate.certificate : options.certificateFile;
        params.privateKeyFile = options.keyFile.empty() ? kLocalhostCertificate.key : options.keyFile;
        // The server asks clients for no certificate; only the client side verifies.
        params.verificationMode = Poco::Net::Context::VERIFY_NONE;
        params.loadDefaultCAs = false;
        Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, params);
        return Poco::Net::SecureServerSocket(address, kBacklog, context);
    }

} // namespace

// Matches names case-insensitively and returns the first match. An absent header and an empty one
// both give "", and HasHeader tells them apart.
std::string RecordedRequest::Header(const std::string& name) const
{
    for (const auto& [headerName, value] : headers)
        if (Poco::icompare(headerName, name) == 0)
            return value;
    return "";
}

bool RecordedRequest::HasHeader(const std::string& name) const
{
    for (const auto& header : headers)
        if (Poco::icompare(header.first, name) == 0)
            return true;
    return false;
}

// Matches the first part whose name is exactly equal. The pointer is into `parts`, so it lives
// only as long as this request's vector is unchanged.
const RecordedPart* RecordedRequest::Part(const std::string& name) const
{
    for (const RecordedPart& part : parts)
        if (part.name == name)
            return &part;
    return nullptr;
}

TestReply TestReply::Text(std::string body)
{
    TestReply reply;
    reply.body = std::move(body);
    return reply;
}

TestReply TestReply::Silent()
{
    TestReply reply;
    reply.silent = true;
    return reply;
}

TestReply TestReply::HangUp()
{
    TestReply reply;
    reply.hangUp = true;
    return reply;
}

// Holds the server state behind TestHttpServer. Its members are shared between the test thread and
// the server's connection threads.
class TestHttpServer::Imp {
public:
    Imp(Handler handler, Options options);
    ~Imp();

    unsigned short Port() const { return m_port; }
    std::vector<RecordedRequest> Requests() const;
    bool WaitForRequests(std::size_t count, int timeoutMs) const;

    void Serve(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);

private:
    class RequestHandler;
    class HandlerFactory;

    std::string ReadBody(std::istream& in);
    void Record(const RecordedRequest& request);
    void Answer(const TestReply& reply, Poco::Net::HTTPServerResponse& response);
    static void HangUp(Poco::Net::HTTPServerRequest& request);
    // Waits until the server stops or the time-out passes; returns whether it stops.
    bool WaitForStop(std::chrono::milliseconds timeout);

    Handler m_handler;
    Options m_options;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<RecordedRequest> m_requests;
    // Counts Serve calls in progress; the destructor waits for it to reach zero before stopping
    // the server.
    int m_serving = 0;
    // Set only by the destructor; it ends silent replies and paced body reads at once.
    bool m_stopping = false;
    // Runs between 2 and 16 threads, matching the server's 16 maximum threads.
    Poco::ThreadPool m_pool { 2, 16 };
    std::unique_ptr<Poco::Net::HTTPServer> m_server;
    // Raw descriptor of the listening socket, kept so the destructor can shut it down.
    int m_listeningSocket = -1;
    unsigned short m_port = 0;
};

class TestHttpServer::Imp::RequestHandler final : public Poco::Net::HTTPRequestHandler {
public:
    explicit RequestHandler(Imp& server)
        : m_server(server)
    {
    }
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        m_server.Serve(request, response);
    }

private:
    Imp& m_server;
};

class TestHttpServer::Imp::HandlerFactory final : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit HandlerFactory(Imp& server)
        : m_server(server)
    {
    }
    // Makes a fresh handler for every request, each bound to the same Imp.
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        return new RequestHandler(m_server);
    }

private:
    Imp& m_server;
};

TestHttpServer::Imp::Imp(Handler handler, Options options)
    : m_handler(std::move(handler))
    , m_options(std::move(options))
{
    // A client that hangs up while a reply is written must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    // The socket is made before the server so its actual port and descriptor can be read first.
    Poco::Net::ServerSocket socket = MakeSocket(m_options);
    m_port = socket.address().port();
    m_listeningSocket = static_cast<int>(socket.impl()->sockfd());
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(true);
    params->setKeepAliveTimeout(Poco::Timespan(kKeepAliveSeconds, 0));
    params->setMaxThreads(16);
    m_server = std::make_unique<Poco::Net::HTTPServer>(new HandlerFactory(*this), m_pool, socket, params);
    m_server->start();
}

// The order matters. It wakes waiters and lets requests in progress finish, wakes the accepting
// thread, stops the connections, and joins the pool. Only then may members that handlers use be
// destroyed.
TestHttpServer::Imp::~Imp()
{
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
        // Silent replies and paced reads end at once; a handler of the test's own may take
        // longer, and closing its connection under it would only hide what it waits for.
        m_changed.wait_for(lock, std::chrono::milliseconds(kFailureTimeoutMs), [this] { return m_serving == 0; });
    }
    // The accepting thread looks for its stop flag only between waits of a quarter of a
    // second; shutting the listening socket down wakes it at once.
    if (m_listeningSocket >= 0)
        ::shutdown(m_listeningSocket, SHUT_RDWR);
    m_server->stopAll(true);
    // Waits for pool threads to end, since their handlers still refer to this Imp.
    m_pool.joinAll();
}

std::vector<RecordedRequest> TestHttpServer::Imp::Requests() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller reads it without the lock while connection threads keep
    // recording.
    return m_requests;
}

bool TestHttpServer::Imp::WaitForRequests(std::size_t count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // Returns true at once if `count` requests are already recorded, and false if the time-out
    // passes first.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= count; });
}

bool TestHttpServer::Imp::WaitForStop(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // Returns true as soon as the destructor has begun stopping, and false when the time-out ends
    // first.
    return m_changed.wait_for(lock, timeout, [this] { return m_stopping; });
}

void TestHttpServer::Imp::Serve(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
    {
        std::lock_guard lock(m_mutex);
        // Counted before anything can throw, so the destructor waits for every request already
        // inside Serve.
        ++m_serving;
    }
    try {
        RecordedRequest recorded;
        recorded.method = request.getMethod();
        recorded.uri = request.getURI();
        recorded.version = request.getVersion();
        for (const auto& header : request)
            recorded.headers.emplace_back(header.first, header.second);
        recorded.clientAddress = request.clientAddress().toString();
        // The whole body is read, possibly paced, before the handler runs.
        recorded.body = ReadBody(request.stream());
        // A malformed multipart body only sets partsError; the request is still recorded and
        // answered.
        recorded.parts = DecodeParts(request.getContentType(), recorded.body, recorded.partsError);
        // Recorded before the handler runs, so WaitForRequests sees silent and hung-up requests
        // too.
        Record(recorded);

        TestReply reply;
        try {
            reply = m_handler(recorded);
        } catch (const std::exception& exception) {
            // A failing test handler becomes a 500 reply carrying the exception's text.
            reply = TestReply::Text(std::string("Test handler failed: ") + exception.what());
            reply.status = 500;
        }
        if (reply.silent)
            WaitForStop(std::chrono::hours(1));
        else if (reply.hangUp)
            HangUp(request);
        else
            Answer(reply, response);
    } catch (...) {
        // The client went away; the connection thread closes the connection.
    }
    // Runs on every path out of the try, and wakes the destructor waiting for m_serving to drop.
    std::lock_guard lock(m_mutex);
    --m_serving;
    m_changed.notify_all();
}

std::string TestHttpServer::Imp::ReadBody(std::istream& in)
{
    // In paced mode it reads readPieceBytes at a time with a readPauseMs pause after each piece.
    // For example, 4096 body bytes with 1024-byte pieces take four full reads, each followed by a
    // pause, and then a fifth read of zero bytes.
    const bool paced = m_options.readPieceBytes > 0;
    std::vector<char> piece(paced ? m_options.readPieceBytes : kFullSpeedPiece);
    std::string body;
    for (;;) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        body.append(piece.data(), static_cast<std::size_t>(in.gcount()));
        // A short read sets the stream's fail state, so its gcount bytes are appended before the
        // loop ends.
        if (!in)
            return body;
        if (paced && WaitForStop(std::chrono::milliseconds(m_options.readPauseMs)))
            return body;
    }
}

void TestHttpServer::Imp::Record(const RecordedRequest& request)
{
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    m_changed.notify_all();
}

void TestHttpServer::Imp::Answer(const TestReply& reply, Poco::Net::HTTPServerResponse& response)
{
    // The status integer is cast directly, so tests may send any code.
    response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.status));
    response.setContentType(reply.contentType);
    // The explicit length lets a keep-alive connection carry the client's next request.
    response.setContentLength(static_cast<std::streamsize>(reply.body.size()));
    std::ostream& out = response.send();
    out.write(reply.body.data(), static_cast<std::streamsize>(reply.body.size()));
    out.flush();
}

void TestHttpServer::Imp::HangUp(Poco::Net::HTTPServerRequest& request)
{
    // Under the TLS layer too: the client sees its connection end without a word, and the
    // connection's thread ends at its next read.
    Poco::Net::StreamSocket& socket = dynamic_cast<Poco::Net::HTTPServerRequestImpl&>(request).socket();
    ::shutdown(static_cast<int>(socket.impl()->sockfd()), SHUT_RDWR);
}

TestHttpServer::TestHttpServer(Handler handler)
    : TestHttpServer(std::move(handler), Options {})
{
}

TestHttpServer::TestHttpServer(Handler handler, Options options)
    : m_imp(std::make_unique<Imp>(std::move(handler), std::move(options)))
{
}

TestHttpServer::~TestHttpServer() = default;

unsigned short TestHttpServer::Port() const { return m_imp->Port(); }

std::string TestHttpServer::Address() const { return "127.0.0.1:" + std::to_string(Port()); }

std::vector<RecordedRequest> TestHttpServer::Requests() const { return m_imp->Requests(); }

// Copies the whole recorded list just to count it.
std::size_t TestHttpServer::RequestCount() const { return m_imp->Requests().size(); }

bool TestHttpServer::WaitForRequests(std::size_t count, int timeoutMs) const
{
    return m_imp->WaitForRequests(count, timeoutMs);
}

} // namespace Orvex::Testing
