#pragma once

#include "server/ScriptReply.h"
#include "server/ScriptRequest.h"
#include "server/text/Text.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace CuemoraServer {

class ScriptServices;
class ScriptRouter;

// A refusal the client caused, thrown by a script to answer "Success" 1 with `what()` as
// the "ErrorPrefix" the application shows. Anything else a script throws is the server's
// failure.
class ScriptRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Refuse(std::string message);

// Longest value of an ordinary field, in bytes: names, addresses, codes.
inline constexpr std::size_t kMaxFieldBytes = 1000;
// Longest free text: messages, comments, change lists.
inline constexpr std::size_t kMaxTextBytes = 256 * 1024;

// Every field of every request is clean text (IsCleanText, of many lines) before a script
// sees it; the readers below also refuse line breaks in a field of one line.

// The field's value without surrounding white space; refused when missing, empty, longer
// than `maxBytes` or broken into lines it may not have.
std::string RequiredField(const ScriptRequest& request, std::string_view name, std::size_t maxBytes = kMaxFieldBytes,
    TextLines lines = TextLines::kOne);
// The field's value without surrounding white space, empty when missing; refused when
// longer than `maxBytes` or broken into lines it may not have.
std::string OptionalField(const ScriptRequest& request, std::string_view name, std::size_t maxBytes = kMaxFieldBytes,
    TextLines lines = TextLines::kOne);
// A message text as the application wrote it, white space and lines included (texts end
// with ": " for what the server appends); empty when missing; refused when longer than
// kMaxTextBytes.
std::string MessageField(const ScriptRequest& request, std::string_view name);
// A decimal field from `min` to `max`.
std::int64_t NumberField(const ScriptRequest& request, std::string_view name, std::int64_t min, std::int64_t max);

// Seconds since the Unix epoch.
std::int64_t UnixNow();

// Who sent a request, once the device code has been checked.
struct Caller {
    std::int64_t deviceId = 0;
    std::string email;
};

// Checks the address in `emailField` and the device code in `codeField` against the
// verified devices. Refuses an unknown pair, and every check of a client address or e-mail
// address that has failed too often within a minute, right code or not.
Caller Authenticate(
    ScriptServices& services, const ScriptRequest& request, std::string_view emailField, std::string_view codeField);

// Code checks (device codes, invitation codes) count only their failures, per client
// address group: past the limit within a minute, every further check from there is refused
// before the code is looked at, so a right guess is refused too. They are not counted per
// e-mail address, so that nobody can lock a user out of his own account by sending wrong
// codes for his address.
void RefuseWhileGuessing(ScriptServices& services, const ScriptRequest& request);
// Counts one failed check for the client address group.
void CountFailedCheck(ScriptServices& services, const ScriptRequest& request);
// Counts one registration for the client address group and one mailed code for the e-mail
// address; refuses past either limit, so that the server mails no stranger's mailbox full.
void CountRegistration(ScriptServices& services, const ScriptRequest& request, const std::string& email);

// Sends one message now: for what the user waits for (a device code, the acknowledgement of
// a report). Refuses with the mail failure message when the transport does not take it
// (the detail is logged).
void SendMail(ScriptServices& services, const std::string& to, const std::string& subject,
    const std::vector<std::string>& paragraphs);

// Who a notice is counted against: the account that causes it and the production it concerns.
struct NoticeSender {
    std::string account;
    std::int64_t productionId = 0;
};
// What a notice past an hourly quota does to its request.
enum class OverQuota {
    // The request is refused: the notice is what it asks for.
    kRefuse,
    // The request goes on without it (logged): the notice follows work already done.
    kDrop,
};
// Queues one notice for each recipient, each address once, for the sender to deliver after
// the reply; all of them or, past the sender's hourly quotas, none.
void QueueNotices(ScriptServices& services, const NoticeSender& sender, const std::vector<std::string>& recipients,
    const std::string& subject, const std::vector<std::string>& paragraphs, OverQuota overQuota);

// A script with the services it needs.
using ServiceScript = std::function<ScriptReply(ScriptServices&, const ScriptRequest&)>;
// Registers `script` at `path`, answering its refusals as failure replies. A request with
// a field that is not clean text is refused before the script runs; a database without
// room answers kStorageFull.
void RegisterServiceScript(ScriptRouter& router, std::string path, ScriptServices& services, ServiceScript script);

} // namespace CuemoraServer
