/*
 * Opens every shared service from the configuration in a fixed order: data folder, database,
 * secret, package store, mailer, rate event store, the limiters, the notice queue and
 * housekeeping. Each step that fails returns a newly allocated ErrorInfo. The half-built object is
 * then destroyed and `services` is left as it was. The secret is loaded after the database because
 * a missing secret may only be created while no device or pending code is stored. Codes hashed
 * under an earlier pepper would no longer match a new one.
 */
#include "server/scripts/ScriptServices.h"

#include "server/AccessLog.h"
#include "server/ServerConfig.h"
#include "server/ServerMail.h"
#include "server/db/Database.h"
#include "server/db/DatabaseError.h"
#include "server/db/DatabaseRateEventStore.h"
#include "server/db/PackageStore.h"
#include "server/db/Session.h"
#include "server/mail/Mailer.h"
#include "server/scripts/Housekeeping.h"
#include "server/scripts/MailQueue.h"
#include "server/security/CodeHash.h"
#include "server/security/RateLimiter.h"
#include "server/security/ServerSecret.h"

#include "foundation/String.h"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace CuemoraServer {

namespace {

    // Whether any code hash is stored: every code hangs on a device or waits to make one.
    bool HoldsCodes(Database& database)
    {
        // Stays false when both tables are empty, and also when the lambda does not run.
        bool holds = false;
        database.WithTransaction(
            [&](Session& session) {
                // Each query asks for at most one row. Because of ||, the pending_codes query runs
                // only when devices is empty.
                holds = session.QueryOne<std::int64_t>("SELECT id FROM devices LIMIT 1").has_value()
                    || session.QueryOne<std::int64_t>("SELECT id FROM pending_codes LIMIT 1").has_value();
            },
            TransactionKind::SingleRead);
        return holds;
    }

} // namespace

ScriptServices::ScriptServices(const ServerConfig& config, AccessLog& log)
    : m_config(config)
    , m_log(log)
{
}

ScriptServices::~ScriptServices() = default;

Orvex::ErrorInfo* ScriptServices::Open(
    const ServerConfig& config, AccessLog& log, std::unique_ptr<ScriptServices>& services)
{
    // The constructor is private, so std::make_unique cannot reach it and plain new is used.
    std::unique_ptr<ScriptServices> made(new ScriptServices(config, log));

    std::error_code failure;
    std::filesystem::create_directories(config.dataFolder, failure);
    // The filesystem error message is included, but nothing from the database URL.
    if (failure)
        return new Orvex::ErrorInfo(Orvex::FromUTF8("data.folder '" + config.dataFolder + "': " + failure.message()));
    // The folder holds the secret and, by default, the database: nobody else may read it.
    std::filesystem::permissions(
        config.dataFolder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, failure);

    bool holdsCodes = false;
    try {
        // A connection for every request thread, and a few for start-up and stragglers.
        made->m_database = Database::Open(config.database, config.limits.threads + 4);
        // Decides below whether a missing secret file may be created.
        holdsCodes = HoldsCodes(*made->m_database);
    } catch (const DatabaseError& error) {
        // The URL may hold a password: the error names the backend only.
        return new Orvex::ErrorInfo(Orvex::FromUTF8(std::string("database: ") + error.what()));
    }
    // With codes stored, kRefuse makes a missing secret fail start-up instead of replacing the
    // pepper.
    if (Orvex::ErrorInfo* error = ServerSecret::Load(config.secretFile,
            holdsCodes ? ServerSecret::WhenMissing::kRefuse : ServerSecret::WhenMissing::kCreate, made->m_secret))
        return error;
    // The package store and the rate event store hold references to the database, so the database
    // must be open first.
    made->m_packages = std::make_unique<PackageStore>(*made->m_database);
    if (Orvex::ErrorInfo* error = Mailer::Make(MailConfigFrom(config), made->m_mailer))
        return error;
    made->m_rateEvents = std::make_unique<DatabaseRateEventStore>(*made->m_database);
    // No window is passed here, unlike the hourly limiters below, so the limiter's default window
    // applies.
    made->m_codeChecks = std::make_unique<RateLimiter>(*made->m_rateEvents, config.codeChecksPerMinute);
    made->m_registrations
        = std::make_unique<RateLimiter>(*made->m_rateEvents, config.registrationsPerHour, std::chrono::hours(1));
    made->m_registrationsPerEmail = std::make_unique<RateLimiter>(
        *made->m_rateEvents, config.registrationsPerEmailPerHour, std::chrono::hours(1));
    made->m_noticesPerAccount
        = std::make_unique<RateLimiter>(*made->m_rateEvents, config.mailsPerAccountPerHour, std::chrono::hours(1));
    made->m_noticesPerProduction
        = std::make_unique<RateLimiter>(*made->m_rateEvents, config.mailsPerProductionPerHour, std::chrono::hours(1));
    // Takes the database, the mailer and the log by reference, so all three are opened before it.
    made->m_notices = std::make_unique<MailQueue>(
        *made->m_database, *made->m_mailer, log, std::chrono::seconds(config.mailRetrySeconds));
    Housekeeping::Keep keep;
    // Converted to 64 bits before multiplying. Example: 24 hours gives 86400 seconds.
    keep.codeSeconds = static_cast<std::int64_t>(config.deviceCodeHours) * 3600;
    made->m_housekeeping = std::make_unique<Housekeeping>(*made->m_database, log, keep, std::chrono::minutes(10));
    // Reached only when every step succeeded; only then does `services` take ownership.
    services = std::move(made);
    return nullptr;
}

std::string ScriptServices::Hash(std::string_view normalisedCode) const
{
    // Equal normalised codes give equal hex strings under one pepper, which lets Authenticate
    // match the stored hash with plain SQL equality.
    return HashCode(normalisedCode, m_secret->HashPepper());
}

} // namespace CuemoraServer
