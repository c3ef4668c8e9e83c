#pragma once

#include <string>

namespace CuemoraServer {

struct MailAddress {
    std::string address;
    // Shown beside the address; may be empty.
    std::string displayName;
};

// One message to send: one recipient, a subject and the same text as simple HTML and as
// plain text. All texts are UTF-8. BuildMail makes the bodies from the application's
// texts; the sender comes from the mail configuration.
struct OutgoingMail {
    MailAddress to;
    std::string subject;
    std::string htmlBody;
    std::string plainBody;
};

} // namespace CuemoraServer
