/*
 * Provides a small SMTP server on a loopback port that records what clients send, for tests. Imp
 * binds the listening socket and owns the thread pool and a Poco TCPServer, whose
 * ConnectionFactory builds a Connection for each accepted socket. Each Connection runs a command
 * loop on a pool thread with its own session state and hands finished messages, logins and failed
 * TLS handshakes to Imp. Imp stores these under one mutex and wakes the Wait calls through a
 * condition variable. Register and Unregister track open sockets, so the destructor can wake every
 * blocked connection before stopping the server and joining the pool.
 */
#include "server/testing/SmtpSink.h"

#include "net/testing/TestCertificates.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServer.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/Net/TCPServerParams.h>
#include <Poco/StreamCopier.h>
#include <Poco/String.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timespan.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>
#include <sstream>

#include <sys/socket.h>

namespace CuemoraServer::Testing {

namespace {

    // The length of the queue of connections the kernel holds before the server accepts them.
    constexpr int kBacklog = 16;
    // A line with no newline in its first 64 KiB, or a message body above 16 MiB, ends the
    // connection instead of growing the buffer further.
    constexpr std::size_t kMaxLineBytes = 64 * 1024;
    constexpr std::size_t kMaxDataBytes = 16 * 1024 * 1024;
    // "Username:" and "Password:" in Base64, the prompts of AUTH LOGIN.
    constexpr const char* kUserPrompt = "334 VXNlcm5hbWU6";
    constexpr const char* kPasswordPrompt = "334 UGFzc3dvcmQ6";

    // Returns raw bytes, so the NUL separators of AUTH PLAIN credentials survive decoding.
    std::string DecodeBase64(const std::string& text)
    {
        std::istringstream in(text);
        Poco::Base64Decoder decoder(in);
        std::string decoded;
        Poco::StreamCopier::copyToString(decoder, decoded);
        return decoded;
    }

    // The path inside "<...>" after a "MAIL FROM:" or "RCPT TO:" verb.
    std::string PathOf(const std::string& argument)
    {
        const std::size_t open = argument.find('<');
        const std::size_t close = argument.find('>', open);
        if (open == std::string::npos || close == std::string::npos)
            return Poco::trim(argument);
        return argument.substr(open + 1, close - open - 1);
    }

    bool StartsWithNoCase(const std::string& text, const std::string& prefix)
    {
        // Compares only the first prefix.size() characters, ignoring case, so "mail from:<x>"
        // matches "MAIL FROM:".
        return text.size() >= prefix.size() && Poco::icompare(text.substr(0, prefix.size()), prefix) == 0;
    }

    // Falls back to the test certificate and key when the options name no files. VERIFY_NONE means
    // clients are not asked for a certificate, and no default authorities are loaded.
    Poco::Net::Context::Ptr MakeServerContext(const SmtpSink::Options& options)
    {
        Poco::Net::Context::Params params;
        params.certificateFile = options.certificateFile.empty() ? Orvex::Testing::kLocalhostCertificate.certificate
                                                                 : options.certificateFile;
        params.privateKeyFile = options.keyFile.empty() ? Orvex::Testing::kLocalhostCertificate.key : options.keyFile;
        params.verificationMode = Poco::Net::Context::VERIFY_NONE;
        params.loadDefaultCAs = false;
        return new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, params);
    }

    // Thrown when the client hangs up or stays silent past the time-out.
    struct ConnectionEnded { };

} // namespace

class SmtpSink::Imp {
public:
    explicit Imp(Options options);
    ~Imp();

    unsigned short Port() const { return m_port; }
    std::vector<SmtpSinkMessage> Messages() const;
    std::vector<SmtpLogin> Logins() const;
    std::size_t FailedHandshakes() const;
    bool WaitForMessages(std::size_t count, int timeoutMs) const;
    bool WaitForFailedHandshakes(std::size_t count, int timeoutMs) const;

    const Options& GetOptions() const { return m_options; }
    Poco::Net::Context::Ptr ServerContext() const { return m_context; }

