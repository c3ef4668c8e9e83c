#pragma once

#include "server/db/Database.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace CuemoraServer {

enum class PackageKind { Recording, Mix };

// Whose package it is: the latest complete package is kept per production, kind and role.
struct PackageSlot {
    std::int64_t productionId = 0;
    PackageKind kind = PackageKind::Recording;
    // The character name or "Stage Manager" for a recording; empty for a mix.
    std::string role;
};

struct PackageInfo {
    std::int64_t id = 0;
    std::int64_t uploaderDeviceId = 0;
    std::string stemName;
    std::int64_t totalParts = 0;
    std::int64_t totalSize = 0;
    std::string uploadId;
    std::int64_t createdAt = 0;
    std::int64_t completedAt = 0;
    bool directorDownloaded = false;
};

// One part of an upload, as the client sent it.
struct UploadedPart {
    std::int64_t uploaderDeviceId = 0;
    std::string stemName;
    // From 1 to totalParts.
    std::int64_t partNumber = 0;
    std::int64_t totalParts = 0;
    // Borrowed from the caller until StorePart returns.
    std::span<const unsigned char> data;
    // Unix seconds.
    std::int64_t now = 0;
    // When the request that carries the part arrived, in microseconds since the Unix epoch;
    // 0 for unknown. A part that arrived before its upload's first part belongs to an
    // earlier upload, still in flight when the client began again.
    std::int64_t arrivedMicroseconds = 0;
};

struct StorePartResult {
    enum class Status {
        Stored,
        // This part was the last one missing: the package is now the latest complete one.
        Completed,
        // A part after the first with no upload of the same uploader and part count in progress.
        NoUploadInProgress,
        // A part number outside 1..totalParts, or a part count below 1.
        BadPartNumber,
        // A part without bytes: no upload sends one, and the database could not tell it from NULL.
        EmptyPart,
    };
    Status status = Status::Stored;
    std::int64_t packageId = 0;
};

// One part of a download, from the package the device's download began with.
struct DownloadedPart {
    enum class Status {
        Fetched,
        // The slot has no complete package.
        NoPackage,
        // A part number beyond the package's parts.
        NoSuchPart,
        // A later part with no download of this device begun, or of a package gone since.
        NotBegun,
    };
    Status status = Status::Fetched;
    PackageInfo package;
    Blob data;
    // This was the last part, and the device has had every part before it.
    bool fetchedWhole = false;
};

// Uploaded packages (recordings and mixes) stored part by part in the database. A package only
// becomes visible to readers once all its parts are in, so an interrupted upload never hides the
// last complete one. Stateless: every call is one transaction on the Database, which the caller
// owns; callable from any thread. Database failures throw DatabaseError; refusals the client
// caused come back in StorePartResult.
class PackageStore {
public:
    explicit PackageStore(Database& database)
        : m_database(database)
    {
    }

    // Stores one part. Part 1 starts a fresh package (dropping this uploader's unfinished ones for
    // the slot); a later part continues this uploader's newest unfinished package for the slot when
    // its part count matches and it arrived after that package's first part, so that a part of an
    // abandoned upload still in flight never joins the new one. Storing a part again is harmless:
    // the first copy stays.
    StorePartResult StorePart(const PackageSlot& slot, const UploadedPart& part);

    std::optional<PackageInfo> LatestComplete(const PackageSlot& slot);

    // The bytes of one part of a complete package; empty when there is no such part.
    std::optional<Blob> ReadPart(std::int64_t packageId, std::int64_t partNumber);

    // Part `partNumber` for `deviceId`'s download of the slot. Part 1 begins a download of
    // the slot's latest complete package; every later part comes from that same package,
    // however many newer ones complete meanwhile, and the package stays while the download
    // is recent. Parts are fetched in order; fetchedWhole tells when the last one completes
    // a download that had all the others.
    DownloadedPart FetchPart(const PackageSlot& slot, std::int64_t deviceId, std::int64_t partNumber, std::int64_t now);

    // For every role of the production that has a complete package of `kind`: whether the
    // director has fetched its latest one. One query, for the director's status page.
    std::map<std::string, bool> LatestDownloadedByRole(std::int64_t productionId, PackageKind kind);
    // Notes that the director has fetched the whole package; a newer upload is a new package
    // and starts unfetched.
    void MarkDirectorDownloaded(std::int64_t packageId);
    // Deletes the slot's complete packages older than its latest, but not one a download
    // began within `downloadGrace` seconds of `now` still fetches; returns how many went.
    std::size_t DeleteSuperseded(const PackageSlot& slot, std::int64_t now);

    // How long a begun download keeps its package from being deleted.
    static constexpr std::int64_t kDownloadGraceSeconds = 3600;

private:
    Database& m_database;
};

} // namespace CuemoraServer
