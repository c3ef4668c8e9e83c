// Recordings and mixes: uploads in parts, the director's statuses and downloads of the
// recordings, and the members' downloads of the mix.
#include "server/scripts/Scripts.h"

#include "server/ServerConfig.h"
#include "server/db/Database.h"
#include "server/db/PackageStore.h"
#include "server/db/Session.h"
#include "server/scripts/ProductionRecords.h"
#include "server/scripts/ScriptMessages.h"
#include "server/scripts/ScriptServices.h"
#include "server/scripts/ScriptSupport.h"
#include "server/security/Codes.h"
#include "server/security/SafeName.h"

#include <map>
#include <optional>

namespace CuemoraServer {

namespace {

    // The application sends a package in parts of at most this many bytes of Base64 text.
    constexpr std::int64_t kPartBytes = 4194304;

    // A part is Base64 text: printable ASCII and line ends only, so that it can go back into
    // a reply document unchanged.
    bool IsTransferText(const std::string& bytes)
    {
        // True only for bytes 0x20 to 0x7e, CR and LF; an empty string passes here and is refused
        // by the size check.
        for (unsigned char c : bytes)
            if (!((c >= 0x20 && c < 0x7f) || c == '\r' || c == '\n'))
                return false;
        return true;
    }

    // One part of an upload as the request describes it, checked against the limits.
    struct PartRequest {
        // Already passed through SafeName and known not empty.
        std::string stem;
        std::int64_t partNumber = 0;
        std::int64_t totalParts = 0;
        // Points into the request's upload, so the request must outlive this value.
        const std::string* bytes = nullptr;
        std::int64_t arrivedMicroseconds = 0;
    };

    // Every check runs before any database access, and a refusal ends the request.
    PartRequest ReadPart(ScriptServices& services, const ScriptRequest& request)
    {
        const ServerLimits& limits = services.Config().limits;
        if (!request.upload)
            Refuse(Messages::kNoUpload);
        const std::string& bytes = request.upload->bytes;
        const std::int64_t totalParts = NumberField(request, "TotalDats", 1, 1000000);
        // The last part may be short, so only the parts before it are weighed: with an upload
        // limit of 10000000, 3 parts (8388608 bytes before the last) pass and 4 are refused.
        if (totalParts > static_cast<std::int64_t>(limits.uploadParts)
            || static_cast<std::uint64_t>(totalParts - 1) * kPartBytes >= limits.uploadBytes
            || static_cast<std::int64_t>(bytes.size()) > kPartBytes)
            Refuse(Messages::kUploadTooLarge);
        // Read after the total, since the total is its upper bound.
        const std::int64_t partNumber = NumberField(request, "DatLabel", 1, totalParts);
        const std::int64_t size = NumberField(request, "DatSize", 0, kPartBytes);
        // DatSize 0 is in range but still refused, as is any difference between the declared and
        // received size.
        if (bytes.empty() || static_cast<std::int64_t>(bytes.size()) != size)
            Refuse(Messages::kPartIncomplete);
        if (!IsTransferText(bytes))
            Refuse(Messages::kBadField + std::string("userfile."));
        // The stem names the files the downloader writes: it must be a plain file name.
        std::string stem = SafeName(RequiredField(request, "DatName"));
        // SafeName can leave nothing of a name, e.g. one made only of characters a file name may
        // not hold.
        if (stem.empty())
            Refuse(Messages::kBadField + std::string("DatName."));
        return PartRequest { std::move(stem), partNumber, totalParts, &bytes, request.arrivedMicroseconds };
    }

    // Refuses a part that would take the account past the bytes its uploads may keep.
    void RefuseOverAccountQuota(ScriptServices& services, const Caller& caller, std::size_t partBytes)
    {
        // The sum covers every part of every package uploaded by any device of the caller's
        // address, read before this part is stored.
        std::int64_t used = 0;
        services.Db().WithTransaction(
            [&](Session& session) {
                auto row = session.QueryOne<std::int64_t>(
                    "SELECT CAST(COALESCE(SUM(pp.size), 0) AS BIGINT) FROM package_parts pp "
                    "JOIN packages p ON p.id = pp.package_id JOIN devices d ON d.id = p.uploader_device_id "
                    "WHERE d.email = ?",
                    { caller.email });
                used = row ? std::get<0>(*row) : 0;
            },
            TransactionKind::SingleRead);
        // Unsigned arithmetic, since the limit and the part size are unsigned.
        if (static_cast<std::uint64_t>(used) + partBytes > services.Config().limits.accountBytes)
            Refuse(Messages::kAccountFull);
    }

