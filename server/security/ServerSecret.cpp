/*
 * Loads or creates the server secret file and derives two keys from it with HMAC-SHA-256 over
 * fixed purpose strings. The seal key seals and opens short texts with AES-256-GCM. Load creates
 * the file exclusively with mode 0600 when allowed, then reopens and reads it whether or not it
 * was just made. It checks the permissions and parses lower-case hex of at least 32 bytes. Sealed
 * text is the hex of a 12-byte nonce, the ciphertext and a 16-byte tag; Open splits the same
 * layout. Failures of the cipher or the random generator while sealing end the process.
 */
#include "server/security/ServerSecret.h"

#include "server/security/CodeHash.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CuemoraServer {

namespace {

    constexpr std::size_t kSecretBytes = 32;
    constexpr int kNonceBytes = 12;
    constexpr int kTagBytes = 16;

    // Accepts only lower-case hex, as HexOf writes it; an odd length or any other character gives
    // nullopt. "a3" gives the byte 10 * 16 + 3 = 163.
    std::optional<std::string> Unhex(std::string_view hex)
    {
        if (hex.size() % 2 != 0)
            return std::nullopt;
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            return -1;
        };
        std::string bytes;
        bytes.reserve(hex.size() / 2);
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            const int high = nibble(hex[i]);
            const int low = nibble(hex[i + 1]);
            if (high < 0 || low < 0)
                return std::nullopt;
            bytes.push_back(static_cast<char>(high * 16 + low));
        }
        return bytes;
    }

    // A key for one purpose, so the pepper and the sealing key never coincide.
    std::string DeriveKey(std::string_view secret, std::string_view purpose)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        // HMAC returns null on failure. On success it writes 32 bytes for SHA-256 and sets `size`
        // to that count.
        if (!HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
                reinterpret_cast<const unsigned char*>(purpose.data()), purpose.size(), digest, &size)) {
            std::fputs("HMAC-SHA-256 failed; the server secret cannot be used.\n", stderr);
            std::abort();
        }
        return std::string(reinterpret_cast<const char*>(digest), size);
    }

    [[noreturn]] void CipherFailed()
    {
        std::fputs("AES-256-GCM failed; no production code can be sealed.\n", stderr);
        std::abort();
    }

    // Allocates a new error naming the path, which Load returns to its caller.
    Orvex::ErrorInfo* SecretError(const std::string& path, const std::string& what)
    {
        return new Orvex::ErrorInfo(Orvex::FromUTF8("secret.file '" + path + "': " + what));
    }

} // namespace

Orvex::ErrorInfo* ServerSecret::Load(
    const std::string& path, WhenMissing whenMissing, std::unique_ptr<ServerSecret>& secret)
{
    // Made exclusively, so two servers starting together on one folder agree on one secret.
    const int created = whenMissing == WhenMissing::kCreate
        ? ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)
        : -1;
    // With kRefuse nothing is created, and only a file that does not exist gets the restore
    // message. Other problems are reported by the open further down.
    if (created < 0 && whenMissing == WhenMissing::kRefuse && ::access(path.c_str(), F_OK) != 0 && errno == ENOENT)
        return SecretError(path,
            "is missing, but the database holds codes made with a secret. Restore the file "
            "(every server process sharing the database needs the same one)");
    // Writes 64 hex digits and a newline, and fsyncs them before the file is used. On any failure
    // the file is unlinked, so the next start does not find an empty or partial secret.
    if (created >= 0) {
        unsigned char bytes[kSecretBytes];
        if (RAND_bytes(bytes, sizeof bytes) != 1) {
            ::close(created);
            ::unlink(path.c_str());
            return SecretError(path, "the secure random generator failed");
        }
        const std::string text = HexOf(bytes, sizeof bytes) + "\n";
        const bool written
            = ::write(created, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(created) == 0;
        ::close(created);
        if (!written) {
            ::unlink(path.c_str());
            return SecretError(path, "could not be written");
        }
    } else if (whenMissing == WhenMissing::kCreate && errno != EEXIST) {
        return SecretError(path, std::strerror(errno));
    }

    // Opened again even right after creation, so both paths load the secret through the same
    // checks.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return SecretError(path, std::strerror(errno));
    struct stat status { };
    // Any group or other permission bit is rejected; modes 0600 and 0400 pass.
    if (::fstat(file, &status) != 0 || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(file);
        return SecretError(path,
            "may be read or changed by users other than its owner; allow its owner only "
            "(chmod 600)");
    }
    // One read of up to 256 bytes. A 64-digit secret with its newline fits in it.
    std::string text(256, '\0');
    const ssize_t got = ::read(file, text.data(), text.size());
    ::close(file);
    if (got < 0)
        return SecretError(path, "could not be read");
    text.resize(static_cast<std::size_t>(got));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    const std::optional<std::string> bytes = Unhex(text);
    // Longer secrets are accepted and used whole as the HMAC key.
    if (!bytes || bytes->size() < kSecretBytes)
        return SecretError(path, "holds no secret of 64 or more hex digits");
    secret = std::make_unique<ServerSecret>(*bytes);
    return nullptr;
}

