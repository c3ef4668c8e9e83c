/*
 * Turns command-line arguments and an optional property file into a checked ServerConfig, and
 * writes the --help text from the same tables. Keys lists every configuration key with its help
 * and a function that parses and stores its value; Flags maps command-line flags onto those keys.
 * Parse resets the config to its defaults and gathers the file's values, and flag values replace
 * them. It then applies each key in table order, fills the defaults derived from data.folder and
 * checks the settings that depend on each other.
 */
#include "server/ServerConfig.h"

#include "foundation/String.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Util/PropertyFileConfiguration.h>

#include <charconv>
#include <functional>
#include <map>
#include <sstream>

namespace CuemoraServer {

namespace {

    using Orvex::ErrorInfo;

    // Wraps a message, converted from UTF-8, in the error type Parse returns.
    ErrorInfo* Error(const std::string& text) { return Orvex::MakeError(Orvex::FromUTF8(text)); }

    // Accepts decimal digits only, with nothing before or after: "+5", " 5", "5s" and "-1" are
    // refused, as is a number too large for 64 bits. The range is inclusive, so
    // ParseNumber("65536", 0, 65535, n) fails while "65535" passes. `number` may be written even
    // when the result is false.
    bool ParseNumber(const std::string& text, std::uint64_t low, std::uint64_t high, std::uint64_t& number)
    {
        const char* end = text.data() + text.size();
        auto [stop, failure] = std::from_chars(text.data(), end, number);
        return failure == std::errc() && stop == end && !text.empty() && number >= low && number <= high;
    }

    bool ParseYesNo(const std::string& text, bool& flag)
    {
        // Matching is exact and case-sensitive: "Yes" or "TRUE" is refused.
        static const std::map<std::string, bool> kWords { { "yes", true }, { "no", false }, { "true", true },
            { "false", false }, { "on", true }, { "off", false }, { "1", true }, { "0", false } };
        auto found = kWords.find(text);
        if (found == kWords.end())
            return false;
        flag = found->second;
        return true;
    }

    // One configuration key: how --help shows it and how a value is taken. A secret key's
    // value is never repeated in an error.
    struct KeyRule {
        const char* key;
        const char* placeholder;
        // Text for --help only. Parse never applies it, so the real default is the one
        // ServerConfig's own initialisers give.
        const char* defaultText;
        const char* help;
        // True only for database and mail.smtp.password.
        bool secret;
        // Returns why the value is refused, or an empty text.
        std::function<std::string(ServerConfig&, const std::string&)> apply;
    };

    // Builds the apply function of a numeric key that stores into a ServerConfig member. The value
    // is range-checked as a 64-bit number before the cast to the member's type.
    template <typename T>
    std::function<std::string(ServerConfig&, const std::string&)> Number(
        T ServerConfig::*field, std::uint64_t low, std::uint64_t high)
    {
        return [field, low, high](ServerConfig& config, const std::string& value) -> std::string {
            std::uint64_t number = 0;
            if (!ParseNumber(value, low, high, number))
                return "is not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
            config.*field = static_cast<T>(number);
            return {};
        };
    }

    // The same for a member of config.limits.
    template <typename T>
    std::function<std::string(ServerConfig&, const std::string&)> LimitNumber(
        T ServerLimits::*field, std::uint64_t low, std::uint64_t high)
    {
        return [field, low, high](ServerConfig& config, const std::string& value) -> std::string {
            std::uint64_t number = 0;
            if (!ParseNumber(value, low, high, number))
                return "is not a whole number from " + std::to_string(low) + " to " + std::to_string(high);
            config.limits.*field = static_cast<T>(number);
            return {};
        };
    }

    // Text keys take any value, the empty one included. Where Parse has a derived default, an
    // empty path or URL is replaced by it afterwards.
    std::function<std::string(ServerConfig&, const std::string&)> Text(std::string ServerConfig::*field)
    {
        return [field](ServerConfig& config, const std::string& value) -> std::string {
            config.*field = value;
            return {};
        };
    }

