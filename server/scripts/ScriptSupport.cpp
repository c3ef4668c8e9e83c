/*
 * Helpers that every script shares: field readers, rate-limit checks for code guessing,
 * registrations and notices, device authentication, immediate mail, and the wrapper that registers
 * scripts. Refusals are thrown as ScriptRefusal. The wrapper in RegisterServiceScript catches
 * them, and a storage-full DatabaseError, and turns them into failure replies. The helpers
 * therefore expect to run inside a script registered through it. All limiters count in one shared
 * rate event store, so limit keys of the form "purpose:kind:who" keep their counts apart.
 */
#include "server/scripts/ScriptSupport.h"

#include "server/AccessLog.h"
#include "server/RequestCost.h"
#include "server/ScriptRouter.h"
#include "server/db/Database.h"
#include "server/db/DatabaseError.h"
#include "server/db/Session.h"
#include "server/mail/MailBuilder.h"
#include "server/mail/Mailer.h"
#include "server/scripts/MailQueue.h"
#include "server/scripts/ScriptMessages.h"
#include "server/scripts/ScriptServices.h"
#include "server/security/ClientGroup.h"
#include "server/security/Codes.h"
#include "server/security/RateLimiter.h"

#include "foundation/String.h"

#include <algorithm>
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

    // Only kRefused counts as a refusal; any other verdict lets the request pass.
    bool Refused(RateLimiter::Verdict verdict) { return verdict == RateLimiter::Verdict::kRefused; }

    std::string FailedCheckKey(const ScriptRequest& request)
    {
        // Authenticate also reads this key directly in SQL, so the key must be built only here for
        // both uses to agree.
        return LimitKey("codecheck", "addr", ClientGroup(request.clientAddress));
    }

    // The field a request may not carry, if any: each must be text both databases store alike.
    const std::string* UncleanField(const ScriptRequest& request)
    {
        // The name is checked as one line and the value as many. The returned pointer refers into
        // request.fields, so it is valid only while the request lives.
        for (const auto& [name, value] : request.fields)
            if (!IsCleanText(name, TextLines::kOne) || !IsCleanText(value, TextLines::kMany))
                return &name;
        return nullptr;
    }

    Orvex::ErrorInfo* Send(ScriptServices& services, const std::string& to, const std::string& subject,
        const std::vector<std::string>& paragraphs)
    {
        // The recipient is set after BuildMail, which takes only the subject and paragraphs.
        OutgoingMail mail = BuildMail(subject, paragraphs);
        mail.to.address = to;
        // Counted before sending, so a mail the transport refuses is still counted.
        RequestCost::CountMails(1);
        return services.Mail().Send(mail);
    }

    void LogMailFailure(ScriptServices& services, Orvex::ErrorInfo* error)
    {
        services.Log().Error("mail-failed", Orvex::ToUTF8(error->Text()));
        // Takes ownership of the error and deletes it once its text is logged.
        delete error;
    }

} // namespace

void Refuse(std::string message) { throw ScriptRefusal(message); }

std::string OptionalField(const ScriptRequest& request, std::string_view name, std::size_t maxBytes, TextLines lines)
{
    const std::string* value = request.Find(name);
    // A missing field reads as empty, the same as a field of only white space.
    if (!value)
        return {};
    const std::string_view trimmed = Trimmed(*value);
    // The length is checked after trimming, so surrounding white space does not count toward
    // maxBytes.
    if (trimmed.size() > maxBytes || !IsCleanText(trimmed, lines))
        Refuse(Messages::kBadField + std::string(name) + ".");
    return std::string(trimmed);
}

std::string RequiredField(const ScriptRequest& request, std::string_view name, std::size_t maxBytes, TextLines lines)
{
    std::string value = OptionalField(request, name, maxBytes, lines);
    // Empty after trimming is reported as missing, not as unusable.
    if (value.empty())
        Refuse(Messages::kMissingField + std::string(name) + ".");
    return value;
}

std::string MessageField(const ScriptRequest& request, std::string_view name)
{
    const std::string* value = request.Find(name);
    // The value is neither trimmed nor checked again here. It relies on the clean-text check the
    // wrapper made on every field.
    if (value && value->size() > kMaxTextBytes)
        Refuse(Messages::kBadField + std::string(name) + ".");
    return value ? *value : std::string();
}

std::int64_t NumberField(const ScriptRequest& request, std::string_view name, std::int64_t min, std::int64_t max)
{
    // Twenty bytes holds any int64 in decimal, including a minus sign.
    const std::string text = RequiredField(request, name, 20);
    std::int64_t number = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Example: "12x" stops early and is refused. "99999999999999999999" is out of range for int64
    // and is refused. "5" with min 1 and max 3 fails the range check.
    if (problem != std::errc() || end != text.data() + text.size() || number < min || number > max)
        Refuse(Messages::kBadField + std::string(name) + ".");
    return number;
}