    // Stores the part; true when it completed the package.
    bool StorePart(ScriptServices& services, const PackageSlot& slot, const Caller& caller, const PartRequest& part)
    {
        const std::string& bytes = *part.bytes;
        RefuseOverAccountQuota(services, caller, bytes.size());
        // The device is recorded as uploader, which is what the quota query joins on.
        const StorePartResult result = services.Packages().StorePart(slot,
            UploadedPart { caller.deviceId, part.stem, part.partNumber, part.totalParts,
                std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
                UnixNow(), part.arrivedMicroseconds });
        switch (result.status) {
        case StorePartResult::Status::Stored:
            return false;
        case StorePartResult::Status::Completed:
            // A completing part also triggers DeleteSuperseded for the slot.
            services.Packages().DeleteSuperseded(slot, UnixNow());
            return true;
        case StorePartResult::Status::NoUploadInProgress:
            Refuse(Messages::kUploadNotStarted);
        case StorePartResult::Status::BadPartNumber:
            Refuse(Messages::kBadField + std::string("DatLabel."));
        case StorePartResult::Status::EmptyPart:
            Refuse(Messages::kPartIncomplete);
        }
        // Reached only for a status outside those listed.
        Refuse(Messages::kServerError);
    }

    // Part `Filenumber` of the package the caller's download of the slot fetches; none when the
    // slot has no complete package.
    std::optional<DownloadedPart> FetchAskedPart(
        ScriptServices& services, const ScriptRequest& request, const Caller& caller, const PackageSlot& slot)
    {
        const std::int64_t number = NumberField(request, "Filenumber", 1, 1000000);
        // The caller's device is passed so the store can tie the part to that device's download of
        // the slot.
        DownloadedPart part = services.Packages().FetchPart(slot, caller.deviceId, number, UnixNow());
        switch (part.status) {
        case DownloadedPart::Status::Fetched:
            return part;
        case DownloadedPart::Status::NoPackage:
            return std::nullopt;
        case DownloadedPart::Status::NoSuchPart:
            Refuse(Messages::kBadFileNumber);
        case DownloadedPart::Status::NotBegun:
            Refuse(Messages::kDownloadNotBegun);
        }
        Refuse(Messages::kServerError);
    }

    // The part's bytes as reply text, the bytes freed at once: a part is megabytes.
    std::string TakeText(Blob& data)
    {
        // Copies the bytes into reply text; swapping with an empty Blob then releases the buffer's
        // capacity.
        std::string text(data.begin(), data.end());
        Blob().swap(data);
        return text;
    }

    // The production the caller directs under that original name; any other is refused as unknown.
    ProductionRecord DirectedProduction(ScriptServices& services, const Caller& caller, const std::string& originalName)
    {
        std::optional<ProductionRecord> production;
        services.Db().WithTransaction(
            [&](Session& session) { production = FindDirectedByOriginalName(session, caller.email, originalName); },
            TransactionKind::SingleRead);
        if (!production)
            Refuse(Messages::kNoSuchProduction);
        return std::move(*production);
    }

    // The production of the code and the caller's member names in it; refused unless he has
    // accepted a job there.
    std::pair<ProductionRecord, std::vector<std::string>> MemberProduction(
        ScriptServices& services, const Caller& caller, const std::string& typedCode)
    {
        // The typed code is normalised before hashing, to match the stored code hash.
        const std::string hash = services.Hash(NormaliseCode(typedCode));
        std::optional<ProductionRecord> production;
        std::vector<std::string> names;
        services.Db().WithTransaction(
            [&](Session& session) {
                // Cleared at the start, so a repeated run of the body begins empty.
                names.clear();
                production = FindByCodeHash(session, hash);
                if (production)
                    names = AcceptedMemberNames(session, production->id, caller.email);
            },
            TransactionKind::Read);
        // A known code with no accepted job for the caller gets the same refusal as an unknown
        // code.
        if (!production || names.empty())
            Refuse(Messages::kNotMember);
        return { std::move(*production), std::move(names) };
    }

    // One "Status" per recording role: "0" when the role has no entry, "n" when its entry is true,
    // "1" when it is false.
    ScriptReply QueryRecordings(ScriptServices& services, const ScriptRequest& request)
    {
        const Caller caller = Authenticate(services, request, "Rg", "ID");
        const ProductionRecord production
            = DirectedProduction(services, caller, RequiredField(request, "OriginalName"));
        ScriptReply reply = ScriptReply::Ok();
        ReplyElement& statuses = reply.AddChild("Statuses");
        // Roles are taken from RecordingRoles, so a recording for a role no longer in the
        // production is not listed.
        const std::map<std::string, bool> downloaded
            = services.Packages().LatestDownloadedByRole(production.id, PackageKind::Recording);
        for (const std::string& role : production.State().RecordingRoles()) {
            const auto found = downloaded.find(role);
            const char* status = found == downloaded.end() ? "0" : found->second ? "n" : "1";
            statuses.AddChild("Status", role).AddAttribute("Status", status);
        }
        return reply;
    }