    std::function<std::string(ServerConfig&, const std::string&)> MailText(std::string MailSettings::*field)
    {
        return [field](ServerConfig& config, const std::string& value) -> std::string {
            config.mail.*field = value;
            return {};
        };
    }

    // Takes a function returning a reference to the flag rather than a member pointer. That way
    // mail.startTls, inside the nested mail settings, works the same way as the top-level flags.
    std::function<std::string(ServerConfig&, const std::string&)> YesNo(bool& (*field)(ServerConfig&))
    {
        return [field](ServerConfig& config, const std::string& value) -> std::string {
            return ParseYesNo(value, field(config)) ? std::string() : std::string("is not yes or no");
        };
    }

    // 2 to the 40th, 1099511627776 bytes, the upper bound of the byte-sized limits.
    constexpr std::uint64_t kMaxBytes = 1ull << 40;

    const std::vector<KeyRule>& Keys()
    {
        // Order matters twice: --help lists the keys in this order, and Parse applies and
        // validates them in it. So with two bad values, the one earlier here is reported.
        static const std::vector<KeyRule> kKeys {
            { "listen.address", "ADDR", "127.0.0.1", "IP address to listen on; 0.0.0.0 or :: for every interface.",
                false,
                [](ServerConfig& config, const std::string& value) -> std::string {
                    // tryParse accepts IPv4 and IPv6 text such as "::" but no host names. The text
                    // is stored as given, not in its parsed form.
                    Poco::Net::IPAddress address;
                    if (!Poco::Net::IPAddress::tryParse(value, address))
                        return "is not an IP address";
                    config.listenAddress = value;
                    return {};
                } },
            { "listen.port", "N", "8443", "TCP port to listen on; 0 takes any free port.", false,
                Number(&ServerConfig::port, 0, 65535) },
            { "plain.http", "yes|no", "no",
                "Serve plain HTTP, for a server behind a proxy that ends TLS; never on an open network.", false,
                YesNo([](ServerConfig& config) -> bool& { return config.plainHttp; }) },
            { "proxy.forwarded.for", "yes|no", "no",
                "Take the client address from the proxy's X-Forwarded-For header (rate limits count per address); "
                "only when nothing but the proxy can reach the server.",
                false, YesNo([](ServerConfig& config) -> bool& { return config.trustForwardedFor; }) },
            { "tls.certificate", "FILE", "(none)", "PEM certificate (chain) of the server; needed unless plain.http.",
                false, Text(&ServerConfig::certificateFile) },
            { "tls.key", "FILE", "(none)", "PEM private key of the certificate, unencrypted.", false,
                Text(&ServerConfig::keyFile) },
            { "data.folder", "DIR", "./cuemora-data", "Folder of the server's own files.", false,
                Text(&ServerConfig::dataFolder) },
            { "secret.file", "FILE", "<data.folder>/secret.key",
                "The server's secret: keys the stored code hashes and seals production codes. Made on the first "
                "start when missing; every server sharing one database needs a copy of the same file.",
                false, Text(&ServerConfig::secretFile) },
            { "database", "URL", "sqlite:<data.folder>/cuemora.db",
                "sqlite:<file>, or postgresql:<connection string> (e.g. postgresql:host=db dbname=cuemora "
                "user=cuemora password=...).",
                true, Text(&ServerConfig::database) },
            { "mail.smtp.host", "HOST", "(none)",
                "SMTP relay; with none, every message is written as an .eml file into mail.outbox.", false,
                MailText(&MailSettings::smtpHost) },
            { "mail.smtp.port", "N", "587", "SMTP port of the relay.", false,
                [](ServerConfig& config, const std::string& value) -> std::string {
                    // Checked by hand because its member sits in config.mail, which Number cannot
                    // reach. Unlike listen.port, it refuses 0.
                    std::uint64_t number = 0;
                    if (!ParseNumber(value, 1, 65535, number))
                        return "is not a whole number from 1 to 65535";
                    config.mail.smtpPort = static_cast<unsigned short>(number);
                    return {};
                } },
            { "mail.smtp.user", "NAME", "(none)", "Login name at the relay; none: no login.", false,
                MailText(&MailSettings::smtpUser) },
            { "mail.smtp.password", "SECRET", "(none)", "Login password at the relay.", true,
                MailText(&MailSettings::smtpPassword) },
            { "mail.smtp.starttls", "yes|no", "yes", "Upgrade the relay connection with STARTTLS before login.", false,
                YesNo([](ServerConfig& config) -> bool& { return config.mail.startTls; }) },
            { "mail.from", "ADDRESS", "cuemora-server@localhost", "Sender address of the server's e-mails.", false,
                MailText(&MailSettings::from) },
            { "mail.outbox", "DIR", "<data.folder>/outbox", "Folder of the .eml files when there is no relay.", false,
                MailText(&MailSettings::outboxFolder) },
            { "mail.retry.seconds", "N", "60",
                "Wait before a notice the relay refused is tried again; each later wait doubles, up to an hour, "
                "and a notice is given up after a day.",
                false, Number(&ServerConfig::mailRetrySeconds, 1, 3600) },
            { "public.url", "URL", "https://localhost:<listen.port>",
                "The server's public web address, used in e-mails.", false, Text(&ServerConfig::publicUrl) },
            { "translations.folder", "DIR", "<data.folder>/translations",
                "Folder of the per-language translation archives.", false, Text(&ServerConfig::translationsFolder) },
            { "log.access.file", "FILE", "(standard output)", "File the access log is appended to.", false,
                Text(&ServerConfig::accessLogFile) },
            { "limits.request.bytes", "N", "6291456", "Largest request body in bytes.", false,
                LimitNumber(&ServerLimits::requestBytes, 1024, kMaxBytes) },
            { "limits.parts", "N", "64", "Most form parts (fields and file) in one request.", false,
                LimitNumber(&ServerLimits::parts, 1, 100000) },
            { "limits.upload.parts", "N", "64", "Most parts of one uploaded package.", false,
                LimitNumber(&ServerLimits::uploadParts, 1, 100000) },
            { "limits.upload.bytes", "N", "536870912", "Largest uploaded package in bytes, all its parts together.",
                false, LimitNumber(&ServerLimits::uploadBytes, 1, kMaxBytes) },
            { "limits.production.members", "N", "500", "Most members (cast and crew) of one production.", false,
                LimitNumber(&ServerLimits::members, 1, 1000) },
            { "limits.production.roles", "N", "200", "Most characters (the roles that are recorded) of one production.",
                false, LimitNumber(&ServerLimits::roles, 1, 1000) },
            { "limits.account.productions", "N", "50", "Most productions one account may direct.", false,
                LimitNumber(&ServerLimits::accountProductions, 1, 100000) },
            { "limits.account.bytes", "N", "4294967296",
                "Most bytes of recordings and mixes one account's uploads may keep on the server.", false,
                LimitNumber(&ServerLimits::accountBytes, 1, kMaxBytes) },
            { "limits.threads", "N", "64", "Connections served at once (one thread each).", false,
                LimitNumber(&ServerLimits::threads, 1, 4096) },
            { "limits.queue", "N", "128", "Accepted connections waiting for a thread; more are closed.", false,
                LimitNumber(&ServerLimits::queue, 1, 100000) },
            { "limits.timeout.seconds", "N", "60", "A client silent this long in the middle of a request is cut off.",
                false, LimitNumber(&ServerLimits::receiveTimeoutSeconds, 1, 3600) },
            { "limits.keepalive.seconds", "N", "5", "An idle kept-alive connection is closed after this long.", false,
                LimitNumber(&ServerLimits::keepAliveSeconds, 1, 3600) },
            { "limits.keepalive.requests", "N", "100", "Requests on one kept-alive connection before it is closed.",
                false, LimitNumber(&ServerLimits::keepAliveRequests, 1, 100000) },
            { "limits.connections.per.client", "N", "16",
                "Connections at once from one client address (an IPv6 client by its /64); not applied with "
                "proxy.forwarded.for, where every connection comes from the proxy.",
                false, LimitNumber(&ServerLimits::connectionsPerClient, 1, 100000) },
            { "limits.request.seconds", "N", "30",
                "Time a request may take (headers, and the idle wait before it on a kept-alive connection, "
                "included) besides what its body and its reply need at limits.request.min.rate; past it the "
                "connection is cut.",
                false, LimitNumber(&ServerLimits::requestSeconds, 1, 3600) },
            { "limits.request.min.rate", "N", "8192",
                "The slowest rate, in bytes per second, at which a request body may arrive and its reply leave.", false,
                LimitNumber(&ServerLimits::requestMinimumRate, 1, kMaxBytes) },
            { "ratelimit.codechecks.per.minute", "N", "10",
                "Failed code checks (device, production and crew codes) allowed per minute from one client address "
                "(an IPv6 client by its /64); past it every check from there is refused for the rest of the minute.",
                false, Number(&ServerConfig::codeChecksPerMinute, 1, 100000) },
            { "ratelimit.registrations.per.hour", "N", "20",
                "Registrations (device codes mailed) allowed per hour from one client address (an IPv6 client by its "
                "/64).",
                false, Number(&ServerConfig::registrationsPerHour, 1, 100000) },
            { "ratelimit.registrations.per.email.per.hour", "N", "5",
                "Device codes mailed per hour to one e-mail address.", false,
                Number(&ServerConfig::registrationsPerEmailPerHour, 1, 100000) },
            { "ratelimit.mails.per.account.per.hour", "N", "200",
                "Notices (to members, and to the director after a recording) one account may have the server send "
                "per hour.",
                false, Number(&ServerConfig::mailsPerAccountPerHour, 1, 1000000) },
            { "ratelimit.mails.per.production.per.hour", "N", "500",
                "Notices concerning one production the server sends per hour.", false,
                Number(&ServerConfig::mailsPerProductionPerHour, 1, 1000000) },
            { "registration.code.hours", "N", "24",
                "How long a mailed device code may be entered; codes never entered are deleted after it.", false,
                Number(&ServerConfig::deviceCodeHours, 1, 24 * 365) },
            { "shutdown.grace.seconds", "N", "10", "On SIGTERM or SIGINT, how long requests in flight may finish.",
                false, Number(&ServerConfig::shutdownGraceSeconds, 0, 3600) },
        };
        // Built once, on first use. FindKey hands out pointers into this static vector, which stay
        // valid for the program's life.
        return kKeys;
    }

