#pragma once

#include <chrono>
#include <string>

namespace CuemoraServer {

// How the server reaches an SMTP relay. The relay is used when `host` is set.
struct SmtpRelayConfig {
    enum class Security {
        // STARTTLS is required, with the relay's certificate and host name verified; a
        // relay that does not offer it gets nothing, credentials least of all.
        kStartTls,
        // Plain SMTP, for a relay on the same machine only.
        kNone,
    };
    enum class Login { kNone, kLogin, kPlain };

    std::string host;
    unsigned short port = 587;
    Security security = Security::kStartTls;
    // PEM file of authorities trusted besides the system's; empty for the system's only.
    std::string caFile;
    Login login = Login::kNone;
    std::string user;
    std::string password;
    // The name the server gives itself in EHLO; empty for the machine's node name.
    std::string heloName;
    // For connecting and for each reply of the relay.
    std::chrono::seconds timeout { 30 };
};

// The server's mail settings: the sender of every message, and the relay or, without
// one, the outbox folder where each message is left as an .eml file.
struct MailConfig {
    std::string fromAddress;
    // Shown beside the address; may be empty.
    std::string fromName;
    std::string outboxFolder;
    SmtpRelayConfig relay;

    bool UsesRelay() const { return !relay.host.empty(); }
};

} // namespace CuemoraServer
