/*
 * Runs one suite of database tests against both SQLite and PostgreSQL through a parameterized
 * fixture. The suite covers schema migration, table constraints, binary round trips, the upload
 * and download rules of PackageStore, housekeeping, rate event counting and the kinds of
 * DatabaseError. The OnBackend fixture picks a fresh database URL in SetUp, and Open builds a
 * Database from that URL. Seed must run before Slot or Part are used, because the ids those
 * helpers carry stay zero until Seed fills them. PostgreSQL runs are skipped when no cluster
 * connection is configured, and fail instead when the cluster is marked as required.
 */
#include "server/db/Database.h"
#include "server/db/DatabaseError.h"
#include "server/db/DatabaseRateEventStore.h"
#include "server/db/PackageStore.h"
#include "server/db/RateEventTable.h"
#include "server/db/Schema.h"
#include "server/scripts/Housekeeping.h"
#include "server/security/RateLimiter.h"
#include "server/testing/TestCluster.h"
#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <latch>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace CuemoraServer;

// Chooses the database a parameterized test runs on. The instantiation near the end runs every
// OnBackend test once for each value.
enum class Backend { SQLite, PostgreSQL };

// 4 × 1024 × 1024 = 4,194,304 bytes. The round-trip test stores a single part one byte larger than
// this.
constexpr std::size_t kPartSize = 4 * 1024 * 1024;

// A row or value the test relies on: a missing one fails the test where it is missed instead
// of being dereferenced.
template <class T>
T Present(std::optional<T> value)
{
    // ADD_FAILURE records a failure with its message. The throw then stops the caller from going
    // on without a value, and an exception escaping a test body is also reported by gtest as a
    // failure.
    if (!value) {
        ADD_FAILURE() << "expected a value, found none";
        throw std::runtime_error("expected a value, found none");
    }
    // The optional is taken by value, so its contents can be moved out rather than copied.
    return std::move(*value);
}

// Bytes that differ from part to part and include zeros and 0xFF, which a text round trip would
// mangle.
Blob MakeBytes(std::size_t size, unsigned seed)
{
    // The generator is seeded explicitly, so the same seed always yields the same bytes. Different
    // seeds give different parts.
    Blob bytes(size);
    std::minstd_rand random(seed);
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(random());
    // Only blobs of three bytes or more get the fixed 0 and 0xFF at the front. Shorter blobs keep
    // purely generated bytes; for example, a 3-byte blob becomes 0, 0xFF, then one generated byte.
    if (size > 2) {
        bytes[0] = 0;
        bytes[1] = 0xFF;
    }
    return bytes;
}

// One database per test: a file in a fresh folder, or a fresh schema in the PostgreSQL cluster that
// CUEMORA_TEST_POSTGRESQL names, so runs never see each other's rows.
class OnBackend : public ::testing::TestWithParam<Backend> {
protected:
    // For SQLite the database is a file named server.db in this test's own folder, so no migration
    // step is shared between tests. For PostgreSQL the admin connection creates a TestSchema, and
    // its URL becomes m_url.
    void SetUp() override
    {
        if (GetParam() == Backend::SQLite) {
            m_url = "sqlite:" + m_folder.Native("server.db");
            return;
        }
        const std::string adminConnection = CuemoraServer::Testing::TestClusterConnection();
        // An empty connection string means no cluster is configured. FAIL returns from SetUp, so
        // the skip below it is reached only when the cluster is not required.
        if (adminConnection.empty()) {
            if (CuemoraServer::Testing::TestClusterRequired())
                FAIL() << "CUEMORA_TEST_POSTGRESQL is not set on CI";
            GTEST_SKIP() << "CUEMORA_TEST_POSTGRESQL is not set";
        }
        // The schema object is kept in an optional member so it stays alive for the whole fixture.
        m_schema.emplace(adminConnection, "test");
        m_url = m_schema->DatabaseUrl();
    }

    // Each call opens a new Database on the same URL. Tests use this to reopen a database, as a
    // restarted server would. The migration test expects the first Open on an empty database to
    // bring it to the latest schema.
    std::unique_ptr<Database> Open() { return Database::Open(m_url); }

    // A director's device and a production for packages to belong to.
    void Seed(Database& database)
    {
        // Inserts a verified director device with device code hash "device-hash" and an unverified
        // member device with no code. It then inserts a production directed by the first device
        // with code hash "production-hash". The constraint test reuses both hashes to provoke
        // uniqueness refusals.
        database.WithTransaction([&](Session& session) {
            m_deviceId = session.Insert("INSERT INTO devices (email, verified, device_code_hash, created_at, "
                                        "updated_at) VALUES (?, 1, ?, ?, ?) RETURNING id",
                { "director@example.org", "device-hash", 1000, 1000 });
            m_otherDeviceId
                = session.Insert("INSERT INTO devices (email, created_at, updated_at) VALUES (?, ?, ?) RETURNING id",
                    { "member@example.org", 1000, 1000 });
            m_productionId = session.Insert("INSERT INTO productions (director_device_id, original_name, "
                                            "current_name, code_hash, created_at) VALUES (?, ?, ?, ?, ?) RETURNING id",
                { m_deviceId, "Hamlet", "Hamlet", "production-hash", 1000 });
        });
    }

    // A recording slot in the seeded production. Roles other than the default form separate slots,
    // which the tests using "Laertes" rely on.
    PackageSlot Slot(std::string role = "Ophelia") const
    {
        return { m_productionId, PackageKind::Recording, std::move(role) };
    }

    // The part is uploaded by the director device with stem name "take". The now value is the time
    // the store is given; the three-part test expects the last part's now (2500) to become
    // completedAt.
    UploadedPart Part(const Blob& data, std::int64_t number, std::int64_t total, std::int64_t now = 2000) const
    {
        return { m_deviceId, "take", number, total, data, now };
    }