    // Keeps the connection's socket until the sink goes; false once the sink is stopping,
    // when the connection must not start.
    bool Register(const Poco::Net::StreamSocket& socket);
    void Unregister(int socket);
    void RecordMessage(SmtpSinkMessage message);
    void RecordLogin(const SmtpLogin& login);
    void RecordFailedHandshake();

private:
    class Connection;
    class ConnectionFactory;

    // Connection threads read this without taking the mutex; it does not change after
    // construction.
    const Options m_options;
    Poco::Net::Context::Ptr m_context;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<SmtpSinkMessage> m_messages;
    std::vector<SmtpLogin> m_logins;
    std::size_t m_failedHandshakes = 0;
    // Holds the descriptors of connections now conversing, so the destructor can shut each one
    // down.
    std::set<int> m_openSockets;
    // Every accepted socket, so that the last reference is never dropped on the accepting
    // or a connection thread: Poco counts references in code the sanitizer cannot see, and
    // a socket freed there looks to it like a race with the thread that used it last.
    std::vector<Poco::Net::StreamSocket> m_acceptedSockets;
    // Set once by the destructor under the mutex; any connection registering after that is
    // refused, so none can slip past the shutdown sweep.
    bool m_stopping = false;
    // m_server is declared after the pool that it runs connections on, so the server is destroyed
    // first.
    Poco::ThreadPool m_pool { 1, 8 };
    std::unique_ptr<Poco::Net::TCPServer> m_server;
    int m_listeningSocket = -1;
    unsigned short m_port = 0;
};

// One client's session. Lines are read through a buffer of its own rather than a socket
// stream, because the socket under it changes at STARTTLS.
class SmtpSink::Imp::Connection final : public Poco::Net::TCPServerConnection {
public:
    Connection(const Poco::Net::StreamSocket& socket, Imp& sink)
        : TCPServerConnection(socket)
        , m_sink(sink)
        , m_socket(socket)
    {
    }

    void run() override
    {
        // The descriptor is taken before Converse, which replaces m_socket at STARTTLS, so
        // Unregister erases the same number that Register inserted.
        const int fd = static_cast<int>(m_socket.impl()->sockfd());
        if (m_sink.Register(m_socket)) {
            try {
                // Timespan's single-argument form counts microseconds, hence the factor 1000. A
                // client that stays silent that long makes the next receive throw, which ends the
                // connection.
                m_socket.setReceiveTimeout(Poco::Timespan(Orvex::Testing::kFailureTimeoutMs * 1000L));
                Converse();
            } catch (...) {
                // The client went away or broke the protocol; the connection ends either way.
            }
        }
        // Runs even when Register refused the connection, so no descriptor stays behind in
        // m_openSockets.
        m_sink.Unregister(fd);
        try {
            m_socket.close();
        } catch (...) {
            // Closing a connection the client has already dropped.
        }
    }

private:
    void Converse()
    {
        Reply("220 127.0.0.1 test sink ready");
        for (;;) {
            const std::string line = ReadLine();
            // The verb is the text up to the first space, upper-cased. MAIL and RCPT are matched
            // on the whole line instead, and what follows their 10- or 8-character prefix goes to
            // PathOf. For example, "mail from:<a@b>" passes "<a@b>".
            const std::string verb = Poco::toUpper(line.substr(0, line.find(' ')));
            const std::string argument = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
            if (verb == "EHLO" || verb == "HELO")
                Hello(verb, argument);
            else if (verb == "STARTTLS")
                StartTls();
            else if (verb == "AUTH")
                Authenticate(argument);
            else if (StartsWithNoCase(line, "MAIL FROM:"))
                MailFrom(line.substr(10));
            else if (StartsWithNoCase(line, "RCPT TO:"))
                RecipientTo(line.substr(8));
            else if (verb == "DATA")
                Data();
            else if (verb == "RSET")
                Reset();
            else if (verb == "NOOP")
                Reply("250 2.0.0 OK");
            else if (verb == "QUIT") {
                Reply("221 2.0.0 Bye");
                return;
            } else
                Reply("500 5.5.1 Unknown command");
        }
    }

    // AUTH is advertised and accepted only after STARTTLS has completed, unless the sink is set
    // never to offer STARTTLS.
    bool AuthOffered() const { return m_tls || m_sink.GetOptions().startTls == StartTls::kNotOffered; }

