#pragma once

#include "server/ServerConfig.h"
#include "server/mail/MailConfig.h"

namespace CuemoraServer {

// The mail settings of the server's configuration in the form the mailer takes: the relay
// when a host is configured (STARTTLS or plain, with a login when a user is set), else the
// outbox folder.
MailConfig MailConfigFrom(const ServerConfig& config);

} // namespace CuemoraServer
