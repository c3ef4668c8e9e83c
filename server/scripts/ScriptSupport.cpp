#include "server/scripts/ScriptSupport.h"

#include "server/AccessLog.h"
#include "server/ScriptRouter.h"
#include "server/db/Database.h"
#include "server/db/Session.h"
#include "server/mail/MailBuilder.h"
#include "server/mail/Mailer.h"
#include "server/scripts/ScriptMessages.h"
#include "server/scripts/ScriptServices.h"
#include "server/security/Codes.h"
#include "server/security/RateLimiter.h"

#include "foundation/String.h"

#include <charconv>
#include <chrono>
#include <optional>

namespace CuemoraServer {

namespace {

    std::string LimitKey(std::string_view purpose, std::string_view kind, std::string_view who)
    {
        std::string key(purpose);
        key += ':';
        key += kind;
        key += ':';
        key += who;
        return key;
    }

    bool Refused(RateLimiter::Verdict verdict) { return verdict == RateLimiter::Verdict::kRefused; }

    Orvex::ErrorInfo* Send(ScriptServices& services, const std::string& to, const std::string& subject,
        const std::vector<std::string>& paragraphs)
    {
        OutgoingMail mail = BuildMail(subject, paragraphs);
        mail.to.address = to;
        return services.Mail().Send(mail);
    }

    void LogMailFailure(ScriptServices& services, Orvex::ErrorInfo* error)
    {
        services.Log().Error("mail-failed", Orvex::ToUTF8(error->Text()));
        delete error;
    }

} // namespace

void Refuse(std::string message) { throw ScriptRefusal(message); }

std::string OptionalField(const ScriptRequest& request, std::string_view name, std::size_t maxBytes)
{
    const std::string* value = request.Find(name);
    if (!value)
        return {};
    const std::string_view trimmed = Trimmed(*value);
    if (trimmed.size() > maxBytes)
        Refuse(Messages::kBadField + std::string(name) + ".");
    return std::string(trimmed);
}

std::string RequiredField(const ScriptRequest& request, std::string_view name, std::size_t maxBytes)
{
    std::string value = OptionalField(request, name, maxBytes);
    if (value.empty())
        Refuse(Messages::kMissingField + std::string(name) + ".");
    return value;
}

std::string MessageField(const ScriptRequest& request, std::string_view name)
{
    const std::string* value = request.Find(name);
    if (value && value->size() > kMaxTextBytes)
        Refuse(Messages::kBadField + std::string(name) + ".");
    return value ? *value : std::string();
}

std::int64_t NumberField(const ScriptRequest& request, std::string_view name, std::int64_t min, std::int64_t max)
{
    const std::string text = RequiredField(request, name, 20);
    std::int64_t number = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (problem != std::errc() || end != text.data() + text.size() || number < min || number > max)
        Refuse(Messages::kBadField + std::string(name) + ".");
    return number;
}

std::int64_t UnixNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void RefuseWhileGuessing(ScriptServices& services, const ScriptRequest& request, const std::string& email)
{
    RateLimiter& limiter = services.CodeChecks();
    if (Refused(limiter.Peek(LimitKey("codecheck", "addr", request.clientAddress)))
        || Refused(limiter.Peek(LimitKey("codecheck", "client", email))))
        Refuse(Messages::kTooManyAttempts);
}

void CountFailedCheck(ScriptServices& services, const ScriptRequest& request, const std::string& email)
{
    RateLimiter& limiter = services.CodeChecks();
    limiter.Check(LimitKey("codecheck", "addr", request.clientAddress));
    limiter.Check(LimitKey("codecheck", "client", email));
}

void CountRegistration(ScriptServices& services, const std::string& email)
{
    if (Refused(services.CodeChecks().Check(LimitKey("register", "client", email))))
        Refuse(Messages::kTooManyAttempts);
}

Caller Authenticate(
    ScriptServices& services, const ScriptRequest& request, std::string_view emailField, std::string_view codeField)
{
    const std::string email = NormaliseEmail(RequiredField(request, emailField));
    const std::string code = NormaliseCode(RequiredField(request, codeField));
    const std::string byAddress = LimitKey("codecheck", "addr", request.clientAddress);
    const std::string byClient = LimitKey("codecheck", "client", email);
    const std::int64_t windowStart
        = UnixNow() - std::chrono::duration_cast<std::chrono::seconds>(RateLimiter::kWindow).count();
    const std::string hash = services.Hash(code);

    // Every request asks: the two counts of failed checks and the device in one statement.
    std::int64_t failedByAddress = 0;
    std::int64_t failedByClient = 0;
    std::optional<std::int64_t> device;
    services.Db().WithTransaction(
        [&](Session& session) {
            auto row = session.QueryOne<std::int64_t, std::int64_t, std::optional<std::int64_t>>(
                "SELECT (SELECT COUNT(*) FROM rate_events WHERE event_key = ? AND occurred_at >= ?), "
                "(SELECT COUNT(*) FROM rate_events WHERE event_key = ? AND occurred_at >= ?), "
                "(SELECT id FROM devices WHERE device_code_hash = ? AND email = ? AND verified = 1)",
                { byAddress, windowStart, byClient, windowStart, hash, email });
            failedByAddress = row ? std::get<0>(*row) : 0;
            failedByClient = row ? std::get<1>(*row) : 0;
            device = row ? std::get<2>(*row) : std::nullopt;
        },
        TransactionKind::SingleRead);
    const RateLimiter& limiter = services.CodeChecks();
    if (limiter.Exceeded(static_cast<std::size_t>(failedByAddress))
        || limiter.Exceeded(static_cast<std::size_t>(failedByClient)))
        Refuse(Messages::kTooManyAttempts);
    if (!device) {
        CountFailedCheck(services, request, email);
        Refuse(Messages::kNotRegistered);
    }
    return Caller { *device, email };
}

void SendMail(ScriptServices& services, const std::string& to, const std::string& subject,
    const std::vector<std::string>& paragraphs)
{
    if (Orvex::ErrorInfo* error = Send(services, to, subject, paragraphs)) {
        LogMailFailure(services, error);
        Refuse(Messages::kMailFailed);
    }
}

void SendMailLogged(ScriptServices& services, const std::string& to, const std::string& subject,
    const std::vector<std::string>& paragraphs)
{
    if (Orvex::ErrorInfo* error = Send(services, to, subject, paragraphs))
        LogMailFailure(services, error);
}

void RegisterServiceScript(ScriptRouter& router, std::string path, ScriptServices& services, ServiceScript script)
{
    router.Register(std::move(path), [&services, script = std::move(script)](const ScriptRequest& request) {
        try {
            return script(services, request);
        } catch (const ScriptRefusal& refusal) {
            return ScriptReply::Failure(1, refusal.what());
        }
    });
}

} // namespace CuemoraServer