    // Runs a single-value query in a read transaction and returns its first column. A query that
    // yields no row fails the test through Present.
    static std::int64_t CountRows(Database& database, Sql sql)
    {
        std::int64_t count = 0;
        database.WithTransaction(
            [&](Session& session) { count = std::get<0>(Present(session.QueryOne<std::int64_t>(sql))); },
            TransactionKind::Read);
        return count;
    }

    // Created for every test, including PostgreSQL runs, where it goes unused.
    Orvex::Testing::TestFolder m_folder;
    std::string m_url;
    // Empty on SQLite. On PostgreSQL it holds the per-test schema for the fixture's lifetime.
    std::optional<CuemoraServer::Testing::TestSchema> m_schema;
    // Zero until Seed runs; the Slot and Part helpers copy these ids.
    std::int64_t m_deviceId = 0;
    std::int64_t m_otherDeviceId = 0;
    std::int64_t m_productionId = 0;
};

using Status = StorePartResult::Status;

// Expects the schema version to equal the number of schema steps after the first Open. After a
// reopen, schema_version still holds one row per step, so no step ran twice, and the seeded
// production survives.
TEST_P(OnBackend, MigratesAnEmptyDatabaseAndReopensWithoutChanges)
{
    const auto latest = static_cast<std::int64_t>(SchemaSteps().size());
    {
        auto database = Open();
        EXPECT_EQ(database->SchemaVersion(), latest);
        Seed(*database);
    }
    auto database = Open();
    EXPECT_EQ(database->SchemaVersion(), latest);
    EXPECT_EQ(CountRows(*database, "SELECT COUNT(*) FROM schema_version"), latest);
    EXPECT_EQ(CountRows(*database, "SELECT COUNT(*) FROM productions"), 1);
}

// The latch releases both threads together so their Opens overlap. Errors are collected as strings
// and checked on the main thread after the joins.
TEST_P(OnBackend, TwoServersOpeningAtOnceMigrateOnce)
{
    constexpr int kServers = 2;
    std::latch start(kServers);
    std::vector<std::unique_ptr<Database>> databases(kServers);
    std::vector<std::string> errors(kServers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kServers; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            try {
                databases[i] = Open();
            } catch (const DatabaseError& error) {
                errors[i] = error.what();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int i = 0; i < kServers; ++i) {
        // ASSERT stops the test before a null Database is dereferenced when that thread's Open
        // threw.
        ASSERT_EQ(errors[i], "");
        EXPECT_EQ(databases[i]->SchemaVersion(), static_cast<int>(SchemaSteps().size()));
    }
    // One schema_version row per step shows each migration step was recorded once, even though two
    // servers opened at the same time.
    EXPECT_EQ(CountRows(*databases[0], "SELECT COUNT(*) FROM schema_version"),
        static_cast<std::int64_t>(SchemaSteps().size()));
}

// The first Database is a temporary that is destroyed when its statement ends. The second Open
// then meets a recorded version 999, higher than any known step. It must throw a Failure whose
// message names that version.
TEST_P(OnBackend, RefusesADatabaseNewerThanTheServer)
{
    Open()->WithTransaction(
        [](Session& session) { session.Execute("INSERT INTO schema_version (version, applied_at) VALUES (999, 0)"); });
    try {
        Open();
        FAIL() << "a newer schema was accepted";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.GetKind(), DatabaseError::Kind::Failure);
        EXPECT_NE(std::string(error.what()).find("999"), std::string::npos) << error.what();
    }
}

// A statement paired with whether it must be refused with a Constraint error.
struct ConstraintCase {
    const char* name;
    Sql statement;
    bool refused;
};

