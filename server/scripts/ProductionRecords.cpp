/*
 * Reads production rows, each joined to its director's device for the email, into ProductionRecord
 * values, and lists the member names an account has accepted. The three finders share one column
 * list whose order must match the ProductionRow tuple, because Record unpacks that tuple by
 * position into the struct. A record keeps its stored document as text, and State parses it only
 * when asked.
 */
#include "server/scripts/ProductionRecords.h"

#include "server/db/Session.h"

#include <stdexcept>

namespace CuemoraServer {

namespace {

    using ProductionRow = std::tuple<std::int64_t, std::int64_t, std::string, std::string, std::string, std::string,
        std::string, std::int64_t, std::string>;

    // Turns an optional row into an optional record, so an empty query result stays empty; the two
    // ids and the commit count are copied and the strings are moved out of the row.
    std::optional<ProductionRecord> Record(std::optional<ProductionRow> row)
    {
        if (!row)
            return std::nullopt;
        // The bindings follow the SELECT column order: id, director_device_id, email,
        // original_name, current_name, code_hash, code_sealed, commit_count, document.
        auto& [id, director, email, original, current, hash, sealed, commits, document] = *row;
        return ProductionRecord { id, director, std::move(email), std::move(original), std::move(current),
            std::move(hash), std::move(sealed), commits, std::move(document) };
    }

} // namespace

ProductionState ProductionRecord::State() const
{
    // When FromStoredText cannot parse the document, a std::runtime_error naming the id is thrown
    // instead, so a caller gets either a state or an exception.
    std::optional<ProductionState> state = ProductionState::FromStoredText(document);
    if (!state)
        throw std::runtime_error("production " + std::to_string(id) + " holds no readable state");
    return std::move(*state);
}

std::optional<ProductionRecord> FindDirectedByOriginalName(
    Session& session, const std::string& directorEmail, const std::string& originalName)
{
    // If one account has several productions with the same original name, ORDER BY p.id keeps the
    // lowest id, the first one created.
    return Record(session.QueryOne<std::int64_t, std::int64_t, std::string, std::string, std::string, std::string,
                  std::string, std::int64_t, std::string>(
        "SELECT p.id, p.director_device_id, d.email, p.original_name, p.current_name, p.code_hash, p.code_sealed, "
        "p.commit_count, p.document FROM productions p JOIN devices d ON d.id = p.director_device_id "
        "WHERE d.email = ? AND p.original_name = ? ORDER BY p.id LIMIT 1",
        { directorEmail, originalName }));
}

std::optional<ProductionRecord> FindDirectedByCurrentName(
    Session& session, const std::string& directorEmail, const std::string& currentName)
{
    // Here ORDER BY p.id DESC picks the highest id when several productions of this account carry
    // the same current name, the reverse of the original-name lookup.
    return Record(session.QueryOne<std::int64_t, std::int64_t, std::string, std::string, std::string, std::string,
                  std::string, std::int64_t, std::string>(
        "SELECT p.id, p.director_device_id, d.email, p.original_name, p.current_name, p.code_hash, p.code_sealed, "
        "p.commit_count, p.document FROM productions p JOIN devices d ON d.id = p.director_device_id "
        "WHERE d.email = ? AND p.current_name = ? ORDER BY p.id DESC LIMIT 1",
        { directorEmail, currentName }));
}

std::optional<ProductionRecord> FindByCodeHash(Session& session, const std::string& codeHash)
{
    // Matches on the hash alone, whichever account directs the production.
    return Record(session.QueryOne<std::int64_t, std::int64_t, std::string, std::string, std::string, std::string,
                  std::string, std::int64_t, std::string>(
        "SELECT p.id, p.director_device_id, d.email, p.original_name, p.current_name, p.code_hash, p.code_sealed, "
        "p.commit_count, p.document FROM productions p JOIN devices d ON d.id = p.director_device_id "
        "WHERE p.code_hash = ?",
        { codeHash }));
}

std::vector<std::string> AcceptedMemberNames(Session& session, std::int64_t productionId, const std::string& email)
{
    std::vector<std::string> names;
    // Only members accepted from a verified device with that email count, so an unverified
    // device's acceptance is not listed; names come back sorted and the vector is empty when none
    // match.
    for (auto& [name] :
        session.Query<std::string>("SELECT m.name FROM members m JOIN devices d ON d.id = m.accepted_device_id "
                                   "WHERE m.production_id = ? AND d.email = ? AND d.verified = 1 ORDER BY m.name",
            { productionId, email }))
        names.push_back(std::move(name));
    return names;
}

} // namespace CuemoraServer
