// Productions: the director's list, code allocation, commits and the committed state, the
// director's notices to members, and the members' invitations.
#include "server/scripts/Scripts.h"

#include "server/AccessLog.h"
#include "server/ServerConfig.h"
#include "server/db/Database.h"
#include "server/db/Session.h"
#include "server/scripts/ProductionRecords.h"
#include "server/scripts/ScriptMessages.h"
#include "server/scripts/ScriptServices.h"
#include "server/scripts/ScriptSupport.h"
#include "server/security/CodeHash.h"
#include "server/security/Codes.h"
#include "server/security/ServerSecret.h"

#include <algorithm>
#include <optional>
#include <set>

namespace CuemoraServer {

namespace {

    // The change lists of a commit, in the order the application sends them; they are kept
    // with the commit.
    constexpr const char* kChangeFields[] = { "PreviousName", "Writer", "Book", "AddedCharacters", "RemovedCharacters",
        "UpdatedPersonnel", "RemovedPersonnel", "UpdatedCrewRoles", "RemovedCrewNames", "UpdatedActingRoles",
        "AllActingRevoked", "RemovedActingRoles", "UpdatedScenes" };

    bool IsChangeField(const std::string& name)
    {
        // Exact, case-sensitive comparison against each of the thirteen names; any other request
        // field, such as OriginalName or ProductionCode, is not stored as a change.
        for (const char* field : kChangeFields)
            if (name == field)
                return true;
        return false;
    }

    // The names of the "Name,email" entries of an "UpdatedPersonnel" list.
    std::vector<std::string> UpdatedNames(const std::string& list)
    {
        // Entries end at each ']' and the last one may end at the end of the text; for "Ann,a@x]
        // Bob ,b@y" the entries are "Ann,a@x" and " Bob ,b@y", giving "Ann" and "Bob".
        std::vector<std::string> names;
        std::size_t start = 0;
        while (start < list.size()) {
            std::size_t end = list.find(']', start);
            if (end == std::string::npos)
                end = list.size();
            const std::string entry = list.substr(start, end - start);
            // Everything before the first comma is the name; an entry with no comma is used whole.
            std::string name = entry.substr(0, entry.find(','));
            const auto first = name.find_first_not_of(" \t");
            // Spaces and tabs are trimmed from both ends, and a name that is blank after trimming
            // is dropped rather than returned empty.
            name = first == std::string::npos ? std::string()
                                              : name.substr(first, name.find_last_not_of(" \t") - first + 1);
            if (!name.empty())
                names.push_back(std::move(name));
            start = end + 1;
        }
        return names;
    }

    ProductionRecord RequireDirected(Session& session, const Caller& caller, const std::string& originalName)
    {
        // The lookup goes by the caller's email, so any device of the account reaches the
        // production, while another account's production is reported as missing.
        std::optional<ProductionRecord> production = FindDirectedByOriginalName(session, caller.email, originalName);
        if (!production)
            Refuse(Messages::kNoSuchProduction);
        // Dereferencing here relies on Refuse not returning when no production was found.
        return std::move(*production);
    }

    ScriptReply GetProductions(ScriptServices& services, const ScriptRequest& request)
    {
        const Caller caller = Authenticate(services, request, "Rg", "DeviceID");
        std::vector<std::tuple<std::string, std::string>> names;
        services.Db().WithTransaction(
            [&](Session& session) {
                // Newest first by created_at, with the higher id first when two share a timestamp.
                names = session.Query<std::string, std::string>(
                    "SELECT p.current_name, p.original_name FROM productions p "
                    "JOIN devices d ON d.id = p.director_device_id WHERE d.email = ? "
                    "ORDER BY p.created_at DESC, p.id DESC",
                    { caller.email });
            },
            TransactionKind::SingleRead);
        ScriptReply reply = ScriptReply::Ok();
        ReplyElement& list = reply.AddChild("Productions");
        for (const auto& [current, original] : names)
            list.AddChild("Production", current + "+" + original);
        return reply;
    }