std::int64_t UnixNow()
{
    // Uses the system clock, so it follows changes to the wall clock.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void RefuseWhileGuessing(ScriptServices& services, const ScriptRequest& request)
{
    // Peek only reads the count, so this check itself adds nothing to it.
    if (Refused(services.CodeChecks().Peek(FailedCheckKey(request))))
        Refuse(Messages::kTooManyAttempts);
}

void CountFailedCheck(ScriptServices& services, const ScriptRequest& request)
{
    // Check records one event under the key; its verdict is ignored here.
    services.CodeChecks().Check(FailedCheckKey(request));
}

void CountRegistration(ScriptServices& services, const ScriptRequest& request, const std::string& email)
{
    // An address that has had its codes costs the client nothing: it is asked first.
    const std::string byEmail = LimitKey("register", "email", email);
    // The e-mail limit is peeked first and costs nothing. The address Check then counts, and the
    // e-mail Check counts last. If the address limit refuses, the e-mail address is not charged.
    // If the e-mail limit is already full, neither count grows.
    if (Refused(services.RegistrationsPerEmail().Peek(byEmail))
        || Refused(services.Registrations().Check(LimitKey("register", "addr", ClientGroup(request.clientAddress))))
        || Refused(services.RegistrationsPerEmail().Check(byEmail)))
        Refuse(Messages::kTooManyAttempts);
}

Caller Authenticate(
    ScriptServices& services, const ScriptRequest& request, std::string_view emailField, std::string_view codeField)
{
    // Both values are normalised before hashing and matching, so equivalent spellings find the
    // same device.
    const std::string email = NormaliseEmail(RequiredField(request, emailField));
    const std::string code = NormaliseCode(RequiredField(request, codeField));
    const RateLimiter& limiter = services.CodeChecks();
    // Example: a 60-second window at time 1000 counts failures from 940 onward.
    const std::int64_t windowStart
        = UnixNow() - std::chrono::duration_cast<std::chrono::seconds>(limiter.Window()).count();
    const std::string hash = services.Hash(code);

    // Every request asks: the count of failed checks and the device in one statement.
    std::int64_t failed = 0;
    std::optional<std::int64_t> device;
    services.Db().WithTransaction(
        [&](Session& session) {
            // COUNT always yields one value. The device is null when no verified device matches
            // both the hash and the address.
            auto row = session.QueryOne<std::int64_t, std::optional<std::int64_t>>(
                "SELECT (SELECT COUNT(*) FROM rate_events WHERE event_key = ? AND occurred_at >= ?), "
                "(SELECT id FROM devices WHERE device_code_hash = ? AND email = ? AND verified = 1)",
                { FailedCheckKey(request), windowStart, hash, email });
            // A missing row is read as no failures and no device.
            failed = row ? std::get<0>(*row) : 0;
            device = row ? std::get<1>(*row) : std::nullopt;
        },
        TransactionKind::SingleRead);
    // Tested before the device result, so a right code is also refused while the limit is
    // exceeded.
    if (limiter.Exceeded(static_cast<std::size_t>(failed)))
        Refuse(Messages::kTooManyAttempts);
    if (!device) {
        // Only failed checks are counted, so a successful login never uses up the limit.
        CountFailedCheck(services, request);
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

void QueueNotices(ScriptServices& services, const NoticeSender& sender, const std::vector<std::string>& recipients,
    const std::string& subject, const std::vector<std::string>& paragraphs, OverQuota overQuota)
{
    // Keeps the first occurrence of each address in its original order.
    std::vector<std::string> distinct;
    for (const std::string& recipient : recipients)
        if (std::find(distinct.begin(), distinct.end(), recipient) == distinct.end())
            distinct.push_back(recipient);
    if (distinct.empty())
        return;
    const std::string byAccount = LimitKey("notice", "account", sender.account);
    const std::string byProduction = LimitKey("notice", "production", std::to_string(sender.productionId));
    RateLimiter& perAccount = services.NoticesPerAccount();
    RateLimiter& perProduction = services.NoticesPerProduction();
    // The production quota is peeked, then the account Check counts, then the production Check
    // counts. Each step weighs distinct.size() events, so a refusal at the peek charges nothing.
    if (Refused(perProduction.Peek(byProduction, distinct.size()))
        || Refused(perAccount.Check(byAccount, distinct.size()))
        || Refused(perProduction.Check(byProduction, distinct.size()))) {
        if (overQuota == OverQuota::kRefuse)
            Refuse(Messages::kTooManyNotices);
        // Reached only under kDrop; the request succeeds without its notices.
        services.Log().Info("notice-over-quota", std::to_string(distinct.size()) + " notices not sent");
        return;
    }
    const std::int64_t now = UnixNow();
    services.Db().WithTransaction(
        [&](Session& session) { MailQueue::Enqueue(session, distinct, subject, paragraphs, now); });
    RequestCost::CountMails(distinct.size());
    services.Notices().Wake();
}

void RegisterServiceScript(ScriptRouter& router, std::string path, ScriptServices& services, ServiceScript script)
{
    // Services are captured by reference and must outlive the router's use of this script.
    router.Register(std::move(path), [&services, script = std::move(script)](const ScriptRequest& request) {
        try {
            if (const std::string* name = UncleanField(request))
                // The name itself may be what is unclean: it is not repeated unless it is text.
                Refuse(Messages::kBadField + (IsCleanText(*name, TextLines::kOne) ? *name : std::string("name")) + ".");
            return script(services, request);
        } catch (const ScriptRefusal& refusal) {
            // Every refusal answers with code 1 and the refusal's text.
            return ScriptReply::Failure(1, refusal.what());
        } catch (const DatabaseError& error) {
            if (error.GetKind() != DatabaseError::Kind::Full)
                throw;
            services.Log().Error("storage-full", error.what());
            return ScriptReply::Failure(1, Messages::kStorageFull);
        }
    });
}

} // namespace CuemoraServer
