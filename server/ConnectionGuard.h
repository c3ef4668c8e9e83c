#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace CuemoraServer {

class AccessLog;

// Keeps slow or greedy clients from holding every connection thread. A client address
// group (ClientGroup) may hold only so many connections at once, and every request has a
// deadline that grows with the bytes it brings and takes away: a slow but steady upload or
// download completes, while a client that trickles bytes to keep a thread busy is cut off. A connection past its
// deadline is shut down under the thread serving it, which then ends it. Thread-safe.
class ConnectionGuard {
public:
    struct Limits {
        // Connections at once from one client address group; 0: no limit (behind a proxy,
        // where every connection comes from the proxy).
        std::size_t perClient = 16;
        // What a request may take besides its bytes, headers and idle keep-alive time included.
        std::chrono::milliseconds allowance { 30000 };
        // The slowest rate at which a request's body may arrive, in bytes per second.
        std::uint64_t minimumRate = 8192;
    };

    ConnectionGuard(const Limits& limits, AccessLog& log);
    // Stops the watch.
    ~ConnectionGuard();
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

    // Whether a new connection from `address` may be served.
    bool Admits(const std::string& address) const;

    // One connection under watch while it is served, by the thread serving it; whether it
    // may be served at all (its group may be full already).
    class Watch {
    public:
        // `descriptor`: the connection's socket, which stays open while the watch lives.
        Watch(ConnectionGuard& guard, const std::string& address, int descriptor);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        bool Admitted() const { return m_admitted; }

    private:
        ConnectionGuard& m_guard;
        std::uint64_t m_id = 0;
        bool m_admitted = false;
    };

    // For the thread serving a connection: a request has ended (its reply is sent), so the
    // next one, and the idle wait for it, get a fresh allowance; and bytes of the current
    // request have arrived, or of its reply are about to go, which extend its deadline.
    static void RequestEnded();
    static void BytesTransferred(std::uint64_t bytes);

private:
    struct Connection {
        std::string group;
        int descriptor = -1;
        std::chrono::steady_clock::time_point deadline;
        bool cut = false;
    };

    void Run();
    void Extend(std::uint64_t id, std::chrono::steady_clock::duration by, bool restart);

    const Limits m_limits;
    AccessLog& m_log;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::uint64_t m_nextId = 1;
    std::map<std::uint64_t, Connection> m_connections;
    std::map<std::string, std::size_t> m_perGroup;
    std::thread m_watcher;
};

} // namespace CuemoraServer
