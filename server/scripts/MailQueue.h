#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CuemoraServer {

class AccessLog;
class Database;
class Mailer;
class Session;

// The mail that scripts send after their reply: notices to members and directors. Kept in
// the database, so that a request queues all its messages or none and a message is sent
// once however often the request is retried, and sent by a thread of its own, so that no
// request waits on the relay. Every server process sharing the database sends from the
// same queue: a message is claimed before it is sent. A message the relay refuses is tried
// again later, less often each time, and given up (and logged) after a day.
class MailQueue {
public:
    // `firstRetry`: the wait before the first new attempt; each later wait is twice the last.
    MailQueue(Database& database, Mailer& mailer, AccessLog& log, std::chrono::seconds firstRetry);
    // Stops the sender, letting a message being handed over finish.
    ~MailQueue();
    MailQueue(const MailQueue&) = delete;
    MailQueue& operator=(const MailQueue&) = delete;

    // One message for each recipient, queued in the caller's transaction.
    static void Enqueue(Session& session, const std::vector<std::string>& recipients, const std::string& subject,
        const std::vector<std::string>& paragraphs, std::int64_t now);
    // Tells the sender that messages wait: after the transaction that queued them.
    void Wake();

private:
    void Run();
    // Sends what is due; whether anything was.
    bool SendDue();
    void Send(std::int64_t id, const std::string& recipient, const std::string& subject, const std::string& body,
        std::int64_t attempts);

    Database& m_database;
    Mailer& m_mailer;
    AccessLog& m_log;
    const std::chrono::seconds m_firstRetry;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken = false;
    bool m_stopping = false;
    std::thread m_sender;
};

} // namespace CuemoraServer