// Different purpose strings give distinct 32-byte keys from the same secret.
ServerSecret::ServerSecret(std::string_view secret)
    : m_pepper(DeriveKey(secret, "cuemora code hash"))
    , m_sealKey(DeriveKey(secret, "cuemora code seal"))
{
}

std::string ServerSecret::Seal(std::string_view plain) const
{
    unsigned char nonce[kNonceBytes];
    // A fresh nonce for each call, so sealing the same text twice gives different output.
    if (RAND_bytes(nonce, sizeof nonce) != 1)
        CipherFailed();
    // GCM ciphertext is exactly as long as the plain text, so no room for padding is needed.
    std::string out(plain.size(), '\0');
    unsigned char tag[kTagBytes];
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    int finalLength = 0;
    const bool sealed = context
        && EVP_EncryptInit_ex(
               context, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(m_sealKey.data()), nonce)
            == 1
        && EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &length,
               reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()))
            == 1
        && EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()) + length, &finalLength) == 1
        && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!sealed)
        CipherFailed();
    // An 11-byte code seals to 24 + 22 + 32 = 78 hex digits.
    return HexOf(nonce, sizeof nonce) + HexOf(reinterpret_cast<const unsigned char*>(out.data()), out.size())
        + HexOf(tag, sizeof tag);
}

std::optional<std::string> ServerSecret::Open(std::string_view sealed) const
{
    const std::optional<std::string> bytes = Unhex(sealed);
    // At least 28 bytes (56 hex digits) are needed, which is the length of a sealed empty text.
    if (!bytes || bytes->size() < static_cast<std::size_t>(kNonceBytes + kTagBytes))
        return std::nullopt;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes->data());
    const std::size_t cipherSize = bytes->size() - kNonceBytes - kTagBytes;
    std::string plain(cipherSize, '\0');
    unsigned char tag[kTagBytes];
    // The tag is the last 16 bytes.
    std::memcpy(tag, data + kNonceBytes + cipherSize, kTagBytes);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int length = 0;
    int finalLength = 0;
    // The tag must be set before DecryptFinal_ex, which fails when it does not match the key,
    // nonce and ciphertext.
    const bool opened = context
        && EVP_DecryptInit_ex(
               context, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(m_sealKey.data()), data)
            == 1
        && EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &length, data + kNonceBytes,
               static_cast<int>(cipherSize))
            == 1
        && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1
        && EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char*>(plain.data()) + length, &finalLength) == 1;
    EVP_CIPHER_CTX_free(context);
    // Decrypted bytes are discarded unless the tag checked out.
    if (!opened)
        return std::nullopt;
    return plain;
}

} // namespace CuemoraServer
