/*
 * Computes MD5 through OpenSSL's one-shot EVP_Digest and writes the digest as lower-case hex into
 * the object's buffer; md5_deletable copies that text into a caller-owned array.
 */
#include "foundation/Encrypter.h"

#include <openssl/evp.h>

#include <cassert>
#include <cstring>

namespace Orvex {

const char* Encrypter::md5(const unsigned char* data, unsigned long length)
{
    static constexpr char kHexDigits[] = "0123456789abcdef";
    static constexpr unsigned char kNothing = 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    assert(data || length == 0);
    // Cleared first, so a failed digest or an unexpected digest length returns an empty string.
    m_digest[0] = '\0';
    // Null data with length 0 is passed as a one-byte dummy pointer.
    if (EVP_Digest(data ? data : &kNothing, length, digest, &digestLength, EVP_md5(), nullptr) != 1
        || digestLength * 2 != kDigestTextLength)
        return m_digest;
    // Each byte becomes two characters, high nibble first: 0xA7 gives "a7".
    for (unsigned int i = 0; i < digestLength; ++i) {
        m_digest[2 * i] = kHexDigits[digest[i] >> 4];
        m_digest[2 * i + 1] = kHexDigits[digest[i] & 0x0F];
    }
    m_digest[kDigestTextLength] = '\0';
    return m_digest;
}

char* Encrypter::md5_deletable(const unsigned char* data, unsigned long length)
{
    auto* copy = new char[kDigestTextLength + 1];
    std::memcpy(copy, md5(data, length), kDigestTextLength + 1);
    return copy;
}

} // namespace Orvex
