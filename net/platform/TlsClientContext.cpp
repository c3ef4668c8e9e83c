/*
 * Builds the TLS client context used for outgoing connections. It verifies peers strictly against
 * the default authorities plus the given CA file, up to kVerificationDepth certificates deep,
 * using the cipher list kCipherList. It requires TLS 1.2 or later and installs a handler that
 * refuses invalid certificates.
 */
#include "net/platform/TlsClientContext.h"

#include <Poco/Net/RejectCertificateHandler.h>

namespace Orvex {

namespace {

    constexpr const char* kCipherList = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";
    constexpr int kVerificationDepth = 9;

} // namespace

Poco::Net::Context::Ptr MakeVerifyingClientContext(const std::string& trustedCaFile)
{
    Poco::Net::Context::Params params;
    params.caLocation = trustedCaFile;
    params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
    params.verificationDepth = kVerificationDepth;
    params.loadDefaultCAs = true;
    params.cipherList = kCipherList;
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
    // The false argument sets the handler up for client-side use, so an invalid server certificate
    // fails the handshake instead of waiting for anyone to decide.
    context->setInvalidCertificateHandler(new Poco::Net::RejectCertificateHandler(false));
    return context;
}

} // namespace Orvex
