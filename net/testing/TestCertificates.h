#pragma once

// The certificates made for the tests at build time (net/testing/MakeTestCertificates.cmake).

namespace Orvex::Testing {

// A PEM certificate with its unencrypted private key.
struct CertificateFiles {
    const char* certificate;
    const char* key;
};

// The test certificate authority: trusted only by a client given it as its CA file.
inline constexpr const char* kTestCaFile = CUEMORA_TEST_CA_FILE;

// "localhost" and 127.0.0.1, signed by the test authority: the test server's default.
inline constexpr CertificateFiles kLocalhostCertificate { CUEMORA_TEST_LOCALHOST_CERT_FILE,
    CUEMORA_TEST_LOCALHOST_KEY_FILE };

// "elsewhere.invalid", signed by the test authority: valid, but for another host.
inline constexpr CertificateFiles kOtherHostCertificate { CUEMORA_TEST_OTHER_HOST_CERT_FILE,
    CUEMORA_TEST_OTHER_HOST_KEY_FILE };

// "localhost" and 127.0.0.1, signed by itself: no client may accept it.
inline constexpr CertificateFiles kSelfSignedCertificate { CUEMORA_TEST_SELF_SIGNED_CERT_FILE,
    CUEMORA_TEST_SELF_SIGNED_KEY_FILE };

} // namespace Orvex::Testing