// Each statement runs against a seeded database (one device with id 1 as director, production 1 with
// code "production-hash") after the rows of the previous cases.
TEST_P(OnBackend, EveryTableExistsWithItsConstraints)
{
    auto database = Open();
    Seed(*database);
    // The cases run in order, each in its own transaction, so a refused statement leaves nothing
    // behind. For example, the refused packages u1 to u3 leave u4 as MIN(id) of packages, and the
    // part rows attach to u4. The final DELETE checks the cascade from the production.
    const ConstraintCase cases[] = {
        { "a device", "INSERT INTO devices (email, created_at, updated_at) VALUES ('a@example.org', 1, 1)", false },
        { "a verified device without a code",
            "INSERT INTO devices (email, verified, created_at, updated_at) VALUES ('b@example.org', 1, 1, 1)", true },
        { "a second device with the same code",
            "INSERT INTO devices (email, verified, device_code_hash, created_at, updated_at) "
            "VALUES ('c@example.org', 1, 'device-hash', 1, 1)",
            true },
        { "a production code used twice",
            "INSERT INTO productions (director_device_id, original_name, current_name, code_hash, created_at) "
            "VALUES ((SELECT MIN(id) FROM devices), 'Lear', 'Lear', 'production-hash', 1)",
            true },
        { "a production of an unknown director",
            "INSERT INTO productions (director_device_id, original_name, current_name, code_hash, created_at) "
            "VALUES (999999, 'Lear', 'Lear', 'other-hash', 1)",
            true },
        { "a member",
            "INSERT INTO members (production_id, name, crew_code_hash, created_at, updated_at) "
            "VALUES ((SELECT MIN(id) FROM productions), 'Ann', 'crew-hash', 1, 1)",
            false },
        { "a crew code used twice in a production",
            "INSERT INTO members (production_id, name, crew_code_hash, created_at, updated_at) "
            "VALUES ((SELECT MIN(id) FROM productions), 'Bob', 'crew-hash', 1, 1)",
            true },
        { "a change list entry",
            "INSERT INTO commit_changes (production_id, commit_number, change_index, field, "
            "value) VALUES ((SELECT MIN(id) FROM productions), 1, 0, 'Name', 'Hamlet')",
            false },
        { "the same change list entry again",
            "INSERT INTO commit_changes (production_id, commit_number, change_index, field, value) "
            "VALUES ((SELECT MIN(id) FROM productions), 1, 0, 'Name', 'Lear')",
            true },
        { "a package of an unknown kind",
            "INSERT INTO packages (production_id, kind, role, uploader_device_id, stem_name, total_parts, upload_id, "
            "created_at) VALUES ((SELECT MIN(id) FROM productions), 'video', '', (SELECT MIN(id) FROM devices), 's', "
            "1, 'u1', 1)",
            true },
        { "a mix with a role",
            "INSERT INTO packages (production_id, kind, role, uploader_device_id, stem_name, total_parts, upload_id, "
            "created_at) VALUES ((SELECT MIN(id) FROM productions), 'mix', 'Ophelia', (SELECT MIN(id) FROM devices), "
            "'s', 1, 'u2', 1)",
            true },
        { "a complete package missing parts",
            "INSERT INTO packages (production_id, kind, role, uploader_device_id, stem_name, total_parts, complete, "
            "completed_at, upload_id, created_at) VALUES ((SELECT MIN(id) FROM productions), 'mix', '', "
            "(SELECT MIN(id) FROM devices), 's', 2, 1, 1, 'u3', 1)",
            true },
        { "a package",
            "INSERT INTO packages (production_id, kind, role, uploader_device_id, stem_name, total_parts, "
            "upload_id, created_at) VALUES ((SELECT MIN(id) FROM productions), 'mix', '', "
            "(SELECT MIN(id) FROM devices), 's', 2, 'u4', 1)",
            false },
        { "a part",
            "INSERT INTO package_parts (package_id, part_number, data, size) "
            "VALUES ((SELECT MIN(id) FROM packages), 1, ?, 1)",
            false },
        { "the same part twice",
            "INSERT INTO package_parts (package_id, part_number, data, size) "
            "VALUES ((SELECT MIN(id) FROM packages), 1, ?, 1)",
            true },
        { "a part of no package",
            "INSERT INTO package_parts (package_id, part_number, data, size) VALUES (999999, 1, ?, 1)", true },
        { "a problem report",
            "INSERT INTO problem_reports (device_id, comments, created_at) "
            "VALUES ((SELECT MIN(id) FROM devices), 'It hums', 1)",
            false },
        { "a rate event", "INSERT INTO rate_events (event_key, occurred_at) VALUES ('check:a', 1)", false },
        { "a rate event without a time", "INSERT INTO rate_events (event_key) VALUES ('check:a')", true },
        { "deleting a production with its members, changes and packages",
            "DELETE FROM productions WHERE code_hash = 'production-hash'", false },
    };
    // A one-byte blob bound to the single placeholder of the package_parts statements.
    const Blob oneByte { 0 };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        bool refused = false;
        try {
            database->WithTransaction([&](Session& session) {
                // Whether to bind the blob is decided from the statement text. Only statements
                // containing a '?' get it, and among these cases only the part inserts contain
                // one.
                if (std::string_view(entry.statement.Text()).find('?') != std::string_view::npos)
                    session.Execute(entry.statement, { oneByte });
                else
                    session.Execute(entry.statement);
            });
        } catch (const DatabaseError& error) {
            // A refusal of any other kind still counts as refused, but also records a failure.
            // Exceptions that are not DatabaseError escape the loop.
            EXPECT_EQ(error.GetKind(), DatabaseError::Kind::Constraint) << error.what();
            refused = true;
        }
        // Checked in both directions: a statement meant to be accepted fails the case if it
        // throws.
        EXPECT_EQ(refused, entry.refused);
    }
    // The cascade took the production's rows in every table below it.
    EXPECT_EQ(CountRows(*database, "SELECT COUNT(*) FROM members"), 0);
    EXPECT_EQ(CountRows(*database, "SELECT COUNT(*) FROM commit_changes"), 0);
    EXPECT_EQ(CountRows(*database, "SELECT COUNT(*) FROM packages"), 0);
    EXPECT_EQ(CountRows(*database, "SELECT COUNT(*) FROM package_parts"), 0);
    // The problem report and the rate event do not belong to the production, so the cascade leaves
    // one of each.
    EXPECT_EQ(CountRows(*database, "SELECT COUNT(*) FROM problem_reports"), 1);
    EXPECT_EQ(CountRows(*database, "SELECT COUNT(*) FROM rate_events"), 1);
}

// A single part of 4,194,305 bytes is a one-part package, so storing it completes the package at
// once. The read must match every byte, and LatestComplete's totalSize must equal the blob size.
TEST_P(OnBackend, BinaryDataOfFourMebibytesAndOneByteRoundTrips)
{
    auto database = Open();
    Seed(*database);
    PackageStore store(*database);
    const Blob bytes = MakeBytes(kPartSize + 1, 7);
    auto stored = store.StorePart(Slot(), Part(bytes, 1, 1));
    ASSERT_EQ(stored.status, Status::Completed);
    auto read = store.ReadPart(stored.packageId, 1);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(*read == bytes) << "read " << read->size() << " bytes";
    EXPECT_EQ(Present(store.LatestComplete(Slot())).totalSize, static_cast<std::int64_t>(bytes.size()));
}

