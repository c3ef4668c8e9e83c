/*
 * Copies the server's mail settings into the mailer's MailConfig, one field at a time; the host,
 * port and security are copied even when no host is set.
 */
#include "server/ServerMail.h"

namespace CuemoraServer {

MailConfig MailConfigFrom(const ServerConfig& config)
{
    const MailSettings& settings = config.mail;
    MailConfig mail;
    mail.fromAddress = settings.from;
    mail.outboxFolder = settings.outboxFolder;
    mail.relay.host = settings.smtpHost;
    mail.relay.port = settings.smtpPort;
    mail.relay.security = settings.startTls ? SmtpRelayConfig::Security::kStartTls : SmtpRelayConfig::Security::kNone;
    // With no user name the relay keeps its default login, and any configured password is not
    // copied.
    if (!settings.smtpUser.empty()) {
        mail.relay.login = SmtpRelayConfig::Login::kLogin;
        mail.relay.user = settings.smtpUser;
        mail.relay.password = settings.smtpPassword;
    }
    return mail;
}

} // namespace CuemoraServer