    // A flag with a value sets one key; --plain-http sets its key to "yes".
    struct FlagRule {
        const char* flag;
        const char* key;
        bool takesValue;
    };

    const std::vector<FlagRule>& Flags()
    {
        // Every flag names a key in Keys, which HelpText relies on when it reads that key's
        // placeholder.
        static const std::vector<FlagRule> kFlags {
            { "--listen", "listen.address", true },
            { "--port", "listen.port", true },
            { "--cert", "tls.certificate", true },
            { "--key", "tls.key", true },
            { "--data", "data.folder", true },
            { "--database", "database", true },
            { "--plain-http", "plain.http", false },
        };
        return kFlags;
    }

    const KeyRule* FindKey(const std::string& key)
    {
        // Linear search over the table; keys match exactly, so "Listen.Port" is unknown.
        for (const KeyRule& rule : Keys())
            if (key == rule.key)
                return &rule;
        return nullptr;
    }

    void CollectKeys(
        const Poco::Util::AbstractConfiguration& file, const std::string& prefix, std::vector<std::string>& keys)
    {
        // Property files hold dotted keys as a tree. For "limits.request.bytes", keys("") yields
        // "limits", which is no property itself, and the recursion descends through
        // "limits.request" to the leaf. A key that has a value and also longer keys below it is
        // both collected and descended into.
        Poco::Util::AbstractConfiguration::Keys children;
        file.keys(prefix, children);
        for (const std::string& child : children) {
            const std::string key = prefix.empty() ? child : prefix + "." + child;
            if (file.hasProperty(key))
                keys.push_back(key);
            CollectKeys(file, key, keys);
        }
    }

