#include "net/platform/HttpClientImp.h"

#include "net/platform/TlsClientContext.h"

#include "foundation/Base64.h"
#include "foundation/CritSection.h"
#include "net/HttpClient.h"

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/FilePartSource.h>
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/String.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include <algorithm>
#include <csignal>
#include <istream>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <type_traits>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Orvex {

namespace {

    constexpr const char* kUploadPartName = "userfile";
    constexpr const char* kUploadMediaType = "application/base64";
    constexpr std::size_t kTextReadPiece = 4096;
    constexpr int kSocketBackstopFactor = 10;
    // How long an idle kept-alive connection is reused.
    constexpr long kKeepAliveSeconds = 4;
    // Upload progress is told at least this often, so that a slow line shows movement.
    constexpr std::streamsize kBodyReportBytes = 16 * 1024;

    CritSection& CancellationSection()
    {
        static CritSection section("HttpClientImp::cancellationSection");
        return section;
    }

    ErrorInfo* RequestCancelledError() { return MakeError(L"Request cancelled"); }

    // The display text of a library exception: its name, ": " and its message.
    ErrorInfo* GetNetErrMsg(const Poco::Exception& exception) { return MakeError(FromUTF8(exception.displayText())); }

    ErrorInfo* UnknownExceptionError() { return MakeError(L"Unknown exception"); }

    // A refused server certificate says what the program trusts, so that a missing or
    // wrong authority file can be seen in the log; other TLS failures read as they come.
    ErrorInfo* TlsError(const Poco::Net::SSLException& exception, const String& trustedCaFile)
    {
        const std::string text = exception.displayText();
        const bool refused = dynamic_cast<const Poco::Net::CertificateValidationException*>(&exception) != nullptr
            || text.find("certificate verify failed") != std::string::npos;
        if (!refused)
            return GetNetErrMsg(exception);
        String message = L"The server's certificate is not trusted (" + FromUTF8(text)
            + L"): the program trusts the system's certificate authorities";
        message += trustedCaFile.IsEmpty() ? String(L" only") : L" and the one in " + trustedCaFile;
        return MakeError(message);
    }

    std::mutex s_processMutex;
    bool s_sslInitialised = false;

    // Writing to a connection the server (or a cancellation) has closed raises SIGPIPE,
    // which would end the program; the error of the write is all we want. An application
    // that chose its own handling keeps it.
    void IgnoreBrokenPipes()
    {
        struct sigaction current = {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
    }

    ErrorInfo* EnsureProcessReady()
    {
        std::lock_guard lock(s_processMutex);
        IgnoreBrokenPipes();
        if (s_sslInitialised)
            return nullptr;
        try {
            Poco::Net::initializeSSL();
            s_sslInitialised = true;
            return nullptr;
        } catch (const Poco::Exception& exception) {
            return GetNetErrMsg(exception);
        } catch (...) {
            return UnknownExceptionError();
        }
    }

    Poco::Timespan Milliseconds(Poco::Timespan::TimeDiff ms) { return Poco::Timespan(ms * 1000); }

    // The host text without a leading "http://" or "https://".
    std::string BareHost(const String& host)
    {
        std::string text = ToUTF8(host);
        for (const char* scheme : { "http://", "https://" }) {
            const std::size_t length = std::char_traits<char>::length(scheme);
            if (text.size() >= length && Poco::icompare(text.substr(0, length), scheme) == 0)
                return text.substr(length);
        }
        return text;
    }

    // An idle kept connection has nothing to read: the end of the connection, a reset or
    // the server's TLS alert that it closes is all there can be.
    bool ClosedByServer(Poco::Net::HTTPClientSession& session)
    {
        try {
            return session.connected()
                && session.socket().poll(
                    Poco::Timespan(0), Poco::Net::Socket::SELECT_READ | Poco::Net::Socket::SELECT_ERROR);
        } catch (const Poco::Exception&) {
            return true;
        }
    }

    // The form is written through this buffer on its way to the request stream: it
    // counts the body's bytes and tells the observer every kBodyReportBytes. It keeps no
    // bytes of its own, and lets the request stream's exceptions through untouched.
    class CountingBuffer final : public std::streambuf {
    public:
        CountingBuffer(
            std::streambuf& target, std::uint64_t total, const HttpClientImpInterface::BodyObserver& observer)
            : m_target(target)
            , m_total(total)
            , m_observer(observer)
        {
        }

        // The whole body has been written: its length is known now.
        void Finish()
        {
            m_total = m_sent;
            Report();
        }

    protected:
        int_type overflow(int_type c) override
        {
            if (traits_type::eq_int_type(c, traits_type::eof()))
                return traits_type::not_eof(c);
            const char byte = traits_type::to_char_type(c);
            return xsputn(&byte, 1) == 1 ? c : traits_type::eof();
        }

        std::streamsize xsputn(const char* bytes, std::streamsize count) override
        {
            std::streamsize done = 0;
            while (done < count) {
                const std::streamsize piece = std::min(count - done, kBodyReportBytes - m_sinceReport);
                const std::streamsize put = m_target.sputn(bytes + done, piece);
                done += put;
                m_sent += static_cast<std::uint64_t>(put);
                m_sinceReport += put;
                if (m_sinceReport >= kBodyReportBytes)
                    Report();
                if (put < piece)
                    break;
            }
            return done;
        }

        int sync() override { return m_target.pubsync(); }

    private:
        void Report()
        {
            m_sinceReport = 0;
            if (m_observer)
                m_observer(m_sent, m_total);
        }

        std::streambuf& m_target;
        std::uint64_t m_total;
        const HttpClientImpInterface::BodyObserver& m_observer;
        std::uint64_t m_sent = 0;
        std::streamsize m_sinceReport = 0;
    };

} // namespace

// What the sessions tell their HttpClientImp from inside Poco's calls.
class HttpClientSessionHooks {
public:
    static bool Connected(HttpClientImp& imp, int socket)
    {
        imp.OnConnected(socket);
        return !imp.RequestCancelled();
    }
    static void Connecting(HttpClientImp& imp, bool connecting) { imp.OnConnecting(connecting); }
    static void Moved(HttpClientImp& imp, int count)
    {
        if (count > 0)
            imp.OnBytesMoved(static_cast<std::uint64_t>(count));
    }
    static void Received(HttpClientImp& imp, int count)
    {
        if (count > 0)
            imp.OnReplyBytes(static_cast<std::uint64_t>(count));
    }
};

namespace {

