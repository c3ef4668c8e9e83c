/*
 * Deletes rows the server keeps only for a while, on a thread of its own. The constructor starts
 * that thread, which runs Pass at once and then after each interval until the destructor sets
 * m_stopping under the mutex, wakes it and joins it. Pass runs six deletes, each in its own
 * transaction, and returns the sum of rows removed. A failing pass is logged and the next interval
 * tries again.
 */
#include "server/scripts/Housekeeping.h"

#include "server/AccessLog.h"
#include "server/db/Database.h"
#include "server/db/PackageStore.h"
#include "server/db/Session.h"
#include "server/scripts/ScriptSupport.h"

#include <exception>
#include <string>

namespace CuemoraServer {

// m_thread is declared last, so it starts only after every other member has been initialised for
// Run to use.
Housekeeping::Housekeeping(Database& database, AccessLog& log, const Keep& keep, std::chrono::seconds interval)
    : m_database(database)
    , m_log(log)
    , m_keep(keep)
    , m_interval(interval)
    , m_thread([this] { Run(); })
{
}

Housekeeping::~Housekeeping()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so the flag cannot slip between Run's predicate check and its wait.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

std::size_t Housekeeping::Pass(Database& database, const Keep& keep, std::int64_t now)
{
    std::size_t deleted = 0;
    // Downloads older than the grace are dropped, and only downloads younger than it keep a
    // superseded package alive.
    const std::int64_t downloadGrace = PackageStore::kDownloadGraceSeconds;
    // Each in a transaction of its own, so that no pass holds the database for long.
    const auto run
        = [&](auto&& body) { database.WithTransaction([&](Session& session) { deleted += body(session); }); };
    run([&](Session& s) {
        return s.Execute("DELETE FROM pending_codes WHERE created_at < ?", { now - keep.codeSeconds });
    });
    run([&](Session& s) {
        return s.Execute(
            "DELETE FROM packages WHERE complete = 0 AND created_at < ?", { now - keep.unfinishedUploadSeconds });
    });
    // Removed before the superseded packages, so a download past the grace no longer protects its
    // package.
    run([&](Session& s) { return s.Execute("DELETE FROM downloads WHERE started_at < ?", { now - downloadGrace }); });
    // A complete package is superseded when a newer complete one of its slot exists; it
    // goes once no recent download fetches it.
    run([&](Session& s) {
        // The newer package wins on a later completed_at, or on a higher id when the times are
        // equal, so exactly one complete package per slot is never superseded.
        return s.Execute("DELETE FROM packages WHERE complete = 1 AND EXISTS (SELECT 1 FROM packages newer "
                         "WHERE newer.production_id = packages.production_id AND newer.kind = packages.kind "
                         "AND newer.role = packages.role AND newer.complete = 1 "
                         "AND (newer.completed_at > packages.completed_at OR (newer.completed_at = "
                         "packages.completed_at AND newer.id > packages.id))) "
                         "AND id NOT IN (SELECT package_id FROM downloads WHERE started_at >= ?)",
            { now - downloadGrace });
    });
    run([&](Session& s) {
        // Keeps the latest `commits` change lists: with commit_count 250 and 100 kept, numbers 150
        // and below are deleted.
        return s.Execute("DELETE FROM commit_changes WHERE commit_number <= (SELECT p.commit_count - ? FROM "
                         "productions p WHERE p.id = commit_changes.production_id)",
            { keep.commits });
    });
    run([&](Session& s) {
        return s.Execute("DELETE FROM problem_reports WHERE created_at < ?", { now - keep.reportSeconds });
    });
    return deleted;
}

// The mutex is held only while waiting, so the destructor never waits out a whole pass to set
// m_stopping.
void Housekeeping::Run()
{
    std::unique_lock lock(m_mutex);
    do {
        lock.unlock();
        try {
            if (const std::size_t deleted = Pass(m_database, m_keep, UnixNow()))
                m_log.Info("housekeeping", std::to_string(deleted) + " rows deleted");
        } catch (const std::exception& error) {
            m_log.Error("housekeeping-failed", error.what());
        }
        lock.lock();
    } while (!m_wake.wait_for(lock, m_interval, [this] { return m_stopping; }));
}

} // namespace CuemoraServer
