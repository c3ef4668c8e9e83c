#include "server/security/CodeHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstdlib>

namespace CuemoraServer {

namespace {

    // Only an exhausted heap makes these fail; a code must never be stored or compared
    // under a wrong hash.
    [[noreturn]] void DigestFailed()
    {
        std::fputs("SHA-256 failed; no code can be hashed.\n", stderr);
        std::abort();
    }

} // namespace

std::string HashCode(std::string_view code, std::string_view pepper)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (pepper.empty()) {
        if (EVP_Digest(code.data(), code.size(), digest, &size, EVP_sha256(), nullptr) != 1)
            DigestFailed();
    } else if (!HMAC(EVP_sha256(), pepper.data(), static_cast<int>(pepper.size()),
                   reinterpret_cast<const unsigned char*>(code.data()), code.size(), digest, &size)) {
        DigestFailed();
    }
    return HexOf(digest, size);
}

std::string HexOf(const unsigned char* bytes, std::size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        hex.push_back(kDigits[bytes[i] >> 4]);
        hex.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return hex;
}

bool SameHash(std::string_view a, std::string_view b)
{
    // The length of a hash is no secret: every stored hash has the same one.
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace CuemoraServer
