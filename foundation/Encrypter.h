#pragma once

// MD5 digests as lower-case hexadecimal text (RFC 1321), for checksums the server
// compares; not for secrets. One thread at a time per Encrypter.

namespace Orvex {

class Encrypter {
public:
    static constexpr int kDigestTextLength = 32;

    // The digest of the `length` bytes at `data` as 32 lower-case hexadecimal characters
    // and a terminator. The text lives in this object until the next call; it is empty
    // when the platform's crypto library refuses MD5.
    const char* md5(const unsigned char* data, unsigned long length);
    // The same text in a new 33-byte array that the caller deletes with delete[].
    char* md5_deletable(const unsigned char* data, unsigned long length);

private:
    char m_digest[kDigestTextLength + 1] = {};
};

} // namespace Orvex