// Parts of 1000, 2000 and 3 bytes make a totalSize of 3003. The package completes only with the
// third part, so LatestComplete stays empty until then.
TEST_P(OnBackend, ThreePartsCompleteAPackage)
{
    auto database = Open();
    Seed(*database);
    PackageStore store(*database);
    const Blob parts[] = { MakeBytes(1000, 1), MakeBytes(2000, 2), MakeBytes(3, 3) };
    EXPECT_EQ(store.StorePart(Slot(), Part(parts[0], 1, 3)).status, Status::Stored);
    EXPECT_EQ(store.StorePart(Slot(), Part(parts[1], 2, 3)).status, Status::Stored);
    EXPECT_FALSE(store.LatestComplete(Slot()).has_value());
    auto last = store.StorePart(Slot(), Part(parts[2], 3, 3, 2500));
    ASSERT_EQ(last.status, Status::Completed);

    auto latest = store.LatestComplete(Slot());
    ASSERT_TRUE(latest.has_value());
    EXPECT_EQ(latest->id, last.packageId);
    EXPECT_EQ(latest->totalParts, 3);
    EXPECT_EQ(latest->totalSize, 3003);
    EXPECT_EQ(latest->stemName, "take");
    EXPECT_EQ(latest->uploaderDeviceId, m_deviceId);
    EXPECT_EQ(latest->completedAt, 2500);
    EXPECT_FALSE(latest->directorDownloaded);
    EXPECT_FALSE(latest->uploadId.empty());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(store.ReadPart(last.packageId, i + 1), parts[i]) << "part " << i + 1;
    // A three-part package has no part 4, so the read yields no value.
    EXPECT_FALSE(store.ReadPart(last.packageId, 4).has_value());
    // Another role of the same production has nothing yet.
    EXPECT_FALSE(store.LatestComplete(Slot("Laertes")).has_value());
}

// The first upload completes at 2000. A second upload that stops after two of three parts must not
// change which package is latest.
TEST_P(OnBackend, AnInterruptedUploadNeverReplacesTheLastCompletePackage)
{
    auto database = Open();
    Seed(*database);
    PackageStore store(*database);
    const Blob first = MakeBytes(500, 10);
    std::int64_t firstId = 0;
    for (int part = 1; part <= 3; ++part)
        firstId = store.StorePart(Slot(), Part(first, part, 3, 2000)).packageId;

    const Blob second = MakeBytes(600, 20);
    ASSERT_EQ(store.StorePart(Slot(), Part(second, 1, 3, 3000)).status, Status::Stored);
    ASSERT_EQ(store.StorePart(Slot(), Part(second, 2, 3, 3000)).status, Status::Stored);
    ASSERT_EQ(Present(store.LatestComplete(Slot())).id, firstId);
    EXPECT_EQ(store.ReadPart(firstId, 3), first);

    // The client gives up and starts again from the first part; the abandoned upload goes.
    const Blob third = MakeBytes(700, 30);
    // Starting again at part 1 replaces the unfinished upload, as the count of incomplete packages
    // below confirms.
    StorePartResult result;
    for (int part = 1; part <= 3; ++part)
        result = store.StorePart(Slot(), Part(third, part, 3, 4000));
    ASSERT_EQ(result.status, Status::Completed);
    EXPECT_EQ(Present(store.LatestComplete(Slot())).id, result.packageId);
    EXPECT_EQ(store.ReadPart(result.packageId, 2), third);
    EXPECT_EQ(CountRows(*database, "SELECT COUNT(*) FROM packages WHERE complete = 0"), 0);

    // Called with time 3000, DeleteSuperseded removes exactly one package: the first complete one.
    // Only the latest package's three parts then remain.
    EXPECT_EQ(store.DeleteSuperseded(Slot(), 3000), 1u);
    EXPECT_FALSE(store.ReadPart(firstId, 1).has_value());
    EXPECT_EQ(Present(store.LatestComplete(Slot())).id, result.packageId);
    EXPECT_EQ(CountRows(*database, "SELECT COUNT(*) FROM package_parts"), 3);
}

// A download fetches one package from its first part to its last, whatever completes
// meanwhile, and the package it began stays until the download is old.
TEST_P(OnBackend, ADownloadKeepsToThePackageItBegan)
{
    auto database = Open();
    Seed(*database);
    PackageStore store(*database);
    using Fetch = DownloadedPart::Status;
    const std::int64_t director = m_deviceId;
    // Nothing has been stored yet for the slot, so there is no package to fetch.
    EXPECT_EQ(store.FetchPart(Slot(), director, 1, 1000).status, Fetch::NoPackage);

    const Blob older[] = { MakeBytes(100, 1), MakeBytes(100, 2), MakeBytes(50, 3) };
    std::int64_t olderId = 0;
    for (int part = 1; part <= 3; ++part)
        olderId = store.StorePart(Slot(), Part(older[part - 1], part, 3, 2000)).packageId;
    // Fetching part 1 at 2100 begins the director's download of the older package. fetchedWhole
    // stays false because parts 2 and 3 remain.
    const DownloadedPart first = store.FetchPart(Slot(), director, 1, 2100);
    ASSERT_EQ(first.status, Fetch::Fetched);
    EXPECT_EQ(first.package.id, olderId);
    EXPECT_EQ(first.data, older[0]);
    EXPECT_FALSE(first.fetchedWhole);

    // A newer package of two parts completes, and superseded packages are cleared.
    const Blob newer[] = { MakeBytes(100, 4), MakeBytes(70, 5) };
    std::int64_t newerId = 0;
    for (int part = 1; part <= 2; ++part)
        newerId = store.StorePart(Slot(), Part(newer[part - 1], part, 2, 2200)).packageId;
    // Called at 2200, DeleteSuperseded removes nothing, because the director's download still
    // holds the older package.
    EXPECT_EQ(store.DeleteSuperseded(Slot(), 2200), 0u) << "the older one is being fetched";

    // The download goes on with the older package, and only its last part completes it.
    const struct {
        std::int64_t part;
        Fetch status;
        const Blob* data;
        bool whole;
    } steps[] = {
        { 3, Fetch::Fetched, &older[2], false }, // out of order: served, but not a whole fetch
        { 2, Fetch::Fetched, &older[1], false },
        { 3, Fetch::Fetched, &older[2], true },
        { 4, Fetch::NoSuchPart, nullptr, false },
    };
    for (const auto& step : steps) {
        const DownloadedPart got = store.FetchPart(Slot(), director, step.part, 2300);
        EXPECT_EQ(got.status, step.status) << "part " << step.part;
        if (step.data) {
            EXPECT_EQ(got.package.id, olderId);
            EXPECT_EQ(got.data, *step.data) << "part " << step.part;
        }
        EXPECT_EQ(got.fetchedWhole, step.whole) << "part " << step.part;
    }

    // Another device, or a new download, begins with the newer package.
    EXPECT_EQ(store.FetchPart(Slot(), m_otherDeviceId, 2, 2300).status, Fetch::NotBegun);
    const DownloadedPart other = store.FetchPart(Slot(), m_otherDeviceId, 1, 2300);
    EXPECT_EQ(other.package.id, newerId);
    EXPECT_EQ(other.data, newer[0]);

    // A download older than its grace no longer keeps its package.
    const std::int64_t late = 2100 + PackageStore::kDownloadGraceSeconds + 1;
    EXPECT_EQ(store.DeleteSuperseded(Slot(), late), 1u);
    // The director's download has lapsed. Part 2 is refused as not begun, and asking for part 1
    // begins a fresh download of the newer package.
    EXPECT_EQ(store.FetchPart(Slot(), director, 2, late).status, Fetch::NotBegun);
    EXPECT_EQ(store.FetchPart(Slot(), director, 1, late).package.id, newerId);
}

