// Registration, device verification, the user's profile, problem reports and the
// translation archives.
#include "server/scripts/Scripts.h"

#include "server/ServerConfig.h"
#include "server/db/Database.h"
#include "server/db/Session.h"
#include "server/mail/Mailer.h"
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
    constexpr std::size_t kMaxLanguageBytes = 40;
    constexpr std::size_t kMaxCommentBytes = 64 * 1024;

    std::string OrDefault(std::string text, const char* fallback) { return text.empty() ? fallback : text; }

    ScriptReply Register(ScriptServices& services, const ScriptRequest& request)
    {
        const std::string email = NormaliseEmail(RequiredField(request, "Email"));
        if (!IsAcceptableMailAddress(email))
            Refuse(Messages::kBadEmail);
        const std::string language = OptionalField(request, "Native", kMaxLanguageBytes);
        CountRegistration(services, email);

        const std::string code = NewDeviceCode();
        const std::string hash = services.Hash(code);
        const std::int64_t now = UnixNow();
        services.Db().WithTransaction([&](Session& session) {
            // One code waits per address: asking again replaces it.
            if (auto pending = session.QueryOne<std::int64_t>(
                    "SELECT id FROM devices WHERE email = ? AND verified = 0 ORDER BY id DESC LIMIT 1", { email }))
                session.Execute("UPDATE devices SET pending_code_hash = ?, language = ?, updated_at = ? WHERE id = ?",
                    { hash, language, now, std::get<0>(*pending) });
            else
                session.Insert("INSERT INTO devices (email, pending_code_hash, language, created_at, updated_at) "
                               "VALUES (?, ?, ?, ?, ?) RETURNING id",
                    { email, hash, language, now, now });
        });

        const std::string subject = OrDefault(MessageField(request, "str1"), "Cuemora");
        SendMail(services, email, subject,
            { OrDefault(
                  MessageField(request, "str2"), "Here is the code to enter in the device code screen of the app: ")
                    + code,
                OrDefault(MessageField(request, "str3"),
                    "Please ensure it is entered on the device for which you registered the app."),
                OrDefault(MessageField(request, "str4"),
                    "If you did not request to register on Cuemora, then please delete and ignore this email.") });
        return ScriptReply::Ok();
    }

    ScriptReply VerifyCode(ScriptServices& services, const ScriptRequest& request)
    {
        const std::string email = NormaliseEmail(RequiredField(request, "Email"));
        const std::string code = NormaliseCode(RequiredField(request, "DeviceID"));
        const std::string deviceHash = services.Hash(RequiredField(request, "DeviceID2"));
        RefuseWhileGuessing(services, request, email);

        const std::string hash = services.Hash(code);
        const std::int64_t now = UnixNow();
        bool accepted = false;
        services.Db().WithTransaction([&](Session& session) {
            accepted = false;
            if (auto pending = session.QueryOne<std::int64_t>(
                    "SELECT id FROM devices WHERE email = ? AND verified = 0 AND pending_code_hash = ?",
                    { email, hash })) {
                session.Execute("UPDATE devices SET device_code_hash = ?, device_id_hash = ?, verified = 1, "
                                "pending_code_hash = NULL, updated_at = ? WHERE id = ?",
                    { hash, deviceHash, now, std::get<0>(*pending) });
                accepted = true;
                return;
            }
            // The same code entered again on the same machine, e.g. after a lost reply.
            accepted = session
                           .QueryOne<std::int64_t>("SELECT id FROM devices WHERE email = ? AND verified = 1 AND "
                                                   "device_code_hash = ? AND device_id_hash = ?",
                               { email, hash, deviceHash })
                           .has_value();
        });
        if (!accepted) {
            CountFailedCheck(services, request, email);
            Refuse(Messages::kBadDeviceCode);
        }
        return ScriptReply::Ok();
    }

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

    ScriptReply StorePersonalDetails(ScriptServices& services, const ScriptRequest& request)
    {
        const Caller caller = Authenticate(services, request, "Email", "DeviceID");
        const std::string name = RequiredField(request, "Name");
        const bool optIn = OptionalField(request, "OptIn") == "y";
        const std::int64_t now = UnixNow();
        services.Db().WithTransaction([&](Session& session) {
            session.Execute(
                "UPDATE devices SET user_name = ?, email_opt_in = ?, updated_at = ? WHERE email = ? AND verified = 1",
                { name, optIn, now, caller.email });
        });
        return ScriptReply::Ok();
    }

    ScriptReply ReportProblem(ScriptServices& services, const ScriptRequest& request)
    {
        const Caller caller = Authenticate(services, request, "Email", "DeviceID");
        const std::string comments = RequiredField(request, "Comments", kMaxCommentBytes);
        const std::int64_t now = UnixNow();
        services.Db().WithTransaction([&](Session& session) {
            session.Insert(
                "INSERT INTO problem_reports (device_id, comments, created_at) VALUES (?, ?, ?) RETURNING id",
                { caller.deviceId, comments, now });
        });
        SendMail(services, caller.email, OrDefault(MessageField(request, "Msg1"), "Your recent Cuemora problem report"),
            { OrDefault(MessageField(request, "Msg2"),
                "Thank you for your recent report, which will help us make improvements in future updates to the "
                "Cuemora app, for the benefit of all our customers.") });
        return ScriptReply::Ok();
    }

    bool IsLanguageName(std::string_view language)
    {
        if (language.empty())
            return false;
        for (char c : language)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
                return false;
        return true;
    }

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
        const std::uintmax_t size = std::filesystem::file_size(archive, failure);
        if (failure || size > kMaxTranslationBytes)
            Refuse(Messages::kNoTranslations);
        std::ifstream in(archive, std::ios::binary);
        if (!in)
            Refuse(Messages::kNoTranslations);
        std::ostringstream text;
        Poco::Base64Encoder encoder(text);
        encoder.rdbuf()->setLineLength(0);
        encoder << in.rdbuf();
        encoder.close();

        ScriptReply reply = ScriptReply::Ok();
        ReplyElement& info = reply.AddChild("TranslationsInfo");
        info.AddChild("Filename", language + ".dat");
        info.AddChild("Data", text.str());
        return reply;
    }

} // namespace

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
