// Registration, device verification, the user's profile, problem reports and the
// translation archives.
#include "server/scripts/Scripts.h"

#include "server/ServerConfig.h"
#include "server/db/Database.h"
#include "server/db/Session.h"
#include "server/mail/Mailer.h"
#include "server/scripts/RegistrationMail.h"
#include "server/scripts/ScriptMessages.h"
#include "server/scripts/ScriptServices.h"
#include "server/scripts/ScriptSupport.h"
#include "server/security/Codes.h"

#include <Poco/Base64Encoder.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace CuemoraServer {

namespace {

    // Translation archives are small; anything bigger is not one.
    constexpr std::uintmax_t kMaxTranslationBytes = 16 * 1024 * 1024;
    // Byte limit passed to the field readers for the "Native" language of a registration and for
    // the "Language" asked for in GetTranslations.
    constexpr std::size_t kMaxLanguageBytes = 40;
    // Byte limit for a problem report's "Comments", the one field here read with many lines
    // allowed besides the address.
    constexpr std::size_t kMaxCommentBytes = 64 * 1024;
    // How many problem reports ReportProblem leaves an account after each new one, counted across
    // every device row of the address.
    constexpr std::int64_t kReportsKeptPerAccount = 100;

    // The fallback replaces only an empty text, so a message field sent by the application wins
    // over the built-in English wording.
    std::string OrDefault(std::string text, const char* fallback) { return text.empty() ? fallback : text; }

    // The oldest creation time of a mailed code that may still be entered.
    std::int64_t OldestLiveCode(const ScriptServices& services, std::int64_t now)
    {
        // deviceCodeHours widened to 64 bits before multiplying into seconds; e.g. with 24 hours
        // and now = 100000 the result is 13600, and a code created at 13600 or later still
        // matches.
        return now - static_cast<std::int64_t>(services.Config().deviceCodeHours) * 3600;
    }

    // Stores only the hash of a fresh code, with the language, and mails the plain code; the
    // address must pass the check before it is counted or anything is stored.
    ScriptReply Register(ScriptServices& services, const ScriptRequest& request)
    {
        // Line breaks too are the address check's to refuse, with the message the user reads
        // at the field.
        const std::string email = NormaliseEmail(RequiredField(request, "Email", kMaxFieldBytes, TextLines::kMany));
        if (!IsAcceptableMailAddress(email))
            Refuse(Messages::kBadEmail);
        // Kept on the pending row so that VerifyCode can copy it onto the device row, and used
        // here to choose the mail's wording.
        const std::string language = OptionalField(request, "Native", kMaxLanguageBytes);
        CountRegistration(services, request, email);

        const std::string code = NewDeviceCode();
        const std::int64_t now = UnixNow();
        services.Db().WithTransaction([&](Session& session) {
            // Each code mailed stays good until it is entered or expires (the housekeeping
            // deletes it then): asking again, as anybody may for any address, never spoils a
            // code already on its way.
            session.Insert("INSERT INTO pending_codes (email, code_hash, language, created_at) VALUES (?, ?, ?, ?) "
                           "RETURNING id",
                { email, services.Hash(code), language, now });
        });
        // Composed after the transaction has stored the code's hash, in the language given at
        // registration.
        const RegistrationMail mail = ComposeRegistrationMail(language, code);
        SendMail(services, email, mail.subject, mail.paragraphs);
        return ScriptReply::Ok();
    }