// What is kept only for a while goes in a housekeeping pass, and what is still in use stays.
TEST_P(OnBackend, HousekeepingClearsWhatIsKeptOnlyForAWhile)
{
    auto database = Open();
    Seed(*database);
    PackageStore store(*database);
    // 10,000,000 is large enough that every kNow minus a keep period stays positive.
    constexpr std::int64_t kNow = 10'000'000;
    const Housekeeping::Keep keep;
    // Three complete packages of one slot, the oldest fetched by a recent download, and an
    // upload of another slot abandoned part-way long ago.
    std::int64_t packages[3] = {};
    for (int i = 0; i < 3; ++i)
        packages[i] = store.StorePart(Slot(), Part(MakeBytes(10, i + 1), 1, 1, kNow - 300 + i)).packageId;
    // Fetching part 1 begins a download of the latest package. The UPDATE that follows, with no
    // WHERE, points that one download at the oldest package instead.
    ASSERT_EQ(store.FetchPart(Slot(), m_deviceId, 1, kNow - 290).status, DownloadedPart::Status::Fetched);
    database->WithTransaction(
        [&](Session& session) { session.Execute("UPDATE downloads SET package_id = ?", { packages[0] }); });
    // A one-of-two-part upload to another slot, stored one second before the unfinished-upload
    // limit.
    store.StorePart(Slot("Laertes"), Part(MakeBytes(10, 9), 1, 2, kNow - keep.unfinishedUploadSeconds - 1));
    database->WithTransaction([&](Session& session) {
        // Each timed kind gets one row one second past its keep period and one row 10 seconds old,
        // so exactly one row of each should go.
        session.Execute("INSERT INTO pending_codes (email, code_hash, created_at) VALUES ('a@x', 'old', ?)",
            { kNow - keep.codeSeconds - 1 });
        session.Execute(
            "INSERT INTO pending_codes (email, code_hash, created_at) VALUES ('a@x', 'new', ?)", { kNow - 10 });
        session.Execute("INSERT INTO problem_reports (device_id, comments, created_at) VALUES (?, 'old', ?)",
            { m_deviceId, kNow - keep.reportSeconds - 1 });
        session.Execute("INSERT INTO problem_reports (device_id, comments, created_at) VALUES (?, 'new', ?)",
            { m_deviceId, kNow - 10 });
        // keep.commits + 2 commits with one change each, so the two oldest commits' changes should
        // go. That leaves 102 - 2 = 100 rows.
        session.Execute("UPDATE productions SET commit_count = ?", { keep.commits + 2 });
        for (std::int64_t commit = 1; commit <= keep.commits + 2; ++commit)
            session.Execute("INSERT INTO commit_changes (production_id, commit_number, change_index, field, value) "
                            "VALUES (?, ?, 0, 'Writer', 'W')",
                { m_productionId, commit });
    });

    // Pass returns how many rows it removed; with this much to clear it must be more than zero.
    EXPECT_GT(Housekeeping::Pass(*database, keep, kNow), 0u);
    const struct {
        const char* what;
        Sql count;
        std::int64_t left;
    } expected[] = {
        { "codes not yet expired", "SELECT COUNT(*) FROM pending_codes", 1 },
        { "the latest package and the one being fetched", "SELECT COUNT(*) FROM packages", 2 },
        { "no unfinished upload", "SELECT COUNT(*) FROM packages WHERE complete = 0", 0 },
        { "reports younger than a year", "SELECT COUNT(*) FROM problem_reports", 1 },
        { "the latest commits' changes", "SELECT COUNT(*) FROM commit_changes", 100 },
    };
    // Pins the default commit count to 100, so the expected 100 remaining changes matches Keep.
    static_assert(Housekeeping::Keep {}.commits == 100);
    for (const auto& c : expected)
        EXPECT_EQ(CountRows(*database, c.count), c.left) << c.what;
    // packages[0] is kept by the download and packages[2] is the latest. packages[1] and the
    // unfinished upload are gone, which gives the count of 2.
    EXPECT_TRUE(store.ReadPart(packages[0], 1).has_value());
    EXPECT_TRUE(store.ReadPart(packages[2], 1).has_value());

    // Once the download is old, the package it held goes too.
    Housekeeping::Pass(*database, keep, kNow + PackageStore::kDownloadGraceSeconds);
    EXPECT_EQ(CountRows(*database, "SELECT COUNT(*) FROM packages"), 1);
    EXPECT_EQ(CountRows(*database, "SELECT COUNT(*) FROM downloads"), 0);
}

