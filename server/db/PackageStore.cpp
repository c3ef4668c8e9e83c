/*
 * Stores uploaded packages part by part in the database and serves them back, all through
 * Database::WithTransaction. StorePart adds parts and marks a package complete once its counted
 * parts reach its part count. LatestComplete, ReadPart and FetchPart only ever expose complete
 * packages. FetchPart records in the downloads table which package a device's download began with
 * and which part it expects next. DeleteSuperseded removes older complete packages that no recent
 * download still points at. StorePart and DeleteSuperseded take the same per-slot lock key, so an
 * upload and a deletion for one slot run one after the other. Each body resets the values it
 * assigns, because a retried transaction runs it again.
 */
#include "server/db/PackageStore.h"

#include <Poco/UUIDGenerator.h>

namespace CuemoraServer {

namespace {

    // Any kind other than Recording maps to "mix"; these are the strings stored in the kind column
    // and matched by every query here.
    std::string_view KindText(PackageKind kind) { return kind == PackageKind::Recording ? "recording" : "mix"; }

    // The same in every server process sharing the database: FNV-1a over the slot.
    std::int64_t SlotLockKey(const PackageSlot& slot)
    {
        // Each byte is XORed in, then the hash is multiplied, starting from the constant below.
        std::uint64_t hash = 14695981039346656037ull;
        auto mix = [&hash](unsigned char byte) {
            hash ^= byte;
            hash *= 1099511628211ull;
        };
        // The production id is fed low byte first by shifting, so the key does not depend on the
        // host's byte order.
        for (int shift = 0; shift < 64; shift += 8)
            mix(static_cast<unsigned char>(static_cast<std::uint64_t>(slot.productionId) >> shift));
        // The kind adds one byte, 0 or 1, and then the role's bytes follow.
        mix(slot.kind == PackageKind::Mix ? 1 : 0);
        for (char c : slot.role)
            mix(static_cast<unsigned char>(c));
        // Shifting right by one clears the top bit, so the cast gives a non-negative 64-bit key.
        return static_cast<std::int64_t>(hash >> 1);
    }

} // namespace

StorePartResult PackageStore::StorePart(const PackageSlot& slot, const UploadedPart& part)
{
    using Status = StorePartResult::Status;
    // These checks run before any transaction. For example, partNumber 4 with totalParts 3 gives
    // BadPartNumber.
    if (part.totalParts < 1 || part.partNumber < 1 || part.partNumber > part.totalParts)
        return { Status::BadPartNumber, 0 };
    if (part.data.empty())
        return { Status::EmptyPart, 0 };

    // Only an identifier for logs and support; nothing about the package can be guessed from it.
    const std::string uploadId = Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
    const std::string_view kind = KindText(slot.kind);
    StorePartResult result;
    m_database.WithTransaction(
        [&](Session& session) {
            // Uploads of one slot run one after another; uploads of other slots never wait for
            // them or fail because of them.
            session.LockKey(SlotLockKey(slot));
            std::int64_t packageId = 0;
            // Only this uploader's unfinished packages for the slot are deleted. Complete packages
            // and other uploaders' uploads stay.
            if (part.partNumber == 1) {
                // An upload begun again from its first part abandons the unfinished one before it;
                // its parts go with it.
                session.Execute("DELETE FROM packages WHERE production_id = ? AND kind = ? AND role = ? "
                                "AND uploader_device_id = ? AND complete = 0",
                    { slot.productionId, kind, slot.role, part.uploaderDeviceId });
                // received_parts starts at 0; the count below sets its real value within the same
                // transaction.
                packageId = session.Insert(
                    "INSERT INTO packages (production_id, kind, role, uploader_device_id, stem_name, total_parts, "
                    "received_parts, complete, upload_id, created_at, started_us) "
                    "VALUES (?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?) RETURNING id",
                    { slot.productionId, kind, slot.role, part.uploaderDeviceId, part.stemName, part.totalParts,
                        uploadId, part.now, part.arrivedMicroseconds });
            } else {
                // This picks the uploader's newest package for the slot by highest id, complete or
                // not.
                auto newest = session.QueryOne<std::int64_t, std::int64_t, std::int64_t, std::int64_t>(
                    "SELECT id, total_parts, complete, started_us FROM packages WHERE production_id = ? AND kind = ? "
                    "AND role = ? AND uploader_device_id = ? ORDER BY id DESC LIMIT 1",
                    { slot.productionId, kind, slot.role, part.uploaderDeviceId });
                // A part count that differs, or an arrival earlier than the package's started_us,
                // rejects the part. For example, with started_us 5000, a part arriving at 4000
                // belongs to the abandoned upload. An arrival time of 0 skips the time check.
                if (!newest || std::get<1>(*newest) != part.totalParts
                    || (part.arrivedMicroseconds != 0 && part.arrivedMicroseconds < std::get<3>(*newest))) {
                    result = { Status::NoUploadInProgress, 0 };
                    return;
                }
                packageId = std::get<0>(*newest);
                // When the newest matching package is already complete, a part it holds answers
                // Completed with its id again.
                if (std::get<2>(*newest) != 0) {
                    // The client did not hear that its last part completed the package and sent it
                    // again; a part the finished package does not have belongs to no upload.
                    auto stored = session.QueryOne<std::int64_t>(
                        "SELECT size FROM package_parts WHERE package_id = ? AND part_number = ?",
                        { packageId, part.partNumber });
                    result = stored ? StorePartResult { Status::Completed, packageId }
                                    : StorePartResult { Status::NoUploadInProgress, 0 };
                    return;
                }
            }

            // An already stored part is left untouched, so a resent part keeps its first copy.
            auto stored = session.QueryOne<std::int64_t>(
                "SELECT size FROM package_parts WHERE package_id = ? AND part_number = ?",
                { packageId, part.partNumber });
            if (!stored) {
                session.Execute("INSERT INTO package_parts (package_id, part_number, data, size) VALUES (?, ?, ?, ?)",
                    { packageId, part.partNumber, part.data, static_cast<std::int64_t>(part.data.size()) });
            }
            // The received count comes from the stored rows, not from an incremented counter, so
            // duplicates never inflate it.
            auto counted = session.QueryOne<std::int64_t>(
                "SELECT COUNT(*) FROM package_parts WHERE package_id = ?", { packageId });
            const std::int64_t received = counted ? std::get<0>(*counted) : 0;
            // For example, with totalParts 3 and parts 1 and 3 stored, storing part 2 makes the
            // count 3 and completes the package.
            if (received == part.totalParts) {
                session.Execute("UPDATE packages SET received_parts = ?, complete = 1, completed_at = ? WHERE id = ?",
                    { received, part.now, packageId });
                result = { Status::Completed, packageId };
            } else {
                session.Execute("UPDATE packages SET received_parts = ? WHERE id = ?", { received, packageId });
                result = { Status::Stored, packageId };
            }
        },
        TransactionKind::LockedWrite);
    return result;
}

std::optional<PackageInfo> PackageStore::LatestComplete(const PackageSlot& slot)
{
    // Run as SingleRead: the one SELECT below is the whole body.
    std::optional<PackageInfo> info;
    m_database.WithTransaction(
        [&](Session& session) {
            // Completion time orders packages; the id breaks ties within one second.
            auto row = session.QueryOne<std::int64_t, std::int64_t, std::string, std::int64_t, std::string,
                std::int64_t, std::int64_t, std::int64_t, std::int64_t>(
                "SELECT p.id, p.uploader_device_id, p.stem_name, p.total_parts, p.upload_id, p.created_at, "
                "p.completed_at, p.director_downloaded, "
                "CAST((SELECT COALESCE(SUM(pp.size), 0) FROM package_parts pp WHERE pp.package_id = p.id) AS BIGINT) "
                "FROM packages p WHERE p.production_id = ? AND p.kind = ? AND p.role = ? AND p.complete = 1 "
                "ORDER BY p.completed_at DESC, p.id DESC LIMIT 1",
                { slot.productionId, KindText(slot.kind), slot.role });
            // This is reset because the body may run more than once.
            if (!row) {
                info.reset();
                return;
            }
            // size is the sum of the package's part sizes. COALESCE gives 0 when it has no rows,
            // and the CAST makes both databases return an integer.
            auto& [id, uploader, stem, total, uploadId, createdAt, completedAt, downloaded, size] = *row;
            info = PackageInfo { id, uploader, std::move(stem), total, size, std::move(uploadId), createdAt,
                completedAt, downloaded != 0 };
        },
        TransactionKind::SingleRead);
    return info;
}

void PackageStore::MarkDirectorDownloaded(std::int64_t packageId)
{
    // The complete = 1 condition means an unfinished or unknown id changes nothing.
    m_database.WithTransaction([&](Session& session) {
        session.Execute("UPDATE packages SET director_downloaded = 1 WHERE id = ? AND complete = 1", { packageId });
    });
}

std::optional<Blob> PackageStore::ReadPart(std::int64_t packageId, std::int64_t partNumber)
{
    std::optional<Blob> data;
    m_database.WithTransaction(
        [&](Session& session) {
            // The join requires a complete package, so parts of an upload still in progress are
            // never served.
            auto row
                = session.QueryOne<Blob>("SELECT pp.data FROM package_parts pp JOIN packages p ON p.id = pp.package_id "
                                         "WHERE pp.package_id = ? AND pp.part_number = ? AND p.complete = 1",
                    { packageId, partNumber });
            if (row)
                data = std::move(std::get<0>(*row));
            else
                data.reset();
        },
        TransactionKind::SingleRead);
    return data;
}

DownloadedPart PackageStore::FetchPart(
    const PackageSlot& slot, std::int64_t deviceId, std::int64_t partNumber, std::int64_t now)
{
    using Status = DownloadedPart::Status;
    DownloadedPart part;
    const std::string_view kind = KindText(slot.kind);
    std::int64_t packageId = 0;
    // Part 1 runs two transactions: it looks up the latest complete package, then upserts the
    // device's download row.
    if (partNumber == 1) {
        std::optional<PackageInfo> latest = LatestComplete(slot);
        if (!latest) {
            part.status = Status::NoPackage;
            return part;
        }
        part.package = std::move(*latest);
        packageId = part.package.id;
        // The upsert key is device, production, kind and role, so part 1 restarts any earlier
        // download of the slot. It points the row at this package, sets next_part to 2 and
        // refreshes started_at.
        m_database.WithTransaction([&](Session& session) {
            session.Execute("INSERT INTO downloads (device_id, production_id, kind, role, package_id, next_part, "
                            "started_at) VALUES (?, ?, ?, ?, ?, 2, ?) "
                            "ON CONFLICT (device_id, production_id, kind, role) "
                            "DO UPDATE SET package_id = excluded.package_id, next_part = 2, "
                            "started_at = excluded.started_at",
                { deviceId, slot.productionId, kind, slot.role, packageId, now });
        });
        // A one-part package is whole as soon as part 1 is fetched.
        part.fetchedWhole = part.package.totalParts == 1;
    } else {
        std::optional<std::int64_t> expected;
        std::optional<PackageInfo> begun;
        // This reads the download row and checks that its package still exists as complete, in one
        // transaction.
        m_database.WithTransaction([&](Session& session) {
            expected.reset();
            begun.reset();
            auto download = session.QueryOne<std::int64_t, std::int64_t>(
                "SELECT package_id, next_part FROM downloads "
                "WHERE device_id = ? AND production_id = ? AND kind = ? AND role = ?",
                { deviceId, slot.productionId, kind, slot.role });
            if (!download)
                return;
            auto package = session.QueryOne<std::string, std::int64_t>(
                "SELECT stem_name, total_parts FROM packages WHERE id = ? AND complete = 1",
                { std::get<0>(*download) });
            if (!package)
                return;
            // Only id, stemName and totalParts are filled in; the other PackageInfo fields keep
            // their defaults for later parts.
            begun = PackageInfo {};
            begun->id = std::get<0>(*download);
            begun->stemName = std::get<0>(*package);
            begun->totalParts = std::get<1>(*package);
            expected = std::get<1>(*download);
            // next_part advances only when the requested part is the expected one and within
            // range. A repeated or skipped request leaves it where it is.
            if (partNumber == *expected && partNumber <= begun->totalParts)
                session.Execute("UPDATE downloads SET next_part = next_part + 1 WHERE device_id = ? AND "
                                "production_id = ? AND kind = ? AND role = ?",
                    { deviceId, slot.productionId, kind, slot.role });
        });
        if (!begun) {
            part.status = Status::NotBegun;
            return part;
        }
        part.package = std::move(*begun);
        packageId = part.package.id;
        // For example, with totalParts 3, after parts 1 and 2 next_part is 3, so requesting part 3
        // sets fetchedWhole. If part 2 was skipped, expected is still 2 and fetchedWhole is false.
        part.fetchedWhole = partNumber == part.package.totalParts && expected == partNumber;
    }
    // This covers both branches; part 1 always passes, because a complete package has at least one
    // part.
    if (partNumber > part.package.totalParts) {
        part.status = Status::NoSuchPart;
        part.fetchedWhole = false;
        return part;
    }
    // ReadPart is its own transaction, separate from the bookkeeping above.
    std::optional<Blob> data = ReadPart(packageId, partNumber);
    if (!data) {
        // Deleted between the two steps: only a download older than the grace loses it.
        part.status = Status::NotBegun;
        part.fetchedWhole = false;
        return part;
    }
    part.data = std::move(*data);
    return part;
}

std::size_t PackageStore::DeleteSuperseded(const PackageSlot& slot, std::int64_t now)
{
    std::size_t deleted = 0;
    const std::string_view kind = KindText(slot.kind);
    m_database.WithTransaction(
        [&](Session& session) {
            // The same lock key as StorePart, so deletion never interleaves with an upload of the
            // slot.
            session.LockKey(SlotLockKey(slot));
            // This is reset because a retried body runs again.
            deleted = 0;
            auto latest = session.QueryOne<std::int64_t>(
                "SELECT id FROM packages WHERE production_id = ? AND kind = ? AND role = ? AND complete = 1 "
                "ORDER BY completed_at DESC, id DESC LIMIT 1",
                { slot.productionId, kind, slot.role });
            // A slot with no complete package has nothing to delete.
            if (!latest)
                return;
            // Unfinished packages are never touched. For example, with now 10000, downloads whose
            // started_at is 6400 or later protect their package. Execute's result is the number of
            // rows deleted.
            deleted = session.Execute(
                "DELETE FROM packages WHERE production_id = ? AND kind = ? AND role = ? AND complete = 1 AND id <> ? "
                "AND id NOT IN (SELECT package_id FROM downloads WHERE started_at >= ?)",
                { slot.productionId, kind, slot.role, std::get<0>(*latest), now - kDownloadGraceSeconds });
        },
        TransactionKind::LockedWrite);
    return deleted;
}

std::map<std::string, bool> PackageStore::LatestDownloadedByRole(std::int64_t productionId, PackageKind kind)
{
    std::map<std::string, bool> latest;
    m_database.WithTransaction(
        [&](Session& session) {
            // This is cleared because a retried body refills it. emplace keeps the first value for
            // a key and ignores later rows of the same role.
            latest.clear();
            // Newest first within each role: the first row of a role is its latest package.
            for (auto& [role, downloaded] : session.Query<std::string, std::int64_t>(
                     "SELECT role, director_downloaded FROM packages WHERE production_id = ? AND kind = ? "
                     "AND complete = 1 ORDER BY role, completed_at DESC, id DESC",
                     { productionId, KindText(kind) }))
                latest.emplace(std::move(role), downloaded != 0);
        },
        TransactionKind::SingleRead);
    return latest;
}

} // namespace CuemoraServer
