/*
 * Keeps outgoing mail as mail_queue rows and sends it from one thread per instance. Enqueue writes
 * rows in the caller's transaction; Wake nudges the thread, which otherwise looks every second.
 * SendDue reads up to 20 due, unclaimed rows and claims each with a conditional update, so only
 * one process sends a given message. Send then either deletes the row or reschedules it with a
 * doubling wait, deleting it instead once it is more than a day old.
 */
#include "server/scripts/MailQueue.h"

#include "server/AccessLog.h"
#include "server/db/Database.h"
#include "server/db/DatabaseError.h"
#include "server/db/Session.h"
#include "server/mail/MailBuilder.h"
#include "server/mail/Mailer.h"
#include "server/scripts/ScriptSupport.h"

#include "foundation/String.h"

#include <algorithm>

namespace CuemoraServer {

namespace {

    // The paragraphs of a message in one column. Fields never hold control characters, so
    // the unit separator cannot occur in them.
    constexpr char kParagraphSeparator = '\x1f';
    // How long a claim keeps other senders off a message: far longer than one hand-over.
    constexpr std::int64_t kClaimSeconds = 600;
    // How often the queue is looked at when nothing wakes the sender: messages queued by
    // other processes, and retries that have come due.
    constexpr auto kPollInterval = std::chrono::seconds(1);
    // Waits stop doubling here; after about a day of attempts a message is given up.
    constexpr std::int64_t kLongestWaitSeconds = 3600;
    constexpr std::int64_t kGiveUpAfterSeconds = 24 * 3600;

    // Splits at each separator; e.g. "a", separator, "b" gives "a" and "b", and an empty body
    // gives one empty paragraph.
    std::vector<std::string> Paragraphs(const std::string& body)
    {
        std::vector<std::string> paragraphs;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = body.find(kParagraphSeparator, start);
            // At the last paragraph end is npos; substr clamps the length to the string's end, so
            // the remainder is taken.
            paragraphs.push_back(body.substr(start, end - start));
            if (end == std::string::npos)
                return paragraphs;
            start = end + 1;
        }
    }

} // namespace

MailQueue::MailQueue(Database& database, Mailer& mailer, AccessLog& log, std::chrono::seconds firstRetry)
    : m_database(database)
    , m_mailer(mailer)
    , m_log(log)
    , m_firstRetry(std::max(firstRetry, std::chrono::seconds(1)))
    , m_sender([this] { Run(); })
{
}

MailQueue::~MailQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_sender.join();
}

// Paragraphs are joined into one column; empty recipients queue nothing.
void MailQueue::Enqueue(Session& session, const std::vector<std::string>& recipients, const std::string& subject,
    const std::vector<std::string>& paragraphs, std::int64_t now)
{
    std::string body;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            body += kParagraphSeparator;
        body += paragraphs[i];
    }
    for (const std::string& recipient : recipients)
        session.Execute("INSERT INTO mail_queue (recipient, subject, body, created_at, next_attempt_at) "
                        "VALUES (?, ?, ?, ?, ?)",
            { recipient, subject, body, now, now });
}

void MailQueue::Wake()
{
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_wake.notify_all();
}

// After a batch it loops without waiting, draining a backlog; otherwise it waits up to
// kPollInterval for Wake or the destructor.
void MailQueue::Run()
{
    for (;;) {
        bool sent = false;
        try {
            sent = SendDue();
        } catch (const std::exception& error) {
            m_log.Error("mail-queue-failed", error.what());
        }
        std::unique_lock lock(m_mutex);
        if (!sent)
            m_wake.wait_for(lock, kPollInterval, [this] { return m_woken || m_stopping; });
        // Cleared each round, so a Wake that arrived during a send costs at most one extra look.
        m_woken = false;
        if (m_stopping)
            return;
    }
}

bool MailQueue::SendDue()
{
    const std::int64_t now = UnixNow();
    std::vector<std::tuple<std::int64_t, std::string, std::string, std::string, std::int64_t>> due;
    m_database.WithTransaction(
        [&](Session& session) {
            due = session.Query<std::int64_t, std::string, std::string, std::string, std::int64_t>(
                "SELECT id, recipient, subject, body, attempts FROM mail_queue "
                "WHERE next_attempt_at <= ? AND claimed_until < ? ORDER BY id LIMIT 20", // a batch a look
                { now, now });
        },
        TransactionKind::SingleRead);
    for (const auto& [id, recipient, subject, body, attempts] : due) {
        {
            std::lock_guard lock(m_mutex);
            // Checked between messages, so the destructor waits for one hand-over at most, not a
            // whole batch.
            if (m_stopping)
                return false;
        }
        bool claimed = false;
        m_database.WithTransaction([&](Session& session) {
            // Only one of several processes racing for the row sees its claimed_until still in the
            // past, so exactly one update returns 1.
            claimed = session.Execute("UPDATE mail_queue SET claimed_until = ? WHERE id = ? AND claimed_until < ?",
                          { now + kClaimSeconds, id, now })
                == 1;
        });
        if (claimed)
            Send(id, recipient, subject, body, attempts);
    }
    // True for any batch found, even when other processes claimed all of it.
    return !due.empty();
}

void MailQueue::Send(std::int64_t id, const std::string& recipient, const std::string& subject, const std::string& body,
    std::int64_t attempts)
{
    OutgoingMail mail = BuildMail(subject, Paragraphs(body));
    mail.to.address = recipient;
    Orvex::ErrorInfo* error = m_mailer.Send(mail);
    if (!error) {
        m_database.WithTransaction(
            [&](Session& session) { session.Execute("DELETE FROM mail_queue WHERE id = ?", { id }); });
        return;
    }
    m_log.Error("mail-failed", Orvex::ToUTF8(error->Text()));
    // The error object is deleted here once its text is logged.
    delete error;

    const std::int64_t now = UnixNow();
    // firstRetry doubled per earlier attempt, the shift capped at 20; e.g. 60 s gives 60, 480
    // after 3 attempts, and 3600 instead of 3840 after 6.
    const std::int64_t wait
        = std::min<std::int64_t>(m_firstRetry.count() << std::min<std::int64_t>(attempts, 20), kLongestWaitSeconds);
    bool abandoned = false;
    m_database.WithTransaction([&](Session& session) {
        // The day is counted from created_at, not from the last attempt.
        abandoned = session.Execute(
                        "DELETE FROM mail_queue WHERE id = ? AND created_at < ?", { id, now - kGiveUpAfterSeconds })
            == 1;
        // claimed_until back to 0 lets any process claim the row once next_attempt_at comes due.
        if (!abandoned)
            session.Execute(
                "UPDATE mail_queue SET attempts = attempts + 1, next_attempt_at = ?, claimed_until = 0 WHERE id = ?",
                { now + wait, id });
    });
    if (abandoned)
        m_log.Error("mail-abandoned", "a message the relay refused for a day");
}

} // namespace CuemoraServer