    // A Poco session that counts every byte it moves and hands each new socket to its
    // HttpClientImp, wherever Poco connects: at the first request, and again when it
    // replaces a keep-alive connection the server has dropped.
    template <typename Session>
    class WatchedSession final : public Session {
    public:
        static constexpr bool kSecure = std::is_base_of_v<Poco::Net::HTTPSClientSession, Session>;

        template <typename... Arguments>
        WatchedSession(HttpClientImp& owner, Poco::Timespan connectTimeout, Arguments&&... arguments)
            : Session(std::forward<Arguments>(arguments)...)
            , m_owner(owner)
            , m_connectTimeout(connectTimeout)
        {
            // The handshake waits until the socket can be cancelled, and has the connect
            // time-out: Poco would run it inside the connect, without either.
            if constexpr (kSecure)
                Poco::Net::SecureStreamSocket(this->socket()).setLazyHandshake(true);
        }

    protected:
        void connect(const Poco::Net::SocketAddress& address) override
        {
            ConnectingPhase phase(m_owner);
            Session::connect(address);
            if (!HttpClientSessionHooks::Connected(m_owner, static_cast<int>(this->socket().impl()->sockfd())))
                throw Poco::Net::ConnectionAbortedException("request cancelled while connecting");
            if constexpr (kSecure)
                Handshake();
        }

        int read(char* buffer, std::streamsize length) override
        {
            const int count = Session::read(buffer, length);
            HttpClientSessionHooks::Received(m_owner, count);
            return count;
        }

        int write(const char* buffer, std::streamsize length) override
        {
            const int count = Session::write(buffer, length);
            HttpClientSessionHooks::Moved(m_owner, count);
            return count;
        }

    private:
        // Marks the opening of a connection for the watchdog, whatever way it ends.
        class ConnectingPhase {
        public:
            explicit ConnectingPhase(HttpClientImp& owner)
                : m_owner(owner)
            {
                HttpClientSessionHooks::Connecting(m_owner, true);
            }
            ~ConnectingPhase() { HttpClientSessionHooks::Connecting(m_owner, false); }

            ConnectingPhase(const ConnectingPhase&) = delete;
            ConnectingPhase& operator=(const ConnectingPhase&) = delete;

        private:
            HttpClientImp& m_owner;
        };