    void Hello(const std::string& verb, const std::string& name)
    {
        m_helo = name;
        ResetTransaction();
        if (verb == "HELO") {
            Reply("250 127.0.0.1");
            return;
        }
        // Every line but the last starts with "250-" and the last starts with "250 ", which tells
        // the client the reply has ended.
        std::string reply = "250-127.0.0.1 greets " + name + "\r\n";
        if (!m_tls && m_sink.GetOptions().startTls == StartTls::kOffered)
            reply += "250-STARTTLS\r\n";
        if (AuthOffered())
            reply += "250-AUTH LOGIN PLAIN\r\n";
        reply += "250 8BITMIME";
        Reply(reply);
    }

    void StartTls()
    {
        if (m_tls || m_sink.GetOptions().startTls != StartTls::kOffered) {
            Reply("502 5.5.1 STARTTLS not offered");
            return;
        }
        // m_buffer holds any bytes read past the STARTTLS line, meaning the client sent them in
        // plain text ahead of the handshake.
        if (!m_buffer.empty()) {
            // A command sent before the handshake must not be taken as sent over TLS.
            Reply("501 5.5.1 Data after STARTTLS");
            throw ConnectionEnded {};
        }
        Reply("220 2.0.0 Ready to start TLS");
        try {
            // The handshake runs inside attach on the existing connection. A failure is counted
            // and then rethrown, and run's catch ends the connection.
            m_socket = Poco::Net::SecureStreamSocket::attach(m_socket, m_sink.ServerContext());
        } catch (...) {
            m_sink.RecordFailedHandshake();
            throw;
        }
        m_tls = true;
        // RFC 3207: the client starts afresh.
        m_helo.clear();
        m_login.reset();
        ResetTransaction();
    }

    void Authenticate(const std::string& argument)
    {
        // Allows one successful AUTH per session; a second is refused until STARTTLS clears
        // m_login.
        if (!AuthOffered() || m_login) {
            Reply("503 5.5.1 AUTH not available");
            return;
        }
        const std::string method = Poco::toUpper(argument.substr(0, argument.find(' ')));
        const std::string initial
            = argument.find(' ') == std::string::npos ? "" : argument.substr(argument.find(' ') + 1);
        SmtpLogin login;
        login.method = method;
        if (method == "PLAIN") {
            std::string encoded = initial;
            // If the command carries no initial response, an empty 334 challenge asks for the
            // credentials on the next line.
            if (encoded.empty()) {
                Reply("334 ");
                encoded = ReadLine();
            }
            // authorisation identity NUL user NUL password (RFC 4616).
            const std::string decoded = DecodeBase64(encoded);
            // The decoded bytes "\0user\0pw" give first 0 and second 5, so the user is "user" and
            // the password is "pw". Fewer than two NULs is refused, and anything before the first
            // NUL is dropped.
            const std::size_t first = decoded.find('\0');
            const std::size_t second = first == std::string::npos ? first : decoded.find('\0', first + 1);
            if (second == std::string::npos) {
                Reply("501 5.5.2 Malformed PLAIN credentials");
                return;
            }
            login.user = decoded.substr(first + 1, second - first - 1);
            login.password = decoded.substr(second + 1);
        } else if (method == "LOGIN") {
            // LOGIN takes the user name either in the command or after the user prompt; the
            // password always follows its own prompt.
            if (initial.empty()) {
                Reply(kUserPrompt);
                login.user = DecodeBase64(ReadLine());
            } else {
                login.user = DecodeBase64(initial);
            }
            Reply(kPasswordPrompt);
            login.password = DecodeBase64(ReadLine());
        } else {
            Reply("504 5.5.4 Unrecognised authentication type");
            return;
        }
        // Credentials are never checked: every well-formed AUTH succeeds and is recorded.
        m_login = login;
        m_sink.RecordLogin(login);
        Reply("235 2.7.0 Authentication successful");
    }

