#include "server/db/Schema.h"

#include <array>
#include <string>

namespace CuemoraServer {

namespace {

    // Times are Unix seconds in BIGINT columns; flags are INTEGER 0/1 with a CHECK, the one boolean
    // both databases store alike. E-mail addresses are stored lower-cased by the caller: the two
    // databases disagree on what lower() does beyond ASCII, so no CHECK can enforce it.
    const std::array<SchemaStep, 3> kSteps = { {
        { {
            R"sql(CREATE TABLE devices (
                id {ID},
                email TEXT NOT NULL,
                pending_code_hash TEXT,
                device_code_hash TEXT,
                device_id_hash TEXT,
                verified INTEGER NOT NULL DEFAULT 0 CHECK (verified IN (0, 1)),
                user_name TEXT NOT NULL DEFAULT '',
                email_opt_in INTEGER NOT NULL DEFAULT 0 CHECK (email_opt_in IN (0, 1)),
                language TEXT NOT NULL DEFAULT '',
                created_at BIGINT NOT NULL,
                updated_at BIGINT NOT NULL,
                CHECK (verified = 0 OR device_code_hash IS NOT NULL)))sql",
            "CREATE INDEX devices_by_email ON devices (email)",
            // Both databases let a UNIQUE column hold any number of NULLs: unverified devices.
            "CREATE UNIQUE INDEX devices_by_device_code ON devices (device_code_hash)",

            R"sql(CREATE TABLE productions (
                id {ID},
                director_device_id BIGINT NOT NULL REFERENCES devices (id),
                original_name TEXT NOT NULL,
                current_name TEXT NOT NULL,
                code_hash TEXT NOT NULL UNIQUE,
                document TEXT NOT NULL DEFAULT '',
                commit_count BIGINT NOT NULL DEFAULT 0 CHECK (commit_count >= 0),
                created_at BIGINT NOT NULL,
                committed_at BIGINT))sql",
            "CREATE INDEX productions_by_director ON productions (director_device_id)",

