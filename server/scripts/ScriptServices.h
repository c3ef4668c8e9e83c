#pragma once

#include "foundation/ErrorInfo.h"

#include <memory>
#include <string>
#include <string_view>

namespace CuemoraServer {

class AccessLog;
class Database;
class DatabaseRateEventStore;
class Housekeeping;
class MailQueue;
class Mailer;
class PackageStore;
class RateLimiter;
class ServerSecret;
struct ServerConfig;

// What the scripts work with: the database, the package store, the mailer, the server's
// secret, the queue of notices and the limiters of code checks, registrations and notices,
// opened from the configuration once at start-up.
// Owned by the program's main and shared, read-only, by every connection thread; each
// service is safe to use from any thread.
class ScriptServices {
public:
    // Makes the data folder, opens the database (bringing its schema up to date), loads the
    // secret (making one only while the database holds no code), opens the mail transport
    // and starts the sender of notices and the housekeeping.
    [[nodiscard]] static Orvex::ErrorInfo* Open(
        const ServerConfig& config, AccessLog& log, std::unique_ptr<ScriptServices>& services);
    ~ScriptServices();
    ScriptServices(const ScriptServices&) = delete;
    ScriptServices& operator=(const ScriptServices&) = delete;

    const ServerConfig& Config() const { return m_config; }
    AccessLog& Log() const { return m_log; }
    Database& Db() const { return *m_database; }
    PackageStore& Packages() const { return *m_packages; }
    Mailer& Mail() const { return *m_mailer; }
    const ServerSecret& Secret() const { return *m_secret; }
    RateLimiter& CodeChecks() const { return *m_codeChecks; }
    // Registrations per client address group, and per e-mail address.
    RateLimiter& Registrations() const { return *m_registrations; }
    RateLimiter& RegistrationsPerEmail() const { return *m_registrationsPerEmail; }
    // The notices sent after the reply, and their hourly quotas per account and per production.
    MailQueue& Notices() const { return *m_notices; }
    RateLimiter& NoticesPerAccount() const { return *m_noticesPerAccount; }
    RateLimiter& NoticesPerProduction() const { return *m_noticesPerProduction; }

    // The stored form of a code, after NormaliseCode.
    std::string Hash(std::string_view normalisedCode) const;

private:
    ScriptServices(const ServerConfig& config, AccessLog& log);

    const ServerConfig& m_config;
    AccessLog& m_log;
    std::unique_ptr<ServerSecret> m_secret;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<PackageStore> m_packages;
    std::unique_ptr<Mailer> m_mailer;
    std::unique_ptr<DatabaseRateEventStore> m_rateEvents;
    std::unique_ptr<RateLimiter> m_codeChecks;
    std::unique_ptr<RateLimiter> m_registrations;
    std::unique_ptr<RateLimiter> m_registrationsPerEmail;
    std::unique_ptr<RateLimiter> m_noticesPerAccount;
    std::unique_ptr<RateLimiter> m_noticesPerProduction;
    // Last, so that their threads stop before what they use goes.
    std::unique_ptr<MailQueue> m_notices;
    std::unique_ptr<Housekeeping> m_housekeeping;
};

} // namespace CuemoraServer