    void MailFrom(const std::string& argument)
    {
        // m_helo is empty before any EHLO or HELO and again after STARTTLS.
        if (m_helo.empty()) {
            Reply("503 5.5.1 Say hello first");
            return;
        }
        // A second MAIL FROM drops the recipients of the first.
        ResetTransaction();
        m_mailFrom = PathOf(argument);
        m_inTransaction = true;
        Reply("250 2.1.0 OK");
    }

    void RecipientTo(const std::string& argument)
    {
        if (!m_inTransaction) {
            Reply("503 5.5.1 MAIL first");
            return;
        }
        m_recipients.push_back(PathOf(argument));
        Reply("250 2.1.5 OK");
    }

    void Data()
    {
        if (m_recipients.empty()) {
            Reply("503 5.5.1 RCPT first");
            return;
        }
        Reply("354 End data with <CR><LF>.<CR><LF>");
        std::string data;
        for (;;) {
            std::string line = ReadLine();
            // Only a line holding a single dot ends the data. On any other line one leading dot is
            // removed, so "..x" is stored as ".x".
            if (line == ".")
                break;
            if (!line.empty() && line[0] == '.')
                line.erase(0, 1);
            data += line;
            data += "\r\n";
            // Checked after each line, so a body can pass the limit by at most one line before the
            // connection is dropped without a reply.
            if (data.size() > kMaxDataBytes)
                throw ConnectionEnded {};
        }
        // In reject mode the whole body is read first, so the refusal answers the end of DATA.
        if (m_sink.GetOptions().dataReply == DataReply::kReject) {
            ResetTransaction();
            Reply("554 5.7.1 Message refused by the test");
            return;
        }
        SmtpSinkMessage message;
        message.helo = m_helo;
        message.mailFrom = m_mailFrom;
        message.recipients = m_recipients;
        message.data = std::move(data);
        message.overTls = m_tls;
        message.login = m_login;
        // Only the envelope is cleared; the greeting and the login remain for further messages on
        // the same connection.
        ResetTransaction();
        m_sink.RecordMessage(std::move(message));
        Reply("250 2.0.0 Queued");
    }

    void Reset()
    {
        ResetTransaction();
        Reply("250 2.0.0 Reset");
    }

    void ResetTransaction()
    {
        m_inTransaction = false;
        m_mailFrom.clear();
        m_recipients.clear();
    }

    void Reply(const std::string& text)
    {
        const std::string line = text + "\r\n";
        std::size_t sent = 0;
        while (sent < line.size()) {
            // sendBytes may write fewer bytes than asked for, hence the loop. SIGPIPE is ignored,
            // so a client that has gone makes the send fail instead of ending the process.
            const int result = m_socket.sendBytes(line.data() + sent, static_cast<int>(line.size() - sent));
            if (result <= 0)
                throw ConnectionEnded {};
            sent += static_cast<std::size_t>(result);
        }
    }

    // One line without its CRLF (a bare LF is taken too).
    std::string ReadLine()
    {
        for (;;) {
            // Lines already buffered are returned before any new read, so several commands that
            // arrive together are answered in order.
            const std::size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return line;
            }
            if (m_buffer.size() > kMaxLineBytes)
                throw ConnectionEnded {};
            char piece[4096];
            const int received = m_socket.receiveBytes(piece, sizeof piece);
            if (received <= 0)
                throw ConnectionEnded {};
            m_buffer.append(piece, static_cast<std::size_t>(received));
        }
    }

    Imp& m_sink;
    Poco::Net::StreamSocket m_socket;
    std::string m_buffer;
    bool m_tls = false;
    std::string m_helo;
    std::optional<SmtpLogin> m_login;
    bool m_inTransaction = false;
    std::string m_mailFrom;
    std::vector<std::string> m_recipients;
};

class SmtpSink::Imp::ConnectionFactory final : public Poco::Net::TCPServerConnectionFactory {
public:
    explicit ConnectionFactory(Imp& sink)
        : m_sink(sink)
    {
    }
    Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override
    {
        return new Connection(socket, m_sink);
    }

private:
    Imp& m_sink;
};

