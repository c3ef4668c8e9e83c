#include "server/mail/SmtpTransport.h"

#include "net/platform/TlsClientContext.h"

#include <Poco/Base64Encoder.h>
#include <Poco/Environment.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/DialogSocket.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/MailMessage.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SMTPClientSession.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <csignal>
#include <sstream>

namespace CuemoraServer {

using Orvex::ErrorInfo;
using Orvex::FromUTF8;
using Orvex::MakeError;

namespace {

    // A relay that hangs up while a message is written would otherwise end the server.
    void IgnoreBrokenPipes()
    {
        struct sigaction current = {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
    }

    std::string Base64(const std::string& text)
    {
        std::ostringstream encoded;
        Poco::Base64Encoder encoder(encoded);
        // Poco breaks lines every 72 characters by default; a long password would then
        // be cut in two SMTP lines.
        encoder.rdbuf()->setLineLength(0);
        encoder << text;
        encoder.close();
        return encoded.str();
    }

    bool IsLoopbackLiteral(const std::string& host)
    {
        Poco::Net::IPAddress address;
        return host == "localhost" || (Poco::Net::IPAddress::tryParse(host, address) && address.isLoopback());
    }

    // Poco's own STARTTLS session connects without a time-out; this one is given a socket
    // connected with one, and keeps the relay's name for verifying its certificate.
    class RelaySession final : public Poco::Net::SMTPClientSession {
    public:
        RelaySession(const Poco::Net::StreamSocket& socket, std::string host)
            : SMTPClientSession(socket)
            , m_host(std::move(host))
        {
        }

        void Hello(const std::string& name)
        {
            std::string response;
            login(name, response);
        }

        // Whether the relay agreed; throws when the handshake or the verification fails.
        bool StartTls(Poco::Net::Context::Ptr context)
        {
            std::string response;
            if (!isPositiveCompletion(sendCommand("STARTTLS", response)))
                return false;
            // Assigning the secure socket also empties the dialog's buffer, so nothing the
            // relay sent before the handshake is read as if it came after it.
            socket() = Poco::Net::SecureStreamSocket::attach(socket(), m_host, context);
            return true;
        }

        // LOGIN and PLAIN written here rather than Poco's: its LOGIN gives up without an
        // error when the relay's prompt is worded differently, and its encoder breaks long
        // credentials into lines. Throws when the relay refuses.
        void Authenticate(SmtpRelayConfig::Login method, const std::string& user, const std::string& password)
        {
            std::string response;
            if (method == SmtpRelayConfig::Login::kPlain) {
                const std::string credentials = std::string(1, '\0') + user + std::string(1, '\0') + password;
                if (!isPositiveCompletion(sendCommand("AUTH PLAIN", Base64(credentials), response)))
                    throw Poco::Net::SMTPException("The relay refused the PLAIN login", response);
                return;
            }
            if (!isPositiveIntermediate(sendCommand("AUTH LOGIN", response)))
                throw Poco::Net::SMTPException("The relay does not accept a LOGIN login", response);
            if (!isPositiveIntermediate(sendCommand(Base64(user), response)))
                throw Poco::Net::SMTPException("The relay refused the LOGIN user", response);
            if (!isPositiveCompletion(sendCommand(Base64(password), response)))
                throw Poco::Net::SMTPException("The relay refused the LOGIN login", response);
        }

    private:
        const std::string m_host;
    };

} // namespace

class SmtpTransport::Imp {
public:
    explicit Imp(SmtpRelayConfig config)
        : m_config(std::move(config))
        , m_heloName(m_config.heloName.empty() ? Poco::Environment::nodeName() : m_config.heloName)
    {
    }

    ~Imp() { Poco::Net::uninitializeSSL(); }

    ErrorInfo* Deliver(const Poco::Net::MailMessage& message);

private:
    ErrorInfo* RelayError(const std::string& cause) const
    {
        return MakeError(FromUTF8("Could not send the message through the relay " + m_config.host + ":"
            + std::to_string(m_config.port) + ": " + cause));
    }

    const SmtpRelayConfig m_config;
    const std::string m_heloName;
};

ErrorInfo* SmtpTransport::Imp::Deliver(const Poco::Net::MailMessage& message)
{
    const Poco::Timespan timeout(static_cast<long>(m_config.timeout.count()), 0);
    try {
        Poco::Net::StreamSocket socket;
        socket.connect(Poco::Net::SocketAddress(m_config.host, m_config.port), timeout);
        socket.setSendTimeout(timeout);
        RelaySession session(socket, m_config.host);
        session.setTimeout(timeout);
        session.Hello(m_heloName);
        if (m_config.security == SmtpRelayConfig::Security::kStartTls) {
            // A context of its own for each message: deliveries on different threads then
            // share no certificate store, and messages are too few for its cost to matter.
            if (!session.StartTls(Orvex::MakeVerifyingClientContext(m_config.caFile)))
                return RelayError("it does not offer STARTTLS");
            // What the relay told before the handshake no longer counts.
            session.Hello(m_heloName);
        }
        if (m_config.login != SmtpRelayConfig::Login::kNone)
            session.Authenticate(m_config.login, m_config.user, m_config.password);
        session.sendMessage(message);
        session.close();
        return nullptr;
    } catch (const Poco::Exception& exception) {
        return RelayError(exception.displayText());
    } catch (const std::exception& exception) {
        return RelayError(exception.what());
    }
}

SmtpTransport::SmtpTransport(std::unique_ptr<Imp> imp)
    : m_imp(std::move(imp))
{
}

SmtpTransport::~SmtpTransport() = default;

ErrorInfo* SmtpTransport::Make(const SmtpRelayConfig& config, std::unique_ptr<MailTransport>& transport)
{
    if (config.host.empty())
        return MakeError(L"No SMTP relay is configured.");
    if (config.login != SmtpRelayConfig::Login::kNone && config.user.empty())
        return MakeError(L"The SMTP relay login has no user name.");
    if (config.login != SmtpRelayConfig::Login::kNone && config.security == SmtpRelayConfig::Security::kNone
        && !IsLoopbackLiteral(config.host))
        return MakeError(L"The SMTP relay login would send the password without TLS to another machine.");
    IgnoreBrokenPipes();
    try {
        if (!config.caFile.empty() && !Poco::File(config.caFile).exists())
            return MakeError(FromUTF8("The CA file " + config.caFile + " of the SMTP relay does not exist."));
        Poco::Net::initializeSSL();
        try {
            // Made once here so that a CA file that cannot be loaded stops the server at
            // start-up rather than at its first message.
            Orvex::MakeVerifyingClientContext(config.caFile);
        } catch (...) {
            Poco::Net::uninitializeSSL();
            throw;
        }
        transport.reset(new SmtpTransport(std::make_unique<Imp>(config)));
        return nullptr;
    } catch (const Poco::Exception& exception) {
        return MakeError(FromUTF8("Could not set up TLS for the SMTP relay: " + exception.displayText()));
    }
}

ErrorInfo* SmtpTransport::Deliver(const Poco::Net::MailMessage& message) { return m_imp->Deliver(message); }

} // namespace CuemoraServer