// A client gives up an upload while one of its parts is still on its way, and begins again:
// the late part arrived before the new upload's first and never joins it.
TEST_P(OnBackend, APartOfAnAbandonedUploadNeverJoinsTheNextOne)
{
    auto database = Open();
    Seed(*database);
    PackageStore store(*database);
    // Every part claims a total of 2 and the same store time. Only the arrival time, in
    // microseconds, differs between calls.
    const auto part = [&](const Blob& data, std::int64_t number, std::int64_t arrived) {
        UploadedPart uploaded = Part(data, number, 2);
        uploaded.arrivedMicroseconds = arrived;
        return store.StorePart(Slot(), uploaded).status;
    };
    const Blob abandoned = MakeBytes(300, 61);
    const Blob fresh = MakeBytes(300, 62);
    // The abandoned upload's first part arrives at 1 s and begins an upload.
    EXPECT_EQ(part(abandoned, 1, 1'000'000), Status::Stored);
    // Its second part arrives at 1.5 s but is stored only after the new first part (2 s).
    EXPECT_EQ(part(fresh, 1, 2'000'000), Status::Stored);
    // This part arrived at 1.5 s, before the new upload's first part at 2 s. It is refused rather
    // than added to the new upload.
    EXPECT_EQ(part(abandoned, 2, 1'500'000), Status::NoUploadInProgress);
    EXPECT_EQ(part(fresh, 2, 2'500'000), Status::Completed);
    const PackageInfo latest = Present(store.LatestComplete(Slot()));
    // Both parts of the fresh upload used the same blob, so each read must equal it.
    EXPECT_EQ(store.ReadPart(latest.id, 1), fresh);
    EXPECT_EQ(store.ReadPart(latest.id, 2), fresh);
}

// A statement that fails, and one that cannot even be prepared after it (on PostgreSQL a
// failed transaction runs nothing more), leave the connection usable: statements new to it
// and statements it had prepared before both run in the next transaction.
TEST_P(OnBackend, FailedStatementsLeaveTheConnectionUsable)
{
    // One connection, so that every transaction meets what the earlier ones left on it.
    auto database = Database::Open(m_url, 1);
    // The first part of the transaction provokes a uniqueness refusal by reusing the seeded
    // "device-hash", and catches it so the transaction goes on.
    Seed(*database);
    try {
        database->WithTransaction([&](Session& session) {
            try {
                session.Execute("INSERT INTO devices (email, verified, device_code_hash, created_at, updated_at) "
                                "VALUES ('x@example.org', 1, 'device-hash', 1, 1)");
            } catch (const DatabaseError&) {
                // The same code twice: refused.
            }
            // On SQLite this update matches no row and the transaction commits. On PostgreSQL,
            // WithTransaction throws, and the outer catch absorbs it.
            session.Execute("UPDATE devices SET user_name = 'first' WHERE email = 'nobody@example.org'");
        });
    } catch (const DatabaseError&) {
        // PostgreSQL: the transaction had failed.
    }
    // The same single connection now runs a parameterized statement it has not run before. It also
    // runs the exact update text it ran in the failed transaction.
    database->WithTransaction([&](Session& session) {
        session.Execute("UPDATE devices SET user_name = ? WHERE email = ?", { "later", "member@example.org" });
        session.Execute("UPDATE devices SET user_name = 'first' WHERE email = 'nobody@example.org'");
    });
    // One renamed row proves the later transaction ran and committed.
    EXPECT_EQ(CountRows(*database, "SELECT COUNT(*) FROM devices WHERE user_name = 'later'"), 1);
}

TEST_P(OnBackend, ARetriedPartIsStoredOnce)
{
    auto database = Open();
    Seed(*database);
    PackageStore store(*database);
    const Blob bytes = MakeBytes(100, 5);
    // The first part begins a three-part upload. Every later result is compared against its
    // package id.
    auto first = store.StorePart(Slot(), Part(bytes, 1, 3));
    EXPECT_EQ(store.StorePart(Slot(), Part(bytes, 2, 3)).status, Status::Stored);
    // Resending part 2 returns the same package rather than starting another.
    EXPECT_EQ(store.StorePart(Slot(), Part(bytes, 2, 3)).packageId, first.packageId);
    auto last = store.StorePart(Slot(), Part(bytes, 3, 3));
    EXPECT_EQ(last.status, Status::Completed);
    EXPECT_EQ(last.packageId, first.packageId);
    // The reply to the last part was lost and the client sends it again.
    auto again = store.StorePart(Slot(), Part(bytes, 3, 3));
    EXPECT_EQ(again.status, Status::Completed);
    EXPECT_EQ(again.packageId, first.packageId);
    EXPECT_EQ(CountRows(*database, "SELECT COUNT(*) FROM package_parts"), 3);
    EXPECT_EQ(CountRows(*database, "SELECT COUNT(*) FROM packages"), 1);

    // Part numbers must lie in 1..total, so 4 and 0 are refused when the total is 3. An empty part
    // is refused as well.
    EXPECT_EQ(store.StorePart(Slot(), Part(bytes, 4, 3)).status, Status::BadPartNumber);
    EXPECT_EQ(store.StorePart(Slot(), Part(bytes, 0, 3)).status, Status::BadPartNumber);
    EXPECT_EQ(store.StorePart(Slot(), Part({}, 1, 3)).status, Status::EmptyPart);
    // Parts of an upload nobody began, or with another part count, belong to no upload.
    EXPECT_EQ(store.StorePart(Slot("Laertes"), Part(bytes, 2, 3)).status, Status::NoUploadInProgress);
    // Begins a three-part upload for Laertes. A part claiming a total of five then matches no
    // upload.
    store.StorePart(Slot("Laertes"), Part(bytes, 1, 3));
    EXPECT_EQ(store.StorePart(Slot("Laertes"), Part(bytes, 2, 5)).status, Status::NoUploadInProgress);
    // Nor does another device continue someone else's upload.
    UploadedPart stranger = Part(bytes, 2, 3);
    stranger.uploaderDeviceId = m_otherDeviceId;
    EXPECT_EQ(store.StorePart(Slot("Laertes"), stranger).status, Status::NoUploadInProgress);
}