    ErrorInfo* ReadFile(const std::string& path, std::map<std::string, std::string>& values)
    {
        Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> file;
        try {
            // The constructor throws on a missing or unreadable file; the error names the path and
            // the library's message.
            file = new Poco::Util::PropertyFileConfiguration(path);
        } catch (const Poco::Exception& exception) {
            return Error("cannot read the configuration file " + path + ": " + exception.displayText());
        }
        std::vector<std::string> keys;
        CollectKeys(*file, "", keys);
        // Any key outside the table stops the whole parse, so a misspelt key is reported instead
        // of silently leaving its setting at the default.
        for (const std::string& key : keys) {
            if (!FindKey(key))
                return Error("unknown key '" + key + "' in " + path + " (see --help)");
            // Raw: a password may contain "${", which must not be expanded.
            values[key] = file->getRawString(key);
        }
        // A file with no keys is no error; values stays empty and every setting keeps its default
        // or flag value.
        return nullptr;
    }

    // rfind from position 0 only matches `prefix` at the start, so this is a prefix test that
    // never scans the rest of the text.
    bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

} // namespace

Orvex::ErrorInfo* ServerConfig::Parse(const std::vector<std::string>& arguments, ServerConfig& config, Action& action)
{
    // Starting from a fresh default config means nothing from an earlier call survives, and action
    // falls back to running.
    config = ServerConfig();
    action = Action::kRun;
    std::string configFile;
    std::vector<std::pair<std::string, std::string>> flagValues;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string flag = arguments[i];
        std::string value;
        bool hasValue = false;
        // Splits only "--name=value", at the first '=': "--config=a=b.conf" gives the value
        // "a=b.conf". "-h=x" keeps its '=' and is then an unknown argument.
        if (std::size_t equals = flag.find('='); StartsWith(flag, "--") && equals != std::string::npos) {
            value = flag.substr(equals + 1);
            flag.resize(equals);
            hasValue = true;
        }
        // Help wins over everything after it: "--help --bogus" shows help, while "--bogus --help"
        // fails at --bogus first.
        if (flag == "--help" || flag == "-h") {
            action = Action::kShowHelp;
            return nullptr;
        }
        const FlagRule* rule = nullptr;
        for (const FlagRule& candidate : Flags())
            if (flag == candidate.flag)
                rule = &candidate;
        const bool isConfig = flag == "--config";
        if (!rule && !isConfig)
            return Error("unknown argument '" + flag + "' (see --help)");
        // When isConfig is true, the || stops before rule is read, which is null for --config.
        const bool takesValue = isConfig || rule->takesValue;
        if (!takesValue) {
            if (hasValue)
                return Error(flag + " takes no value");
            flagValues.emplace_back(rule->key, "yes");
            continue;
        }
        // The next argument is taken as the value whatever it looks like. "--port --cert" sets
        // listen.port to "--cert", which its key then refuses.
        if (!hasValue) {
            if (i + 1 >= arguments.size())
                return Error(flag + " needs a value");
            value = arguments[++i];
        }
        // A second --config replaces the first; only the last file is read.
        if (isConfig)
            configFile = value;
        else
            flagValues.emplace_back(rule->key, value);
    }

