#pragma once

#include "server/production/ProductionState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CuemoraServer {

class Session;

// One production row as the scripts read it.
struct ProductionRecord {
    std::int64_t id = 0;
    std::int64_t directorDeviceId = 0;
    std::string directorEmail;
    std::string originalName;
    std::string currentName;
    std::string codeHash;
    std::string codeSealed;
    std::int64_t commitCount = 0;
    std::string document;

    // The stored production state; a row that holds none is the server's failure and throws.
    ProductionState State() const;
};

// The production of that original name directed from any device of `directorEmail`.
std::optional<ProductionRecord> FindDirectedByOriginalName(
    Session& session, const std::string& directorEmail, const std::string& originalName);
// The newest production of that current name directed from any device of `directorEmail`.
std::optional<ProductionRecord> FindDirectedByCurrentName(
    Session& session, const std::string& directorEmail, const std::string& currentName);
// The production whose code has this hash.
std::optional<ProductionRecord> FindByCodeHash(Session& session, const std::string& codeHash);
// The names of the members of the production whose job was accepted from a device of `email`.
std::vector<std::string> AcceptedMemberNames(Session& session, std::int64_t productionId, const std::string& email);

} // namespace CuemoraServer