TEST_P(OnBackend, AnUploadContinuesAfterTheServerRestarts)
{
    // Parts are stored through one Database, which is destroyed at the end of the block. A new
    // Database and store must then finish the same upload.
    const Blob parts[] = { MakeBytes(300, 1), MakeBytes(300, 2), MakeBytes(300, 3) };
    {
        auto database = Open();
        Seed(*database);
        PackageStore store(*database);
        ASSERT_EQ(store.StorePart(Slot(), Part(parts[0], 1, 3)).status, Status::Stored);
        ASSERT_EQ(store.StorePart(Slot(), Part(parts[1], 2, 3)).status, Status::Stored);
    }
    // Not seeded again: the rows persist in the database, and the fixture still holds their ids.
    auto database = Open();
    PackageStore store(*database);
    auto last = store.StorePart(Slot(), Part(parts[2], 3, 3));
    ASSERT_EQ(last.status, Status::Completed);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(store.ReadPart(last.packageId, i + 1), parts[i]);
}

TEST_P(OnBackend, HostileTextIsStoredVerbatim)
{
    // Contains a quote, a semicolon and a comment marker. Bound as a parameter, it must come back
    // unchanged and run nothing.
    const std::string hostile = "x'); DROP TABLE devices; --";
    // Placeholder-like text of both styles, bare and quoted. It is stored as data, not read as
    // parameters.
    const std::string placeholders = "? $1 '?' \"?\"";
    auto database = Open();
    Seed(*database);
    std::string email;
    std::string name;
    database->WithTransaction([&](Session& session) {
        auto id = session.Insert("INSERT INTO devices (email, user_name, created_at, updated_at) VALUES (?, ?, ?, ?) "
                                 "RETURNING id",
            { hostile, placeholders, 1, 1 });
        auto row
            = session.QueryOne<std::string, std::string>("SELECT email, user_name FROM devices WHERE id = ?", { id });
        std::tie(email, name) = Present(std::move(row));
    });
    EXPECT_EQ(email, hostile);
    EXPECT_EQ(name, placeholders);

    // A question mark inside a literal is text, not a parameter.
    std::string joined;
    database->WithTransaction(
        [&](Session& session) {
            // Only the second '?' is a parameter, so the result is a literal '?' followed by the
            // hostile text.
            joined = std::get<0>(Present(session.QueryOne<std::string>("SELECT '?' || CAST(? AS TEXT)", { hostile })));
        },
        TransactionKind::Read);
    EXPECT_EQ(joined, "?" + hostile);

    PackageStore store(*database);
    const Blob bytes = MakeBytes(10, 1);
    UploadedPart part = Part(bytes, 1, 1);
    part.stemName = hostile;
    // Uses the hostile text as both the role and the stem name, so it also passes through
    // PackageStore's statements.
    ASSERT_EQ(store.StorePart(Slot(hostile), part).status, Status::Completed);
    EXPECT_EQ(Present(store.LatestComplete(Slot(hostile))).stemName, hostile);
    // The two seeded devices plus the one with the hostile email. The devices table still exists
    // and holds every row.
    EXPECT_EQ(CountRows(*database, "SELECT COUNT(*) FROM devices"), 3);
}

TEST_P(OnBackend, NullsComeBackAsEmptyOptionals)
{
    auto database = Open();
    Seed(*database);
    // Both start with values, so an empty result proves the read reset them rather than leaving
    // them alone.
    std::optional<std::int64_t> accepted = 42;
    std::optional<std::string> pending = "x";
    database->WithTransaction([&](Session& session) {
        // nullptr binds SQL NULL for accepted_device_id.
        session.Execute("INSERT INTO members (production_id, name, crew_code_hash, accepted_device_id, created_at, "
                        "updated_at) VALUES (?, ?, ?, ?, ?, ?)",
            { m_productionId, "Ann", "crew", nullptr, 1, 1 });
        std::tie(accepted) = Present(session.QueryOne<std::optional<std::int64_t>>(
            "SELECT accepted_device_id FROM members WHERE name = ?", { "Ann" }));
        // Seed never sets the director's pending_code_hash, so the column reads back as NULL.
        std::tie(pending) = Present(session.QueryOne<std::optional<std::string>>(
            "SELECT pending_code_hash FROM devices WHERE id = ?", { m_deviceId }));
    });
    EXPECT_FALSE(accepted.has_value());
    EXPECT_FALSE(pending.has_value());
}

TEST_P(OnBackend, AFailingTransactionLeavesNoTrace)
{
    // The insert comes before the handler throws. The exception must reach the caller unchanged,
    // and the insert must be rolled back, leaving no rows.
    auto database = Open();
    EXPECT_THROW(database->WithTransaction([](Session& session) {
        session.Execute("INSERT INTO rate_events (event_key, occurred_at) VALUES (?, ?)", { "k", 1 });
        throw std::runtime_error("the handler gave up");
    }),
        std::runtime_error);
    EXPECT_EQ(CountRows(*database, "SELECT COUNT(*) FROM rate_events"), 0);
}

