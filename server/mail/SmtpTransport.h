#pragma once

#include "server/mail/MailConfig.h"
#include "server/mail/MailTransport.h"

#include <memory>

namespace CuemoraServer {

// Hands each message to an SMTP relay over its own connection: EHLO, STARTTLS with the
// relay's certificate and host name verified against the system's authorities and the
// configured CA file (unless the configuration turns TLS off), then LOGIN or PLAIN
// authentication when configured, the message, QUIT. Deliveries on several threads at
// once share nothing but the configuration.
class SmtpTransport final : public MailTransport {
public:
    // Fails when the CA file cannot be loaded or the login is incomplete.
    [[nodiscard]] static Orvex::ErrorInfo* Make(
        const SmtpRelayConfig& config, std::unique_ptr<MailTransport>& transport);
    ~SmtpTransport() override;

    [[nodiscard]] Orvex::ErrorInfo* Deliver(const Poco::Net::MailMessage& message) override;

private:
    class Imp;

    explicit SmtpTransport(std::unique_ptr<Imp> imp);

    std::unique_ptr<Imp> m_imp;
};

} // namespace CuemoraServer