    // Accepts a live mailed code for the address, or the same code again from the device it
    // already verified; the device is bound by the hash of "DeviceID2".
    ScriptReply VerifyCode(ScriptServices& services, const ScriptRequest& request)
    {
        const std::string email = NormaliseEmail(RequiredField(request, "Email"));
        // The code travels in the "DeviceID" field; it is normalised before hashing, for
        // comparison with code_hash.
        const std::string code = NormaliseCode(RequiredField(request, "DeviceID"));
        const std::string deviceHash = services.Hash(RequiredField(request, "DeviceID2"));
        // Runs before any lookup, so a caller already refused for guessing costs no query.
        RefuseWhileGuessing(services, request);

        const std::string hash = services.Hash(code);
        const std::int64_t now = UnixNow();
        bool accepted = false;
        services.Db().WithTransaction([&](Session& session) {
            // Reset at the start of the body, so a repeated run of it starts again from false.
            accepted = false;
            if (auto pending = session.QueryOne<std::int64_t, std::string>(
                    "SELECT id, language FROM pending_codes WHERE email = ? AND code_hash = ? AND created_at >= ?",
                    { email, hash, OldestLiveCode(services, now) })) {
                // Taken once: of two requests with the same code, one deletes it.
                if (session.Execute("DELETE FROM pending_codes WHERE id = ?", { std::get<0>(*pending) }) == 1) {
                    // The row keeps both the code hash and the device hash, which are what the
                    // repeat check below matches on.
                    session.Insert("INSERT INTO devices (email, device_code_hash, device_id_hash, verified, language, "
                                   "created_at, updated_at) VALUES (?, ?, ?, 1, ?, ?, ?) RETURNING id",
                        { email, hash, deviceHash, std::get<1>(*pending), now, now });
                    accepted = true;
                    // Leaves the lambda, skipping the repeat check once the code has been taken.
                    return;
                }
            }
            // The same code entered again on the same machine, e.g. after a lost reply.
            accepted = session
                           .QueryOne<std::int64_t>("SELECT id FROM devices WHERE email = ? AND verified = 1 AND "
                                                   "device_code_hash = ? AND device_id_hash = ?",
                               { email, hash, deviceHash })
                           .has_value();
        });
        // Neither a live pending code nor a verified device matched: the failure is counted before
        // the refusal, for RefuseWhileGuessing to weigh on later requests.
        if (!accepted) {
            CountFailedCheck(services, request);
            Refuse(Messages::kBadDeviceCode);
        }
        return ScriptReply::Ok();
    }

    // Any verified device of the address answers: rows with a name come first, then the latest
    // updated_at, then the highest id; no such row gives an empty name and "n".
    ScriptReply ReadUserName(ScriptServices& services, const ScriptRequest& request)
    {
        const Caller caller = Authenticate(services, request, "Email", "DeviceID");
        std::string name;
        bool optIn = false;
        services.Db().WithTransaction(
            [&](Session& session) {
                // The profile is the address's: a device verified later still shows the name given earlier.
                auto row = session.QueryOne<std::string, std::int64_t>(
                    "SELECT user_name, email_opt_in FROM devices WHERE email = ? AND verified = 1 "
                    "ORDER BY CASE WHEN user_name = '' THEN 1 ELSE 0 END, updated_at DESC, id DESC LIMIT 1",
                    { caller.email });
                name = row ? std::get<0>(*row) : std::string();
                optIn = row && std::get<1>(*row) != 0;
            },
            TransactionKind::SingleRead);
        ScriptReply reply = ScriptReply::Ok();
        reply.AddChild("Name", name);
        reply.AddChild("OptIn", optIn ? "y" : "n");
        return reply;
    }

    // Updates every verified device row of the address, which is why ReadUserName may read
    // whichever of them sorts first.
    ScriptReply StorePersonalDetails(ScriptServices& services, const ScriptRequest& request)
    {
        const Caller caller = Authenticate(services, request, "Email", "DeviceID");
        const std::string name = RequiredField(request, "Name");
        // Anything but exactly "y", an absent field included, stores opt-out.
        const bool optIn = OptionalField(request, "OptIn") == "y";
        const std::int64_t now = UnixNow();
        services.Db().WithTransaction([&](Session& session) {
            session.Execute(
                "UPDATE devices SET user_name = ?, email_opt_in = ?, updated_at = ? WHERE email = ? AND verified = 1",
                { name, optIn, now, caller.email });
        });
        return ScriptReply::Ok();
    }

