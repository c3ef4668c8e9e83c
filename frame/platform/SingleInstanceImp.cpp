/*
 * Enforces the one-running-copy rule with an exclusive flock on a lock file in the user data
 * folder and a Unix stream socket beside it. The first copy to take the lock keeps the lock
 * descriptor open, binds the socket, and starts a listener thread. That thread calls the raise
 * handler for each peer that sends the raise line. A later copy fails to take the lock, connects
 * to the socket, sends the line and reports that another copy is running. On destruction, the
 * listener is woken through a pipe and joined, and the socket file is removed before the lock is
 * released.
 */
#include "frame/platform/SingleInstanceImp.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace Orvex {

namespace {

    constexpr char kLockName[] = "instance.lock";
    constexpr char kSocketName[] = "instance.sock";
    // The whole request; the reader compares exactly these bytes, without the terminating zero.
    constexpr char kRaise[] = "raise\n";
    // How long a second copy keeps trying to reach a first copy that holds the lock but
    // has not started listening yet (it listens right after locking).
    constexpr auto kConnectPatience = std::chrono::seconds(2);
    constexpr auto kConnectRetry = std::chrono::milliseconds(20);
    // How long, in milliseconds, each wait for a connected peer's next bytes may last.
    constexpr int kRequestReadMs = 1000;

    // A stable 64-bit FNV-1a hash: two builds of the program must find the same name.
    std::uint64_t HashOf(const std::string& text)
    {
        // The fixed offset basis and prime define the hash; changing either would change every
        // fallback name.
        std::uint64_t hash = 14695981039346656037ull;
        for (const unsigned char c : text) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
        return hash;
    }

    // The socket lives beside the lock file; a folder path too long for a socket address
    // falls back to an abstract name made from the user and the folder.
    struct SocketAddress {
        sockaddr_un address {};
        socklen_t length = 0;
        // Empty for an abstract name, which has no file to unlink.
        std::string path;
    };

