/*
 * Makes random access codes and puts typed codes into the form in which they are compared. NewCode
 * draws one byte from OpenSSL's RAND_bytes for each character after the prefix and maps it into
 * kCodeAlphabet by modulo. The three wrappers only fix the prefix and the length. NormaliseCode
 * removes separators and upper-cases ASCII letters, so "p4k-7x" becomes "P4K7X".
 */
#include "server/security/Codes.h"

#include <openssl/rand.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace CuemoraServer {

namespace {

    // A byte taken modulo the alphabet's size is unbiased only because 256 is a multiple
    // of it.
    static_assert(256 % kCodeAlphabet.size() == 0);
    // The alphabet's size must equal 2 to the power of the bits per character: 32 == 1 << 5.
    static_assert(kCodeAlphabet.size() == 1u << kCodeBitsPerCharacter);

    void FillRandom(std::vector<unsigned char>& bytes)
    {
        if (bytes.empty())
            return;
        // RAND_bytes takes an int count and returns 1 on success. The process ends instead of
        // returning, so no caller ever gets a code made from unfilled bytes.
        if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
            std::fputs("The secure random generator failed; no code can be made safely.\n", stderr);
            std::abort();
        }
    }

    bool IsCodeSeparator(char c) { return c == '-' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

std::string NewCode(std::string_view prefix, std::size_t length)
{
    assert(length >= prefix.size() + kMinimumRandomCharacters);
    const std::size_t randomCount = length - prefix.size();
    std::vector<unsigned char> bytes(randomCount);
    FillRandom(bytes);
    std::string code(prefix);
    code.reserve(length);
    for (unsigned char byte : bytes)
        code.push_back(kCodeAlphabet[byte % kCodeAlphabet.size()]);
    return code;
}

// Gives "P" followed by 10 random characters, which is 50 random bits. A crew code is "C" followed
// by 11, and a device code is 12 random characters with no prefix.
std::string NewProductionCode() { return NewCode(kProductionCodePrefix, kProductionCodeLength); }

std::string NewCrewCode() { return NewCode(kCrewCodePrefix, kCrewCodeLength); }

std::string NewDeviceCode() { return NewCode("", kDeviceCodeLength); }

std::string NormaliseCode(std::string_view typed)
{
    std::string code;
    code.reserve(typed.size());
    for (char c : typed) {
        if (IsCodeSeparator(c))
            continue;
        // Only ASCII letters change case; any other byte, including the bytes of a UTF-8 sequence,
        // is copied unchanged.
        code.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return code;
}

} // namespace CuemoraServer