    // Serves one part of the role's recording; unlike GetMix, no complete package is refused.
    ScriptReply GetRecordings(ScriptServices& services, const ScriptRequest& request)
    {
        const Caller caller = Authenticate(services, request, "Rg", "ID");
        const ProductionRecord production
            = DirectedProduction(services, caller, RequiredField(request, "OriginalName"));
        const std::string role = RequiredField(request, "Character");
        std::optional<DownloadedPart> part
            = FetchAskedPart(services, request, caller, { production.id, PackageKind::Recording, role });
        if (!part)
            Refuse(Messages::kNoRecording);
        // Collected only when the director has had all of one package.
        if (part->fetchedWhole)
            services.Packages().MarkDirectorDownloaded(part->package.id);
        ScriptReply reply = ScriptReply::Ok();
        // Filecount is the package's part total, while Filesize is the size of this part alone.
        reply.AddChild("Filecount", std::to_string(part->package.totalParts));
        reply.AddChild("Filename", part->package.stemName);
        reply.AddChild("Filesize", std::to_string(part->data.size()));
        reply.AddChild("Data", TakeText(part->data));
        return reply;
    }

    // The part is checked before membership, so malformed uploads are refused without a database
    // lookup.
    ScriptReply SendRecordings(ScriptServices& services, const ScriptRequest& request)
    {
        const Caller caller = Authenticate(services, request, "Rg", "ID");
        const std::string role = RequiredField(request, "Character");
        const PartRequest part = ReadPart(services, request);
        const auto [production, names] = MemberProduction(services, caller, RequiredField(request, "ProductionCode"));
        const ProductionState state = production.State();
        bool records = false;
        // A caller may hold several member entries; any of them recording the role is enough.
        for (const std::string& name : names)
            records = records || state.Records(name, role);
        if (!records)
            Refuse(Messages::kNotPrincipal);

        // The director is told only when this part completed the package; OverQuota::kDrop is
        // passed for an over-quota notice.
        if (StorePart(services, { production.id, PackageKind::Recording, role }, caller, part))
            QueueNotices(services, { caller.email, production.id }, { production.directorEmail },
                "Cuemora: " + production.currentName, { MessageField(request, "Msg1"), MessageField(request, "Msg2") },
                OverQuota::kDrop);
        return ScriptReply::Ok();
    }

    // Only the production's director may send its mix; a stranger's code and an unknown code get
    // the same refusal.
    ScriptReply SendMix(ScriptServices& services, const ScriptRequest& request)
    {
        const Caller caller = Authenticate(services, request, "Rg", "ID");
        const PartRequest part = ReadPart(services, request);
        const std::string hash = services.Hash(NormaliseCode(RequiredField(request, "ProductionCode")));
        std::optional<ProductionRecord> production;
        services.Db().WithTransaction(
            [&](Session& session) { production = FindByCodeHash(session, hash); }, TransactionKind::SingleRead);
        if (!production || production->directorEmail != caller.email)
            Refuse(Messages::kNoSuchProduction);

        // The mix slot has no role, so it is keyed by the empty string.
        if (StorePart(services, { production->id, PackageKind::Mix, "" }, caller, part)) {
            // The first text ends with "Production name: ", for the name to follow.
            const std::vector<std::string> paragraphs { MessageField(request, "Msg1") + production->currentName,
                MessageField(request, "Msg2") };
            const ProductionState state = production->State();
            std::vector<std::string> recipients;
            // Members without an address get no notice.
            for (const ProductionMember& member : state.Personnel())
                if (!member.email.empty())
                    recipients.push_back(member.email);
            QueueNotices(services, { caller.email, production->id }, recipients, "Cuemora: " + production->currentName,
                paragraphs, OverQuota::kDrop);
        }
        return ScriptReply::Ok();
    }

    // Any member with an accepted job may fetch the mix, part by part.
    ScriptReply GetMix(ScriptServices& services, const ScriptRequest& request)
    {
        const Caller caller = Authenticate(services, request, "Rg", "ID");
        const auto [production, names] = MemberProduction(services, caller, RequiredField(request, "ProductionCode"));
        std::optional<DownloadedPart> part
            = FetchAskedPart(services, request, caller, { production.id, PackageKind::Mix, "" });
        ScriptReply reply = ScriptReply::Ok();
        // No complete mix answers Filecount "0" without "MixInfo".
        if (!part) {
            // No "MixInfo": the application takes it as a mix not ready yet.
            reply.AddChild("Filecount", "0");
            return reply;
        }
        reply.AddChild("Filecount", std::to_string(part->package.totalParts));
        ReplyElement& info = reply.AddChild("MixInfo");
        info.AddChild("Filesize", std::to_string(part->data.size()));
        info.AddChild("Filename", part->package.stemName);
        info.AddChild("Data", TakeText(part->data));
        return reply;
    }

} // namespace

// Binds each package script path to its handler through RegisterServiceScript.
void RegisterPackageScripts(ScriptRouter& router, ScriptServices& services)
{
    RegisterServiceScript(router, "/php/queryrecordings.php", services, QueryRecordings);
    RegisterServiceScript(router, "/php/getrecordings.php", services, GetRecordings);
    RegisterServiceScript(router, "/php/recordings.php", services, SendRecordings);
    RegisterServiceScript(router, "/php/mixes.php", services, SendMix);
    RegisterServiceScript(router, "/php/getmix.php", services, GetMix);
}

} // namespace CuemoraServer
