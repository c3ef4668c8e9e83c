#pragma once

#include "foundation/ErrorInfo.h"
#include "server/mail/MailConfig.h"
#include "server/mail/MailTransport.h"
#include "server/mail/OutgoingMail.h"

#include <memory>
#include <string>

namespace CuemoraServer {

// Sends the server's messages: checks the addresses and the subject, makes a
// multipart/alternative UTF-8 message (plain text, then HTML) from the configured sender
// and hands it to the relay or the outbox that the configuration chooses. Owns its
// transport. Send may be called from any thread, several at once; it blocks until the
// message is handed over. Error texts never carry the subject or the body.
class Mailer {
public:
    // The transport the configuration names: the SMTP relay when it has a host, the
    // outbox folder otherwise.
    [[nodiscard]] static Orvex::ErrorInfo* Make(const MailConfig& config, std::unique_ptr<Mailer>& mailer);

    // With a transport of the caller's choosing; `config` gives the sender only.
    Mailer(const MailConfig& config, std::unique_ptr<MailTransport> transport);

    Mailer(const Mailer&) = delete;
    Mailer& operator=(const Mailer&) = delete;

    [[nodiscard]] Orvex::ErrorInfo* Send(const OutgoingMail& mail);

private:
    const std::string m_fromAddress;
    const std::string m_fromName;
    const std::unique_ptr<MailTransport> m_transport;
};

// Whether `address` is a plain address ("local@domain") with nothing that could end a
// header line or add a recipient.
bool IsAcceptableMailAddress(const std::string& address);

// Whether `text` can go in a header: no CR, LF or other control character.
bool IsAcceptableHeaderText(const std::string& text);

} // namespace CuemoraServer