    ScriptReply AllocateProductionCode(ScriptServices& services, const ScriptRequest& request)
    {
        const Caller caller = Authenticate(services, request, "Rg", "DeviceID");
        const std::string originalName = RequiredField(request, "OriginalName");
        std::string name = OptionalField(request, "Name");
        // Without a Name, the production is first named after its original name.
        if (name.empty())
            name = originalName;

        // The code is made, hashed and sealed before the transaction, so a rerun of the
        // transaction stores the same code that the reply returns.
        const std::string code = CuemoraServer::NewProductionCode();
        const std::string hash = services.Hash(code);
        const std::string sealed = services.Secret().Seal(code);
        const std::int64_t now = UnixNow();
        services.Db().WithTransaction([&](Session& session) {
            if (std::optional<ProductionRecord> existing
                = FindDirectedByOriginalName(session, caller.email, originalName)) {
                // A code whose reply was lost may be asked for again until the first commit uses it.
                if (existing->commitCount > 0)
                    Refuse(Messages::kProductionExists);
                // Overwriting the hash and seal makes any code handed out earlier for this
                // production stop matching, and the current name is reset to this request's Name.
                session.Execute("UPDATE productions SET code_hash = ?, code_sealed = ?, current_name = ? WHERE id = ?",
                    { hash, sealed, name, existing->id });
                return;
            }
            auto directed = session.QueryOne<std::int64_t>("SELECT COUNT(*) FROM productions p JOIN devices d ON "
                                                           "d.id = p.director_device_id WHERE d.email = ?",
                { caller.email });
            // The limit counts only when no production with this original name exists; with a
            // limit of 5 and 5 directed productions, a sixth is refused.
            if (directed && std::get<0>(*directed) >= services.Config().limits.accountProductions)
                Refuse(Messages::kTooManyProductions);
            // The row starts with commit_count at its default and a document built from the two
            // names, and is tied to the calling device as director.
            session.Insert("INSERT INTO productions (director_device_id, original_name, current_name, code_hash, "
                           "code_sealed, document, created_at) VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id",
                { caller.deviceId, originalName, name, hash, sealed, ProductionState(originalName, name).ToStoredText(),
                    now });
        });
        ScriptReply reply = ScriptReply::Ok();
        // Only the hash and the sealed form are stored, so this reply is where the plain code is
        // given out.
        reply.AddChild("ProductionCode", code);
        return reply;
    }

    ScriptReply GetProduction(ScriptServices& services, const ScriptRequest& request)
    {
        const Caller caller = Authenticate(services, request, "Rg", "DeviceID");
        const std::string originalName = RequiredField(request, "OriginalName");
        std::optional<ProductionRecord> production;
        services.Db().WithTransaction(
            [&](Session& session) { production = RequireDirected(session, caller, originalName); },
            TransactionKind::SingleRead);
        // Until the first commit the code is not in use: the application asks for a new one then.
        std::string code;
        // With no commit yet the code stays empty and WriteDocument gets an empty string.
        if (production->commitCount > 0) {
            std::optional<std::string> opened = services.Secret().Open(production->codeSealed);
            if (!opened)
                throw std::runtime_error("the production code was sealed with another secret");
            code = std::move(*opened);
        }
        ScriptReply reply = ScriptReply::Ok();
        production->State().WriteDocument(reply.AddChild("Production"), code);
        return reply;
    }