    std::map<std::string, std::string> values;
    if (!configFile.empty())
        ORVEX_TRY(ReadFile(configFile, values));
    // Flags overwrite file values of the same key, and of two flags for one key the later wins,
    // because each assignment replaces the map entry.
    for (auto& [key, value] : flagValues)
        values[key] = value;
    // In the table's order, so that the first error reported does not depend on the file.
    for (const KeyRule& rule : Keys()) {
        auto found = values.find(rule.key);
        if (found == values.end())
            continue;
        // A refusal reads like "listen.port: '70000' is not a whole number from 0 to 65535". A
        // secret key shows "the value" instead of its text.
        const std::string refusal = rule.apply(config, found->second);
        if (!refusal.empty()) {
            const std::string shown = rule.secret ? std::string("the value") : "'" + found->second + "'";
            return Error(std::string(rule.key) + ": " + shown + " " + refusal);
        }
    }

    // The derived paths below all start with data.folder, so an empty one would give
    // "sqlite:/cuemora.db" and the like. It is refused first.
    if (config.dataFolder.empty())
        return Error("data.folder: must not be empty");
    // An empty database value becomes sqlite:<data.folder>/cuemora.db, e.g.
    // "sqlite:./data/cuemora.db" for data.folder "./data".
    if (config.database.empty())
        config.database = "sqlite:" + config.dataFolder + "/cuemora.db";
    // The size tests require something after the scheme: "sqlite:" is 7 characters and
    // "postgresql:" 11, so a bare "sqlite:" is refused.
    const bool sqlite = StartsWith(config.database, "sqlite:") && config.database.size() > 7;
    const bool postgresql = StartsWith(config.database, "postgresql:") && config.database.size() > 11;
    if (!sqlite && !postgresql)
        return Error("database: must be sqlite:<file> or postgresql:<connection string>");
    if (config.secretFile.empty())
        config.secretFile = config.dataFolder + "/secret.key";
    if (config.mail.outboxFolder.empty())
        config.mail.outboxFolder = config.dataFolder + "/outbox";
    if (config.translationsFolder.empty())
        config.translationsFolder = config.dataFolder + "/translations";
    if (config.publicUrl.empty())
        config.publicUrl = std::string(config.plainHttp ? "http" : "https")
            + "://localhost:" + std::to_string(config.port == 0 ? kDefaultPort : config.port);
    // Only the scheme is checked; the rest of the address is taken as given.
    if (!StartsWith(config.publicUrl, "https://") && !StartsWith(config.publicUrl, "http://"))
        return Error("public.url: '" + config.publicUrl + "' is not an http:// or https:// address");
    // Here the files only have to be named; whether they can be read shows when the server starts.
    if (!config.plainHttp && (config.certificateFile.empty() || config.keyFile.empty()))
        return Error("HTTPS needs tls.certificate and tls.key (--cert and --key), or --plain-http behind a TLS "
                     "proxy");
    return nullptr;
}

