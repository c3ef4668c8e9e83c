#pragma once

#include "foundation/ErrorInfo.h"

#include <cstdint>
#include <string>
#include <vector>

namespace CuemoraServer {

// The SMTP relay, or with no host the outbox folder that takes every message as a file.
struct MailSettings {
    // Empty: no relay; messages go to `outboxFolder` as .eml files.
    std::string smtpHost;
    unsigned short smtpPort = 587;
    std::string smtpUser;
    // Never logged, echoed in an error or shown by --help.
    std::string smtpPassword;
    bool startTls = true;
    std::string from = "cuemora-server@localhost";
    std::string outboxFolder;
};

// What one request, one upload and the whole server may take.
struct ServerLimits {
    std::uint64_t requestBytes = 6 * 1024 * 1024;
    unsigned int parts = 64;
    unsigned int uploadParts = 64;
    std::uint64_t uploadBytes = 512ull * 1024 * 1024;
    // Members of one production, and its characters (the roles that are recorded).
    std::size_t members = 500;
    std::size_t roles = 200;
    // Productions one account may direct, and bytes of recordings and mixes its devices
    // may keep on the server.
    unsigned int accountProductions = 50;
    std::uint64_t accountBytes = 4ull * 1024 * 1024 * 1024;
    unsigned int threads = 64;
    unsigned int queue = 128;
    // A client silent this long while sending a request or waiting between requests of a
    // kept-alive connection loses the connection.
    unsigned int receiveTimeoutSeconds = 60;
    unsigned int keepAliveSeconds = 5;
    // Requests on one kept-alive connection before it is closed.
    unsigned int keepAliveRequests = 100;
    // Connections at once from one client address (an IPv6 client by its /64); not applied
    // behind a proxy.
    unsigned int connectionsPerClient = 16;
    // A request may take this long besides what its body and its reply need at the minimum
    // rate (bytes per second); past it the connection is cut.
    unsigned int requestSeconds = 30;
    std::uint64_t requestMinimumRate = 8192;
};

// The server's settings: defaults, then the configuration file, then the command-line
// flags. Parsed once on the main thread and then only read, by any thread.
struct ServerConfig {
    static constexpr unsigned short kDefaultPort = 8443;

    // What the command line asked for.
    enum class Action { kRun, kShowHelp };

    std::string listenAddress = "127.0.0.1";
    // 0 takes any free port (the listening line tells which).
    unsigned short port = kDefaultPort;
    // Plain HTTP, for a server behind a proxy that ends TLS.
    bool plainHttp = false;
    // Takes the client address from the proxy's X-Forwarded-For header; only safe when
    // nobody but the proxy can reach the server.
    bool trustForwardedFor = false;
    std::string certificateFile;
    std::string keyFile;
    std::string dataFolder = "./cuemora-data";
    // Random bytes that key the code hashes and seal the production codes; made on the
    // first start when the file is missing. Never logged.
    std::string secretFile;
    // "sqlite:<file>" or "postgresql:<connection string>"; may hold a password.
    std::string database;
    MailSettings mail;
    std::string publicUrl;
    std::string translationsFolder;
    // Empty: the access log goes to standard output.
    std::string accessLogFile;
    ServerLimits limits;
    // Failed code checks allowed per minute from one client address (group).
    unsigned int codeChecksPerMinute = 10;
    // Registrations allowed per hour from one client address (group), and device codes
    // mailed per hour to one e-mail address.
    unsigned int registrationsPerHour = 20;
    unsigned int registrationsPerEmailPerHour = 5;
    // How long a mailed device code may be entered; older ones are deleted.
    unsigned int deviceCodeHours = 24;
    // Notices queued per hour that one account causes, and that concern one production.
    unsigned int mailsPerAccountPerHour = 200;
    unsigned int mailsPerProductionPerHour = 500;
    // The wait before a notice the relay refused is tried again; each later wait doubles.
    unsigned int mailRetrySeconds = 60;
    // How long a stop waits for requests in flight.
    unsigned int shutdownGraceSeconds = 10;

    // Reads `arguments` (the command line without the program name) and the
    // configuration file it names into `config`. On an error `config` is unspecified.
    [[nodiscard]] static Orvex::ErrorInfo* Parse(
        const std::vector<std::string>& arguments, ServerConfig& config, Action& action);
    // The --help text: every flag and every configuration key with its default.
    static std::string HelpText();
};

} // namespace CuemoraServer