    ScriptReply CommitProduction(ScriptServices& services, const ScriptRequest& request)
    {
        const Caller caller = Authenticate(services, request, "Rg", "DeviceID");
        const std::string originalName = RequiredField(request, "OriginalName");
        // Name must be present but its value is not read here; the request fields as a whole go to
        // ApplyCommit.
        RequiredField(request, "Name");
        // The code is normalised before hashing so that it compares with the hash stored when the
        // code was allocated.
        const std::string codeHash = services.Hash(NormaliseCode(RequiredField(request, "ProductionCode")));
        // Every field is size-checked before any database work, and the refusal names the first
        // field that is too long.
        for (const auto& [name, value] : request.fields)
            if (value.size() > kMaxTextBytes)
                Refuse(Messages::kBadField + name + ".");

        // Each member named once, in the order first named.
        std::vector<std::string> invited;
        // Names come from every UpdatedPersonnel field in request order, so a member listed in two
        // such fields gets one code.
        for (const auto& [name, value] : request.fields)
            if (name == "UpdatedPersonnel")
                for (std::string& member : UpdatedNames(value))
                    if (std::find(invited.begin(), invited.end(), member) == invited.end())
                        invited.push_back(std::move(member));

        const std::int64_t now = UnixNow();
        std::vector<std::pair<std::string, std::string>> crewCodes;
        services.Db().WithTransaction([&](Session& session) {
            // The transaction may run more than once: each run makes its own codes.
            crewCodes.clear();
            ProductionRecord production = RequireDirected(session, caller, originalName);
            // SameHash compares the stored hash with the hash of the code sent; a mismatch refuses
            // before the state is read or changed.
            if (!SameHash(production.codeHash, codeHash))
                Refuse(Messages::kWrongProductionCode);
            ProductionState state = production.State();
            if (std::optional<std::string> problem = state.ApplyCommit(request.fields)) {
                // The reason quotes the director's text; the log names only the list it was in.
                services.Log().Info("commit-refused", problem->substr(0, problem->find(':')));
                Refuse(Messages::kBadChanges);
            }
            // These limits refuse only when exceeded, so a production with exactly the limit of
            // members or roles is accepted.
            if (state.Personnel().size() > services.Config().limits.members)
                Refuse(Messages::kTooManyMembers);
            if (state.Characters().size() > services.Config().limits.roles)
                Refuse(Messages::kTooManyRoles);
            // Codes only for names that are members once the changes are applied.
            for (const std::string& member : invited)
                if (state.FindMember(member))
                    crewCodes.emplace_back(member, NewCrewCode());

            // Change rows are numbered by the new commit number, with change_index counting from 0
            // over the change fields in the order the request holds them.
            const std::int64_t commitNumber = production.commitCount + 1;
            std::int64_t changeIndex = 0;
            for (const auto& [name, value] : request.fields)
                if (IsChangeField(name))
                    session.Execute("INSERT INTO commit_changes (production_id, commit_number, change_index, field, "
                                    "value) VALUES (?, ?, ?, ?, ?)",
                        { production.id, commitNumber, changeIndex++, name, value });

            // A member whose address changed is invited afresh: the old code and its job end.
            for (const auto& [member, code] : crewCodes) {
                const ProductionMember* person = state.FindMember(member);
                const std::string hash = services.Hash(code);
                // Execute's result is the number of rows updated: 0 means the name has no row yet,
                // so one is inserted; otherwise the email and code hash are replaced and
                // acceptance is cleared.
                if (session.Execute("UPDATE members SET email = ?, crew_code_hash = ?, accepted_device_id = NULL, "
                                    "updated_at = ? WHERE production_id = ? AND name = ?",
                        { person->email, hash, now, production.id, member })
                    == 0)
                    session.Insert("INSERT INTO members (production_id, name, email, crew_code_hash, created_at, "
                                   "updated_at) VALUES (?, ?, ?, ?, ?, ?) RETURNING id",
                        { production.id, member, person->email, hash, now, now });
            }
            // Whoever has left the production loses the job with it.
            std::set<std::string> current;
            for (const ProductionMember& person : state.Personnel())
                current.insert(person.name);
            // Rows whose names are missing from the committed personnel are deleted, which ends
            // any acceptance they held.
            for (auto& [name] :
                session.Query<std::string>("SELECT name FROM members WHERE production_id = ?", { production.id }))
                if (!current.count(name))
                    session.Execute(
                        "DELETE FROM members WHERE production_id = ? AND name = ?", { production.id, name });

            // The production row takes the new document, name, commit count and time in the same
            // transaction as the member rows.
            session.Execute("UPDATE productions SET document = ?, current_name = ?, commit_count = ?, committed_at = ? "
                            "WHERE id = ?",
                { state.ToStoredText(), state.Name(), commitNumber, now, production.id });
        });

        ScriptReply reply = ScriptReply::Ok();
        ReplyElement& codes = reply.AddChild("CrewCodes");
        // Each new crew code is returned in plain text once; only its hash is kept.
        for (const auto& [member, code] : crewCodes)
            codes.AddChild("CrewCode").AddAttribute("Name", member).AddAttribute("Code", code);
        return reply;
    }

