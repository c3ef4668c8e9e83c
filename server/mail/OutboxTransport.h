#pragma once

#include "server/mail/MailTransport.h"

#include <memory>
#include <string>

namespace CuemoraServer {

// Leaves each message as an RFC 5322 file "<UTC time>-<random>.eml" in a folder, for a
// server without a relay and for tests. A file appears complete or not at all: it is
// written under a hidden temporary name, flushed to disc and renamed.
class OutboxTransport final : public MailTransport {
public:
    // Makes the folder when it does not exist.
    [[nodiscard]] static Orvex::ErrorInfo* Make(const std::string& folder, std::unique_ptr<MailTransport>& transport);

    [[nodiscard]] Orvex::ErrorInfo* Deliver(const Poco::Net::MailMessage& message) override;

private:
    explicit OutboxTransport(std::string folder);

    const std::string m_folder;
};

} // namespace CuemoraServer