    SocketAddress AddressFor(const std::string& folder)
    {
        SocketAddress result;
        result.address.sun_family = AF_UNIX;
        const std::string path = folder + "/" + kSocketName;
        // The path must fit together with its terminating zero; for example, a 107-byte path needs
        // 108 bytes, which is the whole sun_path on Linux.
        if (path.size() < sizeof result.address.sun_path) {
            std::memcpy(result.address.sun_path, path.c_str(), path.size() + 1);
            result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
            result.path = path;
            return result;
        }
        // The name combines the user id and the folder hash, so different users or folders do not
        // meet on one name.
        char name[64];
        const int size = std::snprintf(name, sizeof name, "cuemora-%u-%016llx", static_cast<unsigned>(getuid()),
            static_cast<unsigned long long>(HashOf(folder)));
        // An abstract name starts with a zero byte and is not zero-terminated.
        std::memcpy(result.address.sun_path + 1, name, static_cast<std::size_t>(size));
        // sun_path[0] is still zero from value-initialisation, which marks the abstract namespace;
        // the length ends at the name's last character.
        result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(size));
        return result;
    }

    bool WriteAll(int fd, const char* data, std::size_t size)
    {
        while (size > 0) {
            // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
            const ssize_t written = send(fd, data, size, MSG_NOSIGNAL);
            if (written < 0 && errno == EINTR)
                continue;
            // Zero bytes written counts as failure, so the loop cannot spin without making
            // progress.
            if (written <= 0)
                return false;
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

    class SingleInstanceImp final : public SingleInstanceImpInterface {
    public:
        ~SingleInstanceImp() override
        {
            // The byte on the wake pipe ends Listen's poll; joining before the descriptors are
            // closed keeps the thread from polling closed ones.
            if (m_listener.joinable()) {
                const char byte = 'x';
                [[maybe_unused]] const ssize_t written = write(m_wake[1], &byte, 1);
                m_listener.join();
            }
            for (const int fd : { m_wake[0], m_wake[1], m_listenFd }) {
                if (fd >= 0)
                    close(fd);
            }
            // Still holding the lock, so the file cannot be a newer copy's socket.
            if (!m_socketPath.empty())
                unlink(m_socketPath.c_str());
            // Closing the lock descriptor releases the flock, so a newer copy can claim the
            // folder.
            if (m_lockFd >= 0)
                close(m_lockFd);
        }

        bool ClaimOrRaise(const String& folder, RaiseHandler onRaise) override
        {
            const std::string folderPath = ToUTF8(folder);
            std::error_code ignored;
            // Creation errors are ignored; a folder that is still missing shows up as the open
            // below failing.
            std::filesystem::create_directories(folderPath, ignored);
            const std::string lockPath = folderPath + "/" + kLockName;
            const int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            // Without a lock file the answer is "not running", so this copy starts rather than
            // exits.
            if (lockFd < 0)
                return false;
            int locked;
            // Retried on EINTR; with LOCK_NB, a lock held elsewhere fails at once with EWOULDBLOCK
            // instead of blocking.
            do
                locked = flock(lockFd, LOCK_EX | LOCK_NB);
            while (locked != 0 && errno == EINTR);
            if (locked != 0) {
                // Any other flock error also counts as not running, and nothing is sent.
                const bool heldByOther = errno == EWOULDBLOCK;
                close(lockFd);
                if (heldByOther)
                    SendRaise(AddressFor(folderPath));
                // The answer is true even when the raise request could not be delivered.
                return heldByOther;
            }
            // Keeping the descriptor open holds the lock for this object's lifetime.
            m_lockFd = lockFd;
            m_onRaise = std::move(onRaise);
            StartListening(AddressFor(folderPath));
            // Also false when listening could not start; the lock is held all the same.
            return false;
        }

    private:
        static void SendRaise(const SocketAddress& target)
        {
            // Retries every 20 ms for up to two seconds, which covers the gap between the first
            // copy taking the lock and binding its socket; that allows at most about 100 attempts.
            const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
            for (;;) {
                const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                // Without a socket, it gives up at once.
                if (fd < 0)
                    return;
                const bool connected
                    = connect(fd, reinterpret_cast<const sockaddr*>(&target.address), target.length) == 0;
                if (connected)
                    WriteAll(fd, kRaise, sizeof kRaise - 1);
                close(fd);
                if (connected || std::chrono::steady_clock::now() >= deadline)
                    return;
                std::this_thread::sleep_for(kConnectRetry);
            }
        }

        void StartListening(const SocketAddress& own)
        {
            m_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (m_listenFd < 0)
                return;
            // We hold the lock, so a socket file left here is a crashed copy's.
            if (!own.path.empty())
                unlink(own.path.c_str());
            if (bind(m_listenFd, reinterpret_cast<const sockaddr*>(&own.address), own.length) != 0
                || listen(m_listenFd, 4) != 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
                close(m_listenFd);
                m_listenFd = -1;
                return;
            }
            // Set only after binding has succeeded, so the destructor unlinks only a socket this
            // object made.
            m_socketPath = own.path;
            m_listener = std::thread([this] { Listen(); });
        }

        void Listen()
        {
            for (;;) {
                pollfd fds[2] = { { m_listenFd, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
                // No timeout: only a connection or the wake byte ends the wait.
                if (poll(fds, 2, -1) < 0) {
                    if (errno == EINTR)
                        continue;
                    return;
                }
                // Any event on the wake pipe ends the thread before a pending connection is looked
                // at.
                if (fds[1].revents != 0)
                    return;
                // Only a readable listening socket leads to accept.
                if ((fds[0].revents & POLLIN) == 0)
                    continue;
                const int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                // A failed accept just waits for the next connection.
                if (client < 0)
                    continue;
                // Peers are served one at a time on this thread. The handler runs only for the
                // exact raise text, so a request missing the newline or carrying extra bytes is
                // ignored.
                if (ReadRequest(client) == kRaise && m_onRaise)
                    m_onRaise();
                close(client);
            }
        }

        // A peer that connects and says nothing must not hold up the next one for long.
        static std::string ReadRequest(int client)
        {
            std::string request;
            char buffer[16];
            // Stops once at least six bytes have arrived, after a second with nothing to read, at
            // end of stream, or on an error.
            while (request.size() < sizeof kRaise - 1) {
                pollfd readable { client, POLLIN, 0 };
                if (poll(&readable, 1, kRequestReadMs) <= 0)
                    break;
                const ssize_t count = read(client, buffer, sizeof buffer);
                if (count < 0 && errno == EINTR)
                    continue;
                if (count <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(count));
            }
            return request;
        }

        int m_lockFd = -1;
        int m_listenFd = -1;
        int m_wake[2] = { -1, -1 };
        std::string m_socketPath;
        RaiseHandler m_onRaise;
        std::thread m_listener;
    };

} // namespace

// The default platform part that SingleInstance's constructor uses.
std::unique_ptr<SingleInstanceImpInterface> MakeSingleInstanceImp() { return std::make_unique<SingleInstanceImp>(); }

} // namespace Orvex