    ScriptReply SendNotification(ScriptServices& services, const ScriptRequest& request)
    {
        const Caller caller = Authenticate(services, request, "Rg", "DeviceID");
        const std::string memberName = OptionalField(request, "Name");
        const std::string productionName = RequiredField(request, "ProductionName");
        std::optional<ProductionRecord> production;
        // The production is found by its current name, the newest one of that name for this
        // account.
        services.Db().WithTransaction(
            [&](Session& session) { production = FindDirectedByCurrentName(session, caller.email, productionName); },
            TransactionKind::SingleRead);
        if (!production)
            Refuse(Messages::kNoSuchProduction);

        const ProductionState state = production->State();
        // A reminder for the stage business names no member: it goes to the stage managers.
        std::vector<std::string> recipients;
        // Without a Name, every member RecordersOf lists for the stage manager role gets the
        // notice.
        if (memberName.empty()) {
            for (const ProductionMember* member : state.RecordersOf(ProductionState::kStageManagerRole))
                recipients.push_back(member->email);
        } else if (const ProductionMember* member = state.FindMember(memberName)) {
            recipients.push_back(member->email);
        }
        // A named member who does not exist and a production with no stage managers are both
        // refused with kNoSuchMember.
        if (recipients.empty())
            Refuse(Messages::kNoSuchMember);
        const std::vector<std::string> paragraphs { MessageField(request, "Msg1"), MessageField(request, "Msg2"),
            MessageField(request, "Msg3") };
        // The subject is "Cuemora: " plus the production name, the body is the three message
        // paragraphs, and over quota the request is refused.
        QueueNotices(services, { caller.email, production->id }, recipients, "Cuemora: " + productionName, paragraphs,
            OverQuota::kRefuse);
        return ScriptReply::Ok();
    }

    ScriptReply AcceptInvitation(ScriptServices& services, const ScriptRequest& request)
    {
        const Caller caller = Authenticate(services, request, "Rg", "DeviceID");
        const std::string productionCode = NormaliseCode(RequiredField(request, "ProductionCode"));
        const std::string crewCode = NormaliseCode(RequiredField(request, "CrewCode"));
        // The guessing check comes before any hashing or lookup, so a caller already held back
        // costs no database work.
        RefuseWhileGuessing(services, request);

        const std::string productionHash = services.Hash(productionCode);
        const std::string crewHash = services.Hash(crewCode);
        const std::int64_t now = UnixNow();
        std::optional<ProductionRecord> production;
        std::string memberName;
        enum class Outcome { kUnknownCodes, kTakenByAnother, kAccepted } outcome = Outcome::kUnknownCodes;
        services.Db().WithTransaction([&](Session& session) {
            // Reset on every run so that a rerun of the transaction cannot keep an outcome from an
            // earlier run.
            outcome = Outcome::kUnknownCodes;
            production = FindByCodeHash(session, productionHash);
            if (!production)
                return;
            // The LEFT JOIN leaves the email empty when the member has no accepted device, or when
            // no device row matches it.
            auto member = session.QueryOne<std::int64_t, std::string, std::optional<std::string>>(
                "SELECT m.id, m.name, d.email FROM members m LEFT JOIN devices d ON d.id = m.accepted_device_id "
                "WHERE m.production_id = ? AND m.crew_code_hash = ?",
                { production->id, crewHash });
            if (!member)
                return;
            // Another of the same account's devices may take the job over; another account may not.
            const std::optional<std::string>& holder = std::get<2>(*member);
            // An empty holder or one with the caller's email lets the job move to the calling
            // device.
            if (holder && *holder != caller.email) {
                outcome = Outcome::kTakenByAnother;
                return;
            }
            outcome = Outcome::kAccepted;
            memberName = std::get<1>(*member);
            session.Execute("UPDATE members SET accepted_device_id = ?, updated_at = ? WHERE id = ?",
                { caller.deviceId, now, std::get<0>(*member) });
        });
        // A job taken by another account is refused without being counted as a failed check.
        if (outcome == Outcome::kTakenByAnother)
            Refuse(Messages::kInvitationTaken);
        if (outcome == Outcome::kUnknownCodes) {
            // Only unknown codes are counted as a failed check, whether the production code or the
            // crew code did not match.
            CountFailedCheck(services, request);
            Refuse(Messages::kBadInvitation);
        }
        ScriptReply reply = ScriptReply::Ok();
        // The reply carries the production code as sent, normalised, together with the accepted
        // member's name.
        production->State().WriteDocument(reply.AddChild("Production"), productionCode, &memberName);
        return reply;
    }

} // namespace

void RegisterProductionScripts(ScriptRouter& router, ScriptServices& services)
{
    // Each script is bound to its request path; the six paths are the routes the application
    // calls.
    RegisterServiceScript(router, "/php/getproductions.php", services, GetProductions);
    RegisterServiceScript(router, "/php/newproductioncode.php", services, AllocateProductionCode);
    RegisterServiceScript(router, "/php/getproduction.php", services, GetProduction);
    RegisterServiceScript(router, "/php/commitproduction.php", services, CommitProduction);
    RegisterServiceScript(router, "/php/sendnotification.php", services, SendNotification);
    RegisterServiceScript(router, "/php/acceptinvite.php", services, AcceptInvitation);
}

} // namespace CuemoraServer
