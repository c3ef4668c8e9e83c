/*
 * Enforces a per-client-group connection cap and a per-connection deadline that grows with
 * traffic. A Watch, living on the serving thread, counts its group and registers its connection
 * under `m_mutex`. It also stores itself in a thread-local, so the static RequestEnded and
 * BytesTransferred reach the right entry without a guard reference. A watcher thread scans the
 * entries and shuts down the sockets past their deadline.
 */
#include "server/ConnectionGuard.h"

#include "server/AccessLog.h"
#include "server/security/ClientGroup.h"

#include <sys/socket.h>

namespace CuemoraServer {

namespace {

    constexpr auto kWatchInterval = std::chrono::milliseconds(100);

    // The connection the calling thread serves, if it is under watch.
    struct Current {
        ConnectionGuard* guard = nullptr;
        std::uint64_t id = 0;
    };
    // Empty on threads not under watch, so the static calls made there do nothing.
    thread_local Current tCurrent;

} // namespace

// The watcher starts here and locks `m_mutex` at once. It relies on `m_watcher` being declared
// after every member it touches, so those exist first.
ConnectionGuard::ConnectionGuard(const Limits& limits, AccessLog& log)
    : m_limits(limits)
    , m_log(log)
    , m_watcher([this] { Run(); })
{
}

ConnectionGuard::~ConnectionGuard()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_watcher.join();
}

bool ConnectionGuard::Admits(const std::string& address) const
{
    if (m_limits.perClient == 0)
        return true;
    std::lock_guard lock(m_mutex);
    // Only a hint taken before a thread is given. The Watch constructor checks the count again
    // under the lock, since it may have changed meanwhile.
    const auto found = m_perGroup.find(ClientGroup(address));
    return found == m_perGroup.end() || found->second < m_limits.perClient;
}

ConnectionGuard::Watch::Watch(ConnectionGuard& guard, const std::string& address, int descriptor)
    : m_guard(guard)
{
    const std::string group = ClientGroup(address);
    std::lock_guard lock(guard.m_mutex);
    std::size_t& count = guard.m_perGroup[group];
    if (guard.m_limits.perClient != 0 && count >= guard.m_limits.perClient) {
        guard.m_log.Info("connection-refused", "too many connections from " + group);
        return;
    }
    ++count;
    m_admitted = true;
    m_id = guard.m_nextId++;
    guard.m_connections[m_id]
        = Connection { group, descriptor, std::chrono::steady_clock::now() + guard.m_limits.allowance, false };
    // Cleared again in the destructor, so a pooled thread carries no stale id into its next
    // connection.
    tCurrent = Current { &guard, m_id };
}

ConnectionGuard::Watch::~Watch()
{
    if (!m_admitted)
        return;
    tCurrent = Current {};
    std::lock_guard lock(m_guard.m_mutex);
    const auto found = m_guard.m_connections.find(m_id);
    const std::string group = found->second.group;
    m_guard.m_connections.erase(found);
    // Dropping zero counts keeps the map from growing with every address ever seen.
    if (--m_guard.m_perGroup[group] == 0)
        m_guard.m_perGroup.erase(group);
}

void ConnectionGuard::RequestEnded()
{
    if (tCurrent.guard)
        tCurrent.guard->Extend(tCurrent.id, tCurrent.guard->m_limits.allowance, true);
}

void ConnectionGuard::BytesTransferred(std::uint64_t bytes)
{
    if (!tCurrent.guard || tCurrent.guard->m_limits.minimumRate == 0)
        return;
    const std::uint64_t rate = tCurrent.guard->m_limits.minimumRate;
    // For example, 65536 bytes at 8192 bytes per second add 8000000 microseconds, that is 8
    // seconds.
    tCurrent.guard->Extend(tCurrent.id, std::chrono::microseconds(bytes * 1000000 / rate), false);
}

void ConnectionGuard::Extend(std::uint64_t id, std::chrono::steady_clock::duration by, bool restart)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_connections.find(id);
    if (found == m_connections.end() || found->second.cut)
        return;
    // A restart counts from now. Otherwise time is added to the old deadline, so each transfer
    // earns time on top of what is left.
    found->second.deadline = (restart ? std::chrono::steady_clock::now() : found->second.deadline) + by;
}

void ConnectionGuard::Run()
{
    std::unique_lock lock(m_mutex);
    // The predicate ends the loop once stopping is set. Otherwise the loop wakes every 100 ms, so
    // a cut may lag its deadline by up to that much.
    while (!m_wake.wait_for(lock, kWatchInterval, [this] { return m_stopping; })) {
        const auto now = std::chrono::steady_clock::now();
        for (auto& [id, connection] : m_connections) {
            if (connection.cut || connection.deadline > now)
                continue;
            // The serving thread's next read or write fails, and it ends the connection. The
            // descriptor stays open until the watch is gone, which needs this lock.
            ::shutdown(connection.descriptor, SHUT_RDWR);
            // Keeps a cut connection from being shut down or logged twice, and makes Extend ignore
            // it.
            connection.cut = true;
            m_log.Info("connection-cut", "a request too slow from " + connection.group);
        }
    }
}

} // namespace CuemoraServer
