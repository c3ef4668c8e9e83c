#pragma once

#include <Poco/Net/Context.h>

#include <string>

namespace Orvex {

// The TLS context of every client connection the system makes (to the Cuemora server, to
// a mail relay): the peer's certificate and host name verified strictly against the
// system's authorities plus `trustedCaFile` (empty: none), TLS 1.2 or later, and a
// handler that refuses an invalid certificate instead of asking anyone. Strict mode is
// needed because Poco checks the host name of a loopback peer only in strict mode.
Poco::Net::Context::Ptr MakeVerifyingClientContext(const std::string& trustedCaFile);

} // namespace Orvex