        void Handshake()
        {
            Poco::Net::SecureStreamSocket socket(this->socket());
            const Poco::Timespan receiveTimeout = socket.getReceiveTimeout();
            const Poco::Timespan sendTimeout = socket.getSendTimeout();
            // Poco's blocking TLS waits out the socket's time-out and then polls as long
            // again, so each wait gets half of the connect time-out.
            const Poco::Timespan halfConnectTimeout(m_connectTimeout.totalMicroseconds() / 2);
            socket.setReceiveTimeout(halfConnectTimeout);
            socket.setSendTimeout(halfConnectTimeout);
            if (socket.completeHandshake() != 1)
                throw Poco::TimeoutException("TLS handshake not completed");
            // Done here, the handshake is no longer followed by Poco's own check of the
            // certificate's host name.
            socket.verifyPeerCertificate();
            socket.setReceiveTimeout(receiveTimeout);
            socket.setSendTimeout(sendTimeout);
        }

        HttpClientImp& m_owner;
        const Poco::Timespan m_connectTimeout;
    };

} // namespace

std::unique_ptr<HttpClientImpInterface> MakeImp(HttpClientBase* parent)
{
    return std::make_unique<HttpClientImp>(parent);
}

ErrorInfo* InitialiseHttpClientImp() { return EnsureProcessReady(); }

void TerminateHttpClientImp()
{
    std::lock_guard lock(s_processMutex);
    if (!s_sslInitialised)
        return;
    s_sslInitialised = false;
    try {
        Poco::Net::uninitializeSSL();
    } catch (...) {
        // Shutting down: nothing is left to tell.
    }
}

HttpClientImp::HttpClientImp(HttpClientBase* parent)
    : m_parent(parent)
{
}

HttpClientImp::~HttpClientImp() { delete CloseConnection(); }

ErrorInfo* HttpClientImp::OpenConnection()
{
    if (m_parent->connectTimeoutMs == 0 || m_parent->receiveTimeoutMs == 0)
        return MakeError(L"Zero (infinite) connection timeouts not allowed");
    ORVEX_TRY(EnsureProcessReady());
    try {
        const bool secure = m_parent->secure;
        const Poco::URI uri((secure ? "https://" : "http://") + BareHost(m_parent->host));
        const Poco::Timespan connectTimeout = Milliseconds(m_parent->connectTimeoutMs);
        std::unique_ptr<Poco::Net::HTTPClientSession> session;
        if (secure) {
            session = std::make_unique<WatchedSession<Poco::Net::HTTPSClientSession>>(*this, connectTimeout,
                uri.getHost(), uri.getPort(), Orvex::MakeVerifyingClientContext(ToUTF8(m_parent->TrustedCaFile())));
        } else {
            session = std::make_unique<WatchedSession<Poco::Net::HTTPClientSession>>(
                *this, connectTimeout, uri.getHost(), uri.getPort());
        }
        // The client's watchdog ends a request once nothing has moved for the receive
        // time-out, counting what drains from the system's send queue. A socket time-out of
        // that length would end a wait for the reply while a large upload still drains, so
        // the sockets' own time-outs are only a backstop.
        const Poco::Timespan backstop
            = Milliseconds(Poco::Timespan::TimeDiff { m_parent->receiveTimeoutMs } * kSocketBackstopFactor);
        session->setTimeout(connectTimeout, backstop, backstop);
        session->setKeepAlive(true);
        // Below the server's idle limit (5 s by default), so that a kept connection is never
        // reused just as the server closes it; an older one is opened afresh.
        session->setKeepAliveTimeout(Poco::Timespan(kKeepAliveSeconds, 0));
        CritSectionLock lock(&CancellationSection());
        m_session = std::move(session);
        return nullptr;
    } catch (const Poco::Exception& exception) {
        return GetNetErrMsg(exception);
    } catch (...) {
        return UnknownExceptionError();
    }
}

ErrorInfo* HttpClientImp::CloseConnection()
{
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    {
        CritSectionLock lock(&CancellationSection());
        ForgetSocket();
        session = std::move(m_session);
    }
    try {
        session.reset();
        return nullptr;
    } catch (const Poco::Exception& exception) {
        return GetNetErrMsg(exception);
    } catch (...) {
        return UnknownExceptionError();
    }
}

ErrorInfo* HttpClientImp::PreparePost()
{
    ORVEX_TRY(CleanupPost());
    if (RequestCancelled())
        return RequestCancelledError();
    return BuildRequest();
}

ErrorInfo* HttpClientImp::BuildRequest()
{
    try {
        m_parameterNames.clear();
        m_parameterValues.clear();
        std::string path = ToUTF8(m_parent->requestPath);
        if (path.empty() || path.front() != '/')
            path.insert(path.begin(), '/');
        auto request = std::make_unique<Poco::Net::HTTPRequest>(
            Poco::Net::HTTPRequest::HTTP_POST, path, Poco::Net::HTTPMessage::HTTP_1_1);
        request->setContentType("text/plain; charset=utf-8");
        m_agent = ToUTF8(m_parent->agent);
        request->set("User-Agent", m_agent);

        auto form = std::make_unique<Poco::Net::HTMLForm>();
        form->setEncoding(Poco::Net::HTMLForm::ENCODING_MULTIPART);
        const unsigned long count = std::min(m_parent->parameterNames.Count(), m_parent->parameterValues.Count());
        for (unsigned long i = 0; i < count; ++i) {
            m_parameterNames.push_back(ToUTF8(m_parent->parameterNames[i]));
            m_parameterValues.push_back(ToUTF8(m_parent->parameterValues[i]));
            form->add(m_parameterNames.back(), m_parameterValues.back());
        }
        if (!m_parent->uploadFile.IsEmpty()) {
            m_uploadFile = ToUTF8(m_parent->uploadFile);
            form->addPart(kUploadPartName, new Poco::Net::FilePartSource(m_uploadFile, kUploadMediaType));
        }
        // Multipart with a quoted boundary, and (HTTP/1.1, no content-length option) a
        // chunked body without Content-Length.
        form->prepareSubmit(*request, 0);

        CritSectionLock lock(&CancellationSection());
        m_request = std::move(request);
        m_form = std::move(form);
        return nullptr;
    } catch (const Poco::Exception& exception) {
        return StepError(GetNetErrMsg(exception));
    } catch (...) {
        return StepError(UnknownExceptionError());
    }
}

ErrorInfo* HttpClientImp::SendPost(String /*path: the request was built for it by PreparePost*/)
{
    if (RequestCancelled())
        return RequestCancelledError();
    if (!m_session || !m_request || !m_form)
        return MakeError(L"Error sending http request");
    m_newConnection = false;
    m_replyBegun = false;
    m_resent = false;
    // Most often the server's closing has arrived by now, and the request goes straight
    // to a new connection; when it has not, the failure tells.
    if (ClosedByServer(*m_session))
        DropConnection();
    ErrorInfo* error = WriteRequest();
    if (error && MayResend()) {
        delete error;
        error = Resend();
    }
    return error;
}

ErrorInfo* HttpClientImp::WriteRequest()
{
    try {
        const std::streamsize length = m_form->calculateContentLength();
        const std::uint64_t total = length > 0 ? static_cast<std::uint64_t>(length) : 0;
        std::ostream& requestStream = m_session->sendRequest(*m_request);
        if (!requestStream || !requestStream.rdbuf())
            return StepError(MakeError(L"Error sending http request"));
        CountingBuffer counter(*requestStream.rdbuf(), total, m_bodyObserver);
        std::ostream counted(&counter);
        counted.exceptions(std::ios::badbit);
        m_form->write(counted);
        if (!counted || counter.pubsync() != 0)
            return StepError(MakeError(L"Error sending http request"));
        counter.Finish();
        return nullptr;
    } catch (const Poco::Net::SSLException& exception) {
        return StepError(TlsError(exception, m_parent->TrustedCaFile()));
    } catch (const Poco::Exception& exception) {
        return StepError(GetNetErrMsg(exception));
    } catch (...) {
        return StepError(UnknownExceptionError());
    }
}

ErrorInfo* HttpClientImp::ReadReplyBody(std::size_t piece, std::string& body, const wchar_t* readError)
{
    if (RequestCancelled())
        return RequestCancelledError();
    if (!m_session)
        return MakeError(L"Error getting http reply");
    std::istream* replyStream = nullptr;
    ORVEX_TRY(ReceiveResponse(replyStream));
    if (!*replyStream || !replyStream->rdbuf())
        return StepError(MakeError(L"Error getting http reply"));
    // Straight from the buffer, so that a failed read throws its own exception instead of
    // only setting a stream flag.
    std::streambuf& source = *replyStream->rdbuf();
    std::vector<char> bytes(std::max<std::size_t>(piece, 1));
    for (;;) {
        const std::streamsize got = source.sgetn(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        body.append(bytes.data(), static_cast<std::size_t>(std::max<std::streamsize>(got, 0)));
        if (got < static_cast<std::streamsize>(bytes.size()))
            break;
    }
    // A secure session reports a connection cut short as a clean end: only the length
    // the server announced tells a truncated reply.
    const bool truncated
        = m_response->hasContentLength() && static_cast<Poco::Int64>(body.size()) < m_response->getContentLength64();
    if (truncated || RequestCancelled())
        return StepError(MakeError(readError));
    return nullptr;
}

ErrorInfo* HttpClientImp::ReceiveResponse(std::istream*& stream)
{
    try {
        m_response = std::make_unique<Poco::Net::HTTPResponse>();
        stream = &m_session->receiveResponse(*m_response);
        return nullptr;
    } catch (const Poco::Exception&) {
        if (!MayResend())
            throw;
    }
    // The error of the second sending is the request's.
    ORVEX_TRY(Resend());
    m_response = std::make_unique<Poco::Net::HTTPResponse>();
    stream = &m_session->receiveResponse(*m_response);
    return nullptr;
}

bool HttpClientImp::MayResend() const { return !m_newConnection && !m_replyBegun && !m_resent && !RequestCancelled(); }

ErrorInfo* HttpClientImp::Resend()
{
    m_resent = true;
    DropConnection();
    ORVEX_TRY(BuildRequest());
    return WriteRequest();
}

void HttpClientImp::DropConnection()
{
    {
        CritSectionLock lock(&CancellationSection());
        ForgetSocket();
    }
    m_session->reset();
}

ErrorInfo* HttpClientImp::RetrieveReply(String& reply)
{
    std::string body;
    try {
        ORVEX_TRY(ReadReplyBody(kTextReadPiece, body, L"Error getting http reply"));
    } catch (const Poco::Exception& exception) {
        return StepError(GetNetErrMsg(exception));
    } catch (...) {
        return StepError(UnknownExceptionError());
    }
    // One growth for the whole reply rather than one per few lines.
    reply.SetBufferIncrementSize(std::max<unsigned long>(String::kDefaultIncrement, 2 * body.size()));
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('\n', start);
        if (end == std::string::npos)
            end = body.size();
        reply << DecodeFromUTF8(body.substr(start, end - start).c_str()) << L"\r\n";
        start = end + 1;
    }
    return nullptr;
}

ErrorInfo* HttpClientImp::RetrieveReply(int chunk, char*& data, unsigned long& size)
{
    m_chunk = chunk;
    std::string text;
    try {
        ORVEX_TRY(ReadReplyBody(static_cast<std::size_t>(std::max(chunk, 1)), text, L"Problem reading Base64 data"));
    } catch (const Poco::Exception& exception) {
        return StepError(GetNetErrMsg(exception));
    } catch (...) {
        return StepError(UnknownExceptionError());
    }
    if (text.find("404 Not Found") != std::string::npos)
        return MakeError(L"Base64 data file not found");
    const unsigned long capacity = CalculateRequiredDecodeOutputBufferSize(text.c_str());
    auto decoded = std::make_unique<char[]>(std::max<unsigned long>(capacity, 1));
    size = Base64DecodeBuffer(text.c_str(), decoded.get());
    data = decoded.release();
    return nullptr;
}

ErrorInfo* HttpClientImp::CleanupPost()
{
    CritSectionLock lock(&CancellationSection());
    m_cancelled = false;
    m_request.reset();
    m_form.reset();
    m_response.reset();
    m_parameterNames.clear();
    m_parameterValues.clear();
    return nullptr;
}

void HttpClientImp::CancelRequest()
{
    CritSectionLock lock(&CancellationSection());
    m_cancelled = true;
    // Shutting the connection down wakes a send or receive blocked on it with an error;
    // the requesting thread then closes the session itself.
    if (m_cancelSocket >= 0)
        ::shutdown(m_cancelSocket, SHUT_RDWR);
}

bool HttpClientImp::RequestCancelled() const
{
    CritSectionLock lock(&CancellationSection());
    return m_cancelled;
}

std::uint64_t HttpClientImp::TransferActivity() const
{
    // Bytes handed to the system only count once they have left its send queue: the queue
    // may hold megabytes, which a slow line takes far longer than the time-out to carry.
    int queued = 0;
    {
        CritSectionLock lock(&CancellationSection());
        if (m_cancelSocket < 0 || ::ioctl(m_cancelSocket, TIOCOUTQ, &queued) != 0)
            queued = 0;
    }
    return m_bytesMoved.load(std::memory_order_relaxed) - static_cast<std::uint64_t>(std::max(queued, 0));
}

ErrorInfo* HttpClientImp::StepError(ErrorInfo* error)
{
    if (!RequestCancelled())
        return error;
    delete error;
    return RequestCancelledError();
}

void HttpClientImp::OnConnected(int socket)
{
    m_newConnection = true;
    CritSectionLock lock(&CancellationSection());
    ForgetSocket();
    m_cancelSocket = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (m_cancelled && m_cancelSocket >= 0)
        ::shutdown(m_cancelSocket, SHUT_RDWR);
}

void HttpClientImp::ForgetSocket()
{
    if (m_cancelSocket >= 0)
        ::close(m_cancelSocket);
    m_cancelSocket = -1;
}

} // namespace Orvex