            R"sql(CREATE TABLE members (
                id {ID},
                production_id BIGINT NOT NULL REFERENCES productions (id) ON DELETE CASCADE,
                name TEXT NOT NULL,
                email TEXT NOT NULL DEFAULT '',
                crew_code_hash TEXT NOT NULL,
                accepted_device_id BIGINT REFERENCES devices (id),
                roles TEXT NOT NULL DEFAULT '',
                created_at BIGINT NOT NULL,
                updated_at BIGINT NOT NULL,
                UNIQUE (production_id, crew_code_hash)))sql",
            "CREATE INDEX members_by_device ON members (accepted_device_id)",

            R"sql(CREATE TABLE commit_changes (
                production_id BIGINT NOT NULL REFERENCES productions (id) ON DELETE CASCADE,
                commit_number BIGINT NOT NULL CHECK (commit_number >= 1),
                change_index BIGINT NOT NULL CHECK (change_index >= 0),
                field TEXT NOT NULL,
                value TEXT NOT NULL,
                PRIMARY KEY (production_id, commit_number, change_index)))sql",

            R"sql(CREATE TABLE packages (
                id {ID},
                production_id BIGINT NOT NULL REFERENCES productions (id) ON DELETE CASCADE,
                kind TEXT NOT NULL CHECK (kind IN ('recording', 'mix')),
                role TEXT NOT NULL,
                uploader_device_id BIGINT NOT NULL REFERENCES devices (id),
                stem_name TEXT NOT NULL,
                total_parts BIGINT NOT NULL CHECK (total_parts >= 1),
                received_parts BIGINT NOT NULL DEFAULT 0 CHECK (received_parts >= 0),
                complete INTEGER NOT NULL DEFAULT 0 CHECK (complete IN (0, 1)),
                upload_id TEXT NOT NULL UNIQUE,
                created_at BIGINT NOT NULL,
                completed_at BIGINT,
                director_downloaded INTEGER NOT NULL DEFAULT 0 CHECK (director_downloaded IN (0, 1)),
                CHECK (received_parts <= total_parts),
                CHECK (complete = 0 OR (received_parts = total_parts AND completed_at IS NOT NULL)),
                CHECK (kind = 'recording' OR role = '')))sql",
            // The latest complete package of a role, and the upload a further part continues.
            "CREATE INDEX packages_by_role ON packages (production_id, kind, role, complete, completed_at)",
            "CREATE INDEX packages_by_uploader ON packages (production_id, kind, role, uploader_device_id, complete)",

            R"sql(CREATE TABLE package_parts (
                package_id BIGINT NOT NULL REFERENCES packages (id) ON DELETE CASCADE,
                part_number BIGINT NOT NULL CHECK (part_number >= 1),
                data {BLOB} NOT NULL,
                size BIGINT NOT NULL CHECK (size >= 0),
                PRIMARY KEY (package_id, part_number)))sql",

            R"sql(CREATE TABLE problem_reports (
                id {ID},
                device_id BIGINT REFERENCES devices (id) ON DELETE SET NULL,
                comments TEXT NOT NULL,
                created_at BIGINT NOT NULL))sql",

            R"sql(CREATE TABLE rate_events (
                id {ID},
                event_key TEXT NOT NULL,
                occurred_at BIGINT NOT NULL))sql",
            "CREATE INDEX rate_events_by_key ON rate_events (event_key, occurred_at)",
            "CREATE INDEX rate_events_by_time ON rate_events (occurred_at)",
        } },
        // The production code sealed with the server's secret, for its director to fetch again;
        // members looked up by name within their production.
        { {
            "ALTER TABLE productions ADD COLUMN code_sealed TEXT NOT NULL DEFAULT ''",
            "CREATE INDEX members_by_production ON members (production_id, name)",
        } },
        // Mailed device codes wait apart from the devices, each until entered or expired, so
        // that asking again neither replaces a code already mailed nor leaves a device row
        // behind for every address anybody typed. Notices wait in a queue for the sender.
        { {
            R"sql(CREATE TABLE pending_codes (
                id {ID},
                email TEXT NOT NULL,
                code_hash TEXT NOT NULL UNIQUE,
                language TEXT NOT NULL DEFAULT '',
                created_at BIGINT NOT NULL))sql",
            "CREATE INDEX pending_codes_by_email ON pending_codes (email, code_hash)",
            "CREATE INDEX pending_codes_by_time ON pending_codes (created_at)",
            "INSERT INTO pending_codes (email, code_hash, language, created_at) "
            "SELECT email, pending_code_hash, language, updated_at FROM devices "
            "WHERE verified = 0 AND pending_code_hash IS NOT NULL",
            "DELETE FROM devices WHERE verified = 0",
            R"sql(CREATE TABLE mail_queue (
                id {ID},
                recipient TEXT NOT NULL,
                subject TEXT NOT NULL,
                body TEXT NOT NULL,
                created_at BIGINT NOT NULL,
                attempts BIGINT NOT NULL DEFAULT 0 CHECK (attempts >= 0),
                next_attempt_at BIGINT NOT NULL,
                claimed_until BIGINT NOT NULL DEFAULT 0))sql",
            "CREATE INDEX mail_queue_due ON mail_queue (next_attempt_at, claimed_until)",
            // Which package each device is fetching, part by part, so that a download never
            // mixes two packages and the package it began stays until it ends.
            R"sql(CREATE TABLE downloads (
                device_id BIGINT NOT NULL REFERENCES devices (id) ON DELETE CASCADE,
                production_id BIGINT NOT NULL REFERENCES productions (id) ON DELETE CASCADE,
                kind TEXT NOT NULL,
                role TEXT NOT NULL,
                package_id BIGINT NOT NULL,
                next_part BIGINT NOT NULL,
                started_at BIGINT NOT NULL,
                PRIMARY KEY (device_id, production_id, kind, role)))sql",
            "CREATE INDEX downloads_by_package ON downloads (package_id, started_at)",
            // When an upload's first part arrived: a part that arrived earlier belongs to an
            // upload abandoned before it.
            "ALTER TABLE packages ADD COLUMN started_us BIGINT NOT NULL DEFAULT 0",
            // For the housekeeping's deletes by age.
            "CREATE INDEX packages_unfinished ON packages (complete, created_at)",
            "CREATE INDEX problem_reports_by_time ON problem_reports (created_at)",
            "CREATE INDEX problem_reports_by_device ON problem_reports (device_id)",
        } },
    } };

    void ReplaceAll(std::string& text, std::string_view from, std::string_view to)
    {
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }

} // namespace

std::span<const SchemaStep> SchemaSteps() { return kSteps; }

std::string SchemaStatementText(std::string_view statement, Dialect dialect)
{
    std::string text(statement);
    // AUTOINCREMENT and identity columns never hand out an id twice, so a stale reference to a
    // deleted package can never reach a newer one.
    ReplaceAll(text, "{ID}",
        dialect == Dialect::SQLite ? "INTEGER PRIMARY KEY AUTOINCREMENT"
                                   : "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    ReplaceAll(text, "{BLOB}", dialect == Dialect::SQLite ? "BLOB" : "BYTEA");
    return text;
}

} // namespace CuemoraServer
