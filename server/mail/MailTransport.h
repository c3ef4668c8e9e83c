#pragma once

#include "foundation/ErrorInfo.h"

namespace Poco::Net {
class MailMessage;
}

namespace CuemoraServer {

// Where the Mailer hands complete messages: an SMTP relay or the outbox folder. Deliver
// may be called from any thread, several at once, and blocks until the message is
// delivered or has failed. An error's text names the transport and the cause, never a
// header value or the body of the message.
class MailTransport {
public:
    virtual ~MailTransport() = default;

    [[nodiscard]] virtual Orvex::ErrorInfo* Deliver(const Poco::Net::MailMessage& message) = 0;
};

} // namespace CuemoraServer