    // Inserts and prunes in one transaction: the report that makes 101 leaves the newest 100 by
    // id, counted over all the account's devices.
    ScriptReply ReportProblem(ScriptServices& services, const ScriptRequest& request)
    {
        const Caller caller = Authenticate(services, request, "Email", "DeviceID");
        const std::string comments = RequiredField(request, "Comments", kMaxCommentBytes, TextLines::kMany);
        const std::int64_t now = UnixNow();
        services.Db().WithTransaction([&](Session& session) {
            session.Insert(
                "INSERT INTO problem_reports (device_id, comments, created_at) VALUES (?, ?, ?) RETURNING id",
                { caller.deviceId, comments, now });
            // An account keeps its latest reports only.
            session.Execute("DELETE FROM problem_reports WHERE device_id IN (SELECT id FROM devices WHERE email = ?) "
                            "AND id NOT IN (SELECT r.id FROM problem_reports r JOIN devices d ON d.id = r.device_id "
                            "WHERE d.email = ? ORDER BY r.id DESC LIMIT ?)",
                { caller.email, caller.email, kReportsKeptPerAccount });
        });
        // Mailed to the caller; empty "Msg1" or "Msg2" fall back to the English subject and text.
        SendMail(services, caller.email, OrDefault(MessageField(request, "Msg1"), "Your recent Cuemora problem report"),
            { OrDefault(MessageField(request, "Msg2"),
                "Thank you for your recent report, which will help us make improvements in future updates to the "
                "Cuemora app, for the benefit of all our customers.") });
        return ScriptReply::Ok();
    }

    // True only for one or more ASCII letters, so "de" passes while "", "de-CH" or "../x" fail.
    bool IsLanguageName(std::string_view language)
    {
        if (language.empty())
            return false;
        for (char c : language)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                return false;
        return true;
    }

    // Answers the whole named archive as one Base64 text; any failure to find, size or open it
    // gives the same refusal.
    ScriptReply GetTranslations(ScriptServices& services, const ScriptRequest& request)
    {
        Authenticate(services, request, "Rg", "DeviceID");
        const std::string language = RequiredField(request, "Language", kMaxLanguageBytes);
        // Letters only: the name becomes a file name in the translations folder.
        if (!IsLanguageName(language))
            Refuse(Messages::kNoTranslations);
        const std::filesystem::path archive
            = std::filesystem::path(services.Config().translationsFolder) / (language + ".zip");
        std::error_code failure;
        // The error_code form reports a missing file through `failure` instead of throwing, so
        // missing and oversized archives are refused alike.
        const std::uintmax_t size = std::filesystem::file_size(archive, failure);
        if (failure || size > kMaxTranslationBytes)
            Refuse(Messages::kNoTranslations);
        std::ifstream in(archive, std::ios::binary);
        if (!in)
            Refuse(Messages::kNoTranslations);
        std::ostringstream text;
        Poco::Base64Encoder encoder(text);
        // Line length 0 turns off Poco's line breaks, so "Data" is one unbroken line of Base64.
        encoder.rdbuf()->setLineLength(0);
        encoder << in.rdbuf();
        // Flushes the last partial group with its padding; without it the text would be cut short.
        encoder.close();

        ScriptReply reply = ScriptReply::Ok();
        ReplyElement& info = reply.AddChild("TranslationsInfo");
        // The name the application is given ends in ".dat", though the archive read ends in
        // ".zip".
        info.AddChild("Filename", language + ".dat");
        info.AddChild("Data", text.str());
        return reply;
    }

} // namespace

// Binds each script path the application calls to its handler through RegisterServiceScript.
void RegisterAccountScripts(ScriptRouter& router, ScriptServices& services)
{
    RegisterServiceScript(router, "/php/register.php", services, Register);
    RegisterServiceScript(router, "/php/verifycode.php", services, VerifyCode);
    RegisterServiceScript(router, "/php/read_username.php", services, ReadUserName);
    RegisterServiceScript(router, "/php/personal.php", services, StorePersonalDetails);
    RegisterServiceScript(router, "/php/problemreport.php", services, ReportProblem);
    RegisterServiceScript(router, "/php/gettranslations.php", services, GetTranslations);
}

} // namespace CuemoraServer