// A database out of room says so, so that the client hears that rather than a retry or a
// limit's refusal; the change is not half made.
TEST_P(OnBackend, ADatabaseWithoutRoomFailsAsFull)
{
    // The test needs a single-file database whose size one session can cap.
    if (GetParam() != Backend::SQLite)
        GTEST_SKIP() << "a PostgreSQL cluster cannot be filled from one session";
    // One connection, so that its page limit holds for every transaction.
    auto database = Database::Open(m_url, 1);
    // Caps how many pages the file may hold, so a 64 KiB value cannot find room.
    database->WithTransaction([](Session& session) { session.Execute("PRAGMA max_page_count = 1"); });
    const Blob large(64 * 1024, 0x5a);
    try {
        database->WithTransaction([&](Session& session) {
            session.Execute("INSERT INTO rate_events (event_key, occurred_at) VALUES (?, ?)", { "before", 1 });
            // The blob is bound as text through a string_view over its bytes, 64 KiB long.
            session.Execute("INSERT INTO rate_events (event_key, occurred_at) VALUES (?, ?)",
                { std::string_view(reinterpret_cast<const char*>(large.data()), large.size()), 2 });
        });
        FAIL() << "64 KiB fitted in a full database";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.GetKind(), DatabaseError::Kind::Full) << error.what();
    }
    // Even the small first insert is gone, so the Full failure rolled back the whole transaction.
    EXPECT_EQ(CountRows(*database, "SELECT COUNT(*) FROM rate_events"), 0);
}

TEST_P(OnBackend, RateEventsAreCountedWithinTheirWindow)
{
    auto database = Open();
    // Key a gets events at 100, 150 and 200, and key b gets one at 180. CountSince counts from its
    // time inclusive: from 150 it counts 150 and 200, which is 2.
    RateEventTable events(*database);
    events.Record("code:a@example.org", 100);
    events.Record("code:a@example.org", 150);
    events.Record("code:a@example.org", 200);
    events.Record("code:b@example.org", 180);
    EXPECT_EQ(events.CountSince("code:a@example.org", 150), 2);
    EXPECT_EQ(events.CountSince("code:a@example.org", 201), 0);
    // Records 210, then counts a's events from 150: 150, 200 and 210, which is 3.
    EXPECT_EQ(events.RecordAndCount("code:a@example.org", 210, 150), 3);
    // Removes a's events at 100 and 150. b's event at 180 is not earlier than 160, so it stays; a
    // keeps 200 and 210.
    EXPECT_EQ(events.PruneBefore(160), 2u);
    EXPECT_EQ(events.CountSince("code:a@example.org", 0), 2);
    EXPECT_EQ(events.CountSince("code:b@example.org", 0), 1);
}

TEST_P(OnBackend, TheRateLimiterCountsThroughTheDatabase)
{
    auto database = Open();
    DatabaseRateEventStore store(*database);
    // Both limiters read this one variable, so advancing it moves their clock together.
    RateTime now = RateClock::from_time_t(1700000000);
    // Two limiters over one database stand for two server processes.
    RateLimiter first(store, 3, [&] { return now; });
    RateLimiter second(store, 3, [&] { return now; });
    const RateLimiter::Verdict expected[] = { RateLimiter::Verdict::kAllowed, RateLimiter::Verdict::kAllowed,
        RateLimiter::Verdict::kAllowed, RateLimiter::Verdict::kRefused };
    // The calls alternate between the limiters: first, second, first, second. The fourth is
    // refused only if both limiters count the same events through the shared store.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((i % 2 ? second : first).Check("codecheck:addr:127.0.0.1"), expected[i]) << i;
    // A different key has its own count, so it is allowed.
    EXPECT_EQ(first.Check("codecheck:addr:127.0.0.2"), RateLimiter::Verdict::kAllowed);
    // 61 seconds later, the test expects the earlier events no longer to count for the key.
    now += std::chrono::seconds(61);
    EXPECT_EQ(second.Check("codecheck:addr:127.0.0.1"), RateLimiter::Verdict::kAllowed);
}

TEST_P(OnBackend, ConcurrentWritersAllCount)
{
    // 4 × 25 = 100 events on one key from threads released together. The final count must be
    // exactly 100, so no write under contention was lost or failed.
    constexpr int kThreads = 4;
    constexpr int kEventsEach = 25;
    auto database = Open();
    RateEventTable events(*database);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    std::vector<std::string> errors(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            try {
                for (int i = 0; i < kEventsEach; ++i)
                    events.RecordAndCount("check:shared", 1000 + i, 0);
            } catch (const DatabaseError& error) {
                errors[t] = error.what();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (const auto& error : errors)
        EXPECT_EQ(error, "");
    EXPECT_EQ(events.CountSince("check:shared", 0), kThreads * kEventsEach);
}

// Names each instance after its backend, so test names show which database ran.
INSTANTIATE_TEST_SUITE_P(ServerDatabase, OnBackend, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
    [](const ::testing::TestParamInfo<Backend>& info) {
        return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
    });

// An unknown scheme, a sqlite URL with no path, and an empty string. Each must throw a Failure; an
// Open that returns fails the case.
TEST(ServerDatabaseUrl, RejectsAnUnknownScheme)
{
    for (const char* url : { "mysql:host=x", "sqlite:", "" }) {
        SCOPED_TRACE(url);
        try {
            Database::Open(url);
            FAIL() << "opened";
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.GetKind(), DatabaseError::Kind::Failure);
        }
    }
}

// The connect_timeout keyword bounds the wait, in seconds, should the connection attempt hang
// instead of being refused.
TEST(ServerDatabaseUrl, ReportsAnUnreachableServer)
{
    // Port 1 on loopback has no PostgreSQL; the failure must arrive as a DatabaseError.
    EXPECT_THROW(
        Database::Open("postgresql:host=127.0.0.1 port=1 user=nobody dbname=none connect_timeout=2"), DatabaseError);
}

} // namespace
