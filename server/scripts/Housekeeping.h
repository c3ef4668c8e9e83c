#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace CuemoraServer {

class AccessLog;
class Database;

// What the server keeps only for a while, cleared by a thread of its own: device codes
// never entered, uploads abandoned part-way, packages superseded by newer ones once no
// download fetches them, finished downloads, and the change lists and
// problem reports beyond what is kept. Every server process sharing the database may run
// it: each pass is a few deletes that any of them may do.
class Housekeeping {
public:
    struct Keep {
        // A mailed code, and an unfinished upload, live this long.
        std::int64_t codeSeconds = 24 * 3600;
        std::int64_t unfinishedUploadSeconds = 24 * 3600;
        // The change lists of a production's latest commits.
        std::int64_t commits = 100;
        // Problem reports older than this (each account keeps only its latest as it reports).
        std::int64_t reportSeconds = 365 * 24 * 3600;
    };

    // Runs a pass at once and then every `interval`.
    Housekeeping(Database& database, AccessLog& log, const Keep& keep, std::chrono::seconds interval);
    ~Housekeeping();
    Housekeeping(const Housekeeping&) = delete;
    Housekeeping& operator=(const Housekeeping&) = delete;

    // One pass, on the calling thread; the rows deleted.
    static std::size_t Pass(Database& database, const Keep& keep, std::int64_t now);

private:
    void Run();

    Database& m_database;
    AccessLog& m_log;
    const Keep m_keep;
    const std::chrono::seconds m_interval;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace CuemoraServer