SmtpSink::Imp::Imp(Options options)
    : m_options(std::move(options))
    , m_context(MakeServerContext(m_options))
{
    // A client that hangs up while a reply is written must not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    // Port 0 lets the kernel choose a free port, which is read back right after binding.
    Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0), kBacklog);
    m_port = socket.address().port();
    m_listeningSocket = static_cast<int>(socket.impl()->sockfd());
    Poco::Net::TCPServerParams::Ptr params = new Poco::Net::TCPServerParams;
    params->setMaxThreads(8);
    // Connections run on m_pool, at most eight at a time.
    m_server = std::make_unique<Poco::Net::TCPServer>(new ConnectionFactory(*this), m_pool, socket, params);
    m_server->start();
}

SmtpSink::Imp::~Imp()
{
    {
        // Register and this sweep share the mutex, so every connection is either shut down here or
        // refused by Register.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Wakes every connection blocked in a read; the sockets stay open until their
        // connections end, so no descriptor is reused under us.
        for (int socket : m_openSockets)
            ::shutdown(socket, SHUT_RDWR);
    }
    // The accepting thread looks for its stop flag only between waits of a quarter of a
    // second; shutting the listening socket down wakes it at once.
    if (m_listeningSocket >= 0)
        ::shutdown(m_listeningSocket, SHUT_RDWR);
    // Once the pool is joined, no connection thread is left running that could still touch Imp's
    // members.
    m_server->stop();
    m_pool.joinAll();
}

bool SmtpSink::Imp::Register(const Poco::Net::StreamSocket& socket)
{
    std::lock_guard lock(m_mutex);
    // The socket is stored before the stopping check, so refused sockets are kept as well.
    m_acceptedSockets.push_back(socket);
    if (m_stopping)
        return false;
    m_openSockets.insert(static_cast<int>(socket.impl()->sockfd()));
    return true;
}

void SmtpSink::Imp::Unregister(int socket)
{
    std::lock_guard lock(m_mutex);
    m_openSockets.erase(socket);
}

void SmtpSink::Imp::RecordMessage(SmtpSinkMessage message)
{
    std::lock_guard lock(m_mutex);
    m_messages.push_back(std::move(message));
    m_changed.notify_all();
}

void SmtpSink::Imp::RecordLogin(const SmtpLogin& login)
{
    std::lock_guard lock(m_mutex);
    m_logins.push_back(login);
    m_changed.notify_all();
}

void SmtpSink::Imp::RecordFailedHandshake()
{
    std::lock_guard lock(m_mutex);
    ++m_failedHandshakes;
    m_changed.notify_all();
}

std::vector<SmtpSinkMessage> SmtpSink::Imp::Messages() const
{
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<SmtpLogin> SmtpSink::Imp::Logins() const
{
    std::lock_guard lock(m_mutex);
    return m_logins;
}

std::size_t SmtpSink::Imp::FailedHandshakes() const
{
    std::lock_guard lock(m_mutex);
    return m_failedHandshakes;
}

bool SmtpSink::Imp::WaitForMessages(std::size_t count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    // With a predicate, wait_for returns the predicate's final value, so true means the count was
    // reached. A count that is already reached returns at once.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_messages.size() >= count; });
}

bool SmtpSink::Imp::WaitForFailedHandshakes(std::size_t count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_failedHandshakes >= count; });
}

SmtpSink::SmtpSink()
    : SmtpSink(Options {})
{
}

SmtpSink::SmtpSink(Options options)
    : m_imp(std::make_unique<Imp>(std::move(options)))
{
}

SmtpSink::~SmtpSink() = default;

unsigned short SmtpSink::Port() const { return m_imp->Port(); }

std::vector<SmtpSinkMessage> SmtpSink::Messages() const { return m_imp->Messages(); }

std::vector<SmtpLogin> SmtpSink::Logins() const { return m_imp->Logins(); }

std::size_t SmtpSink::FailedHandshakes() const { return m_imp->FailedHandshakes(); }

bool SmtpSink::WaitForMessages(std::size_t count, int timeoutMs) const
{
    return m_imp->WaitForMessages(count, timeoutMs);
}

bool SmtpSink::WaitForFailedHandshakes(std::size_t count, int timeoutMs) const
{
    return m_imp->WaitForFailedHandshakes(count, timeoutMs);
}

} // namespace CuemoraServer::Testing
