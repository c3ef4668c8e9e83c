/*
 * Turns an OutgoingMail into a Poco MailMessage and hands it to a transport. Send first checks the
 * recipient and the subject, then sets the configured sender, the one recipient, the encoded
 * subject and a generated Message-ID. It adds the plain and HTML bodies as quoted-printable parts.
 * Make checks the configured sender and builds the SMTP or outbox transport that the Mailer owns
 * from then on. Failures come back as ErrorInfo pointers, and Poco exceptions raised while the
 * message is built become such errors.
 */
#include "server/mail/Mailer.h"

#include "server/mail/OutboxTransport.h"
#include "server/mail/SmtpTransport.h"
#include "server/security/Codes.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/Net/MailMessage.h>
#include <Poco/Net/MailRecipient.h>
#include <Poco/Net/StringPartSource.h>
#include <Poco/Timestamp.h>

#include <algorithm>
#include <cassert>

namespace CuemoraServer {

using Orvex::ErrorInfo;
using Orvex::MakeError;

namespace {

    // RFC 5321's limit on a forward path.
    constexpr std::size_t kMaxAddressLength = 254;
    // Counted in bytes of the UTF-8 subject, before it is encoded.
    constexpr std::size_t kMaxSubjectLength = 500;

    bool IsAscii(const std::string& text)
    {
        // Any byte of a UTF-8 multibyte character is 0x80 or above, so such a name counts as not
        // ASCII.
        return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    }

    // A display name as a quoted string, or as RFC 2047 words when it is not ASCII.
    std::string DisplayNameForHeader(const std::string& name)
    {
        return IsAscii(name) ? name : Poco::Net::MailMessage::encodeWord(name, "UTF-8");
    }

    std::string QuotedDisplayName(const std::string& name)
    {
        std::string quoted = "\"";
        for (char c : DisplayNameForHeader(name)) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted += '"';
        return quoted;
    }

    // Takes what follows the last '@'. An address that passed IsAcceptableMailAddress has exactly
    // one, with at least one character after it.
    std::string DomainOf(const std::string& address) { return address.substr(address.rfind('@') + 1); }

} // namespace

bool IsAcceptableHeaderText(const std::string& text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab and DEL are refused as well; empty text passes.
        return byte < 0x20 || byte == 0x7F;
    });
}

bool IsAcceptableMailAddress(const std::string& address)
{
    if (address.empty() || address.size() > kMaxAddressLength || !IsAcceptableHeaderText(address))
        return false;
    const std::size_t at = address.find('@');
    // Exactly one '@', neither first nor last: "a@b" passes, while "@b", "a@" and "a@b@c" fail.
    if (at == 0 || at == std::string::npos || at != address.rfind('@') || at + 1 == address.size())
        return false;
    // Characters that would quote, comment, group or list in a header, or end the
    // address in an SMTP command.
    constexpr std::string_view kSpecials = " \t<>()[]\\,;:\"";
    return std::none_of(
        address.begin(), address.end(), [&](char c) { return kSpecials.find(c) != std::string_view::npos; });
}

ErrorInfo* Mailer::Make(const MailConfig& config, std::unique_ptr<Mailer>& mailer)
{
    // The sender is checked before any transport is made; an empty sender name passes the next
    // check.
    if (!IsAcceptableMailAddress(config.fromAddress))
        return MakeError(L"The sender address of the mail configuration is not a valid address.");
    if (!IsAcceptableHeaderText(config.fromName))
        return MakeError(L"The sender name of the mail configuration holds a control character.");
    std::unique_ptr<MailTransport> transport;
    if (config.UsesRelay())
        ORVEX_TRY(SmtpTransport::Make(config.relay, transport));
    else
        ORVEX_TRY(OutboxTransport::Make(config.outboxFolder, transport));
    mailer = std::make_unique<Mailer>(config, std::move(transport));
    return nullptr;
}

Mailer::Mailer(const MailConfig& config, std::unique_ptr<MailTransport> transport)
    : m_fromAddress(config.fromAddress)
    , m_fromName(config.fromName)
    , m_transport(std::move(transport))
{
    assert(m_transport);
}

ErrorInfo* Mailer::Send(const OutgoingMail& mail)
{
    // Every check runs before anything is built; an empty display name is allowed.
    if (!IsAcceptableMailAddress(mail.to.address))
        return MakeError(L"The recipient's address is not a valid mail address.");
    if (!IsAcceptableHeaderText(mail.to.displayName))
        return MakeError(L"The recipient's name holds a line break or another control character.");
    if (!IsAcceptableHeaderText(mail.subject))
        return MakeError(L"The subject holds a line break or another control character.");
    if (mail.subject.size() > kMaxSubjectLength)
        return MakeError(L"The subject is too long.");
    try {
        Poco::Net::MailMessage message;
        message.setSender(
            m_fromName.empty() ? m_fromAddress : QuotedDisplayName(m_fromName) + " <" + m_fromAddress + ">");
        message.addRecipient(Poco::Net::MailRecipient(Poco::Net::MailRecipient::PRIMARY_RECIPIENT, mail.to.address,
            mail.to.displayName.empty() ? std::string() : DisplayNameForHeader(mail.to.displayName)));
        // The subject is always passed through encodeWord, ASCII or not.
        message.setSubject(Poco::Net::MailMessage::encodeWord(mail.subject, "UTF-8"));
        // Made from the current time down to milliseconds, 16 characters from NewCode and the
        // sender's domain.
        message.set("Message-ID",
            "<" + Poco::DateTimeFormatter::format(Poco::Timestamp(), "%Y%m%d%H%M%S%i") + "." + NewCode("", 16) + "@"
                + DomainOf(m_fromAddress) + ">");
        message.setContentType("multipart/alternative");
        // The plainest first, the preferred last (RFC 2046).
        message.addContent(new Poco::Net::StringPartSource(mail.plainBody, "text/plain; charset=UTF-8"),
            Poco::Net::MailMessage::ENCODING_QUOTED_PRINTABLE);
        message.addContent(new Poco::Net::StringPartSource(mail.htmlBody, "text/html; charset=UTF-8"),
            Poco::Net::MailMessage::ENCODING_QUOTED_PRINTABLE);
        // A transport's error is returned as it is, without being wrapped.
        return m_transport->Deliver(message);
    } catch (const Poco::Exception& exception) {
        return MakeError(Orvex::FromUTF8("Could not make the message: " + exception.displayText()));
    }
}

} // namespace CuemoraServer
