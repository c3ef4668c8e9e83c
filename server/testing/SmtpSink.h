#pragma once

#include "foundation/testing/EventWaits.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CuemoraServer::Testing {

// Credentials a client gave with AUTH, decoded.
struct SmtpLogin {
    // "LOGIN" or "PLAIN".
    std::string method;
    std::string user;
    std::string password;
};

// One message as the sink accepted it.
struct SmtpSinkMessage {
    // The name the client gave in its last EHLO or HELO.
    std::string helo;
    // The paths of MAIL FROM and RCPT TO, without the angle brackets.
    std::string mailFrom;
    std::vector<std::string> recipients;
    // What followed DATA up to the closing dot, dot-stuffing undone, lines ending in CRLF.
    std::string data;
    // Whether the message came after a completed STARTTLS handshake.
    bool overTls = false;
    // The login of the connection, if any.
    std::optional<SmtpLogin> login;
};

// A small SMTP server on 127.0.0.1 and a free port for the tests of the server's mail:
// EHLO/HELO, STARTTLS with a test certificate, AUTH LOGIN and PLAIN (any credentials are
// accepted and recorded; AUTH is offered only over TLS while STARTTLS is offered), MAIL,
// RCPT, DATA, RSET, NOOP and QUIT. Connections are served on the sink's threads; the
// other calls are for any thread. The destructor closes every connection and joins the
// threads.
class SmtpSink {
public:
    enum class StartTls { kOffered, kNotOffered };
    enum class DataReply { kAccept, kReject };

    struct Options {
        StartTls startTls = StartTls::kOffered;
        // PEM certificate and key for STARTTLS; empty for the test authority's
        // certificate of "localhost" and 127.0.0.1.
        std::string certificateFile;
        std::string keyFile;
        // kReject answers the end of DATA with a permanent failure and records nothing.
        DataReply dataReply = DataReply::kAccept;
    };

    SmtpSink();
    explicit SmtpSink(Options options);
    ~SmtpSink();

    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    unsigned short Port() const;

    std::vector<SmtpSinkMessage> Messages() const;
    // Every login of every connection, in order.
    std::vector<SmtpLogin> Logins() const;
    // Connections whose STARTTLS handshake failed.
    std::size_t FailedHandshakes() const;

    // Block until that many messages (or failed handshakes) have been recorded or the
    // time-out has passed; return whether they were.
    bool WaitForMessages(std::size_t count, int timeoutMs = Orvex::Testing::kFailureTimeoutMs) const;
    bool WaitForFailedHandshakes(std::size_t count, int timeoutMs = Orvex::Testing::kFailureTimeoutMs) const;

private:
    class Imp;
    std::unique_ptr<Imp> m_imp;
};

} // namespace CuemoraServer::Testing