std::string ServerConfig::HelpText()
{
    std::ostringstream text;
    text << "Usage: cuemora-server [--config FILE] [flags]\n"
            "\n"
            "Serves the Cuemora application's server scripts over HTTPS. Settings come from the defaults,\n"
            "then the configuration file (key = value lines, '#' starts a comment, a backslash starts an\n"
            "escape: write \\\\ for one), then the flags.\n"
            "\n"
            "Flags:\n"
            "  --config FILE     read the configuration file FILE\n";
    for (const FlagRule& flag : Flags()) {
        const KeyRule* key = FindKey(flag.key);
        // A flag with a value shows its key's placeholder, so "--port" appears as "--port N".
        std::string left = std::string(flag.flag) + (flag.takesValue ? std::string(" ") + key->placeholder : "");
        // Pads to 18 columns, the width of "--config FILE     " above, and always leaves at least
        // one space. "--plain-http" (12 characters) becomes 18, and a longer left side just gets
        // one trailing space.
        left.resize(std::max<std::size_t>(left.size() + 1, 18), ' ');
        // Each flag line names the key it sets; "--plain-http" reads "sets plain.http = yes".
        text << "  " << left << "sets " << flag.key << (flag.takesValue ? "" : " = yes") << "\n";
    }
    text << "  --help            show this text\n"
            "\n"
            "Configuration keys:\n";
    // Each key prints on two lines, e.g. "listen.port = N   (default: 8443)", then its help
    // indented by six spaces.
    for (const KeyRule& key : Keys()) {
        text << "  " << key.key << " = " << key.placeholder << "   (default: " << key.defaultText << ")\n"
             << "      " << key.help << "\n";
    }
    text << "\n"
            "Bad settings end the program with exit code 2. SIGTERM or SIGINT stop it gracefully: no new\n"
            "connections, requests in flight may finish within shutdown.grace.seconds, then exit code 0.\n";
    return text.str();
}

} // namespace CuemoraServer
