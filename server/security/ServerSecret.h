#pragma once

#include "foundation/ErrorInfo.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace CuemoraServer {

// The server's secret and the two keys made from it: the pepper of the stored code hashes,
// and the key that seals the production codes a director may ask for again. Every server
// process sharing one database must load the same secret. Read-only after loading; any
// thread.
class ServerSecret {
public:
    // Whether a missing file may be made: not when stored codes were made with a secret,
    // which a new one would orphan.
    enum class WhenMissing { kCreate, kRefuse };

    // The secret in the file at `path`; when the file is missing and `whenMissing` allows
    // it, makes one (32 random bytes as hex, readable by its owner only). A file that exists
    // but holds no usable secret is an error, and so is one that its group or others may
    // read or write: whoever reads it can forge the codes.
    [[nodiscard]] static Orvex::ErrorInfo* Load(
        const std::string& path, WhenMissing whenMissing, std::unique_ptr<ServerSecret>& secret);

    // From the secret's bytes, for tests.
    explicit ServerSecret(std::string_view secret);

    const std::string& HashPepper() const { return m_pepper; }

    // `plain` encrypted and authenticated (AES-256-GCM, fresh nonce), as hex text.
    std::string Seal(std::string_view plain) const;
    // What Seal sealed; nullopt for text that this secret did not seal or that was altered.
    std::optional<std::string> Open(std::string_view sealed) const;

private:
    std::string m_pepper;
    std::string m_sealKey;
};

} // namespace CuemoraServer
