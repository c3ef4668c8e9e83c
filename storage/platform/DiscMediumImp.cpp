/*
 * Gives one POSIX descriptor per stream. Reads go straight to the descriptor, while writes gather
 * in a 32 KiB buffer. A non-appending open writes to a hidden temporary beside the target. Close
 * flushes and syncs it, renames it over the target and syncs the directory, or removes it on any
 * failure. m_failed latches the first write error so that a partial file is never put in place.
 * The destructor calls Abandon, so a replacing stream that was never closed leaves its target
 * untouched.
 */
#include "storage/platform/DiscMediumImp.h"

#include "storage/platform/FileTimeImp.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Orvex {

namespace {

    // Writes that fit in the remaining space are gathered in m_buffer before they reach the
    // descriptor.
    constexpr std::size_t kWriteBufferSize = 32768;
    // A temporary name is "." + base + this marker + six random characters, the layout that
    // IsReplacementTemporaryName checks.
    constexpr char kTemporaryMarker[] = ".tmp-";
    constexpr std::size_t kTemporarySuffixLength = 6;
    // Keeps the temporary name within the 255 bytes a directory entry may have.
    constexpr std::size_t kMaxTemporaryBaseLength = 200;

    // For example, "a/b/c" gives "a/b", "/c" gives "/" and "c" gives ".".
    std::string DirectoryOf(const std::string& path)
    {
        const auto slash = path.rfind('/');
        if (slash == std::string::npos)
            return ".";
        if (slash == 0)
            return "/";
        return path.substr(0, slash);
    }

    std::string NameOf(const std::string& path)
    {
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    std::string RandomSuffix()
    {
        static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device device;
        std::string suffix;
        for (std::size_t i = 0; i < kTemporarySuffixLength; ++i)
            suffix.push_back(kAlphabet[device() % (sizeof(kAlphabet) - 1)]);
        return suffix;
    }

    // write may accept fewer bytes than asked or be interrupted. The loop continues until every
    // byte is written, retries EINTR and returns false on any other error.
    bool WriteAll(int fd, const char* bytes, std::size_t count)
    {
        while (count > 0) {
            const ssize_t written = ::write(fd, bytes, count);
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            bytes += written;
            count -= static_cast<std::size_t>(written);
        }
        return true;
    }

    class DiscMediumImp final : public DiscMediumImpInterface {
    public:
        explicit DiscMediumImp(FileBase* owner)
            : m_owner(owner)
        {
        }
        ~DiscMediumImp() override { Abandon(); }

        bool IsOpen() const override { return m_fd >= 0; }

        bool OpenToRead(const String& path) override
        {
            // A stream still open is finished first, which puts a pending replacing write in
            // place.
            Close();
            const int fd = ::open(Bytes(path).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return false;
            struct stat facts { };
            // A directory can be opened read-only, so fstat rejects it here.
            if (::fstat(fd, &facts) != 0 || S_ISDIR(facts.st_mode)) {
                ::close(fd);
                return false;
            }
            m_fd = fd;
            m_writing = false;
            return true;
        }

        bool OpenToWrite(const String& path, bool append) override
        {
            Close();
            std::string target = Bytes(path);
            if (target.empty())
                return false;
            m_failed = false;
            m_buffer.clear();
            m_buffer.reserve(kWriteBufferSize);
            if (append) {
                // No temporary is made, so Close has nothing to rename.
                m_fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
                m_writing = m_fd >= 0;
                return m_writing;
            }
            // A link is replaced through: the file it names gets the new content.
            struct stat facts { };
            if (::lstat(target.c_str(), &facts) == 0 && S_ISLNK(facts.st_mode)) {
                // realpath fails for a dangling link. The target then stays the link path, and the
                // later rename replaces the link itself.
                if (char* resolved = ::realpath(target.c_str(), nullptr)) {
                    target = resolved;
                    std::free(resolved);
                }
            }
            // stat follows links, so facts describes the file that receives the content and
            // supplies its mode below.
            const bool exists = ::stat(target.c_str(), &facts) == 0;
            if (exists && S_ISDIR(facts.st_mode))
                return false;
            std::string base = NameOf(target).substr(0, kMaxTemporaryBaseLength);
            const std::string directory = DirectoryOf(target);
            // Up to 100 names are tried. Only EEXIST leads to another try; any other error, such
            // as a directory without write permission, fails at once.
            for (int attempt = 0; attempt < 100; ++attempt) {
                std::string temporary = directory + "/." + base + kTemporaryMarker + RandomSuffix();
                // O_EXCL with mode 0666 lets the umask apply, as for any new file.
                const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd < 0) {
                    if (errno == EEXIST)
                        continue;
                    return false;
                }
                // Only the old file's permission bits carry over to the replacement.
                if (exists)
                    (void)::fchmod(fd, facts.st_mode & 07777);
                m_fd = fd;
                m_writing = true;
                m_temporary = std::move(temporary);
                m_target = std::move(target);
                return true;
            }
            return false;
        }

        bool Read(void* buffer, unsigned long& size) override
        {
            if (m_fd < 0 || m_writing) {
                size = 0;
                return false;
            }
            auto* bytes = static_cast<char*>(buffer);
            unsigned long done = 0;
            while (done < size) {
                // read may return fewer bytes than asked. The loop stops at size bytes, at the end
                // (0) or on an error, and in every case size reports the bytes already stored.
                const ssize_t count = ::read(m_fd, bytes + done, size - done);
                if (count < 0) {
                    if (errno == EINTR)
                        continue;
                    size = done;
                    return false;
                }
                if (count == 0)
                    break;
                done += static_cast<unsigned long>(count);
            }
            size = done;
            return true;
        }

        bool Write(const void* buffer, unsigned long size) override
        {
            if (m_fd < 0 || !m_writing || m_failed)
                return false;
            const auto* bytes = static_cast<const char*>(buffer);
            // Example: with 30000 bytes buffered, 2000 more fit. 5000 more do not, so the 30000
            // are written out and the 5000 buffered. A 40000-byte write after a flush goes
            // straight to the descriptor.
            if (m_buffer.size() + size <= kWriteBufferSize) {
                m_buffer.insert(m_buffer.end(), bytes, bytes + size);
                return true;
            }
            if (!Flush())
                return false;
            if (size < kWriteBufferSize) {
                m_buffer.insert(m_buffer.end(), bytes, bytes + size);
                return true;
            }
            return Check(WriteAll(m_fd, bytes, size));
        }

        bool Flush() override
        {
            if (m_fd < 0 || !m_writing || m_failed)
                return false;
            // The buffer is emptied even after a failed write; Check latches the failure.
            const bool written = WriteAll(m_fd, m_buffer.data(), m_buffer.size());
            m_buffer.clear();
            return Check(written);
        }

        bool Close() override
        {
            if (m_fd < 0)
                return true;
            bool ok = true;
            if (m_writing) {
                // A replacing write is synced before the rename, so that after a crash the path
                // holds either the old content or the complete new content.
                ok = Flush();
                if (!m_temporary.empty())
                    ok = ok && ::fsync(m_fd) == 0;
            }
            // close runs even after a failed flush so the descriptor is always released; its
            // result joins ok.
            ok = ::close(m_fd) == 0 && ok;
            m_fd = -1;
            if (!m_temporary.empty()) {
                // The temporary sits in the target's directory, so rename replaces the target in a
                // single step.
                if (ok)
                    ok = ::rename(m_temporary.c_str(), m_target.c_str()) == 0;
                if (ok)
                    SyncDirectory(DirectoryOf(m_target));
                else
                    ::unlink(m_temporary.c_str());
            }
            m_temporary.clear();
            m_target.clear();
            m_buffer.clear();
            m_writing = false;
            m_failed = false;
            return ok;
        }

        void Abandon() override
        {
            // A replacing write is dropped without flushing. Any other stream goes through Close,
            // so bytes still buffered for appending are written out.
            if (m_fd >= 0 && !m_temporary.empty()) {
                ::close(m_fd);
                m_fd = -1;
                ::unlink(m_temporary.c_str());
                m_temporary.clear();
                m_target.clear();
                m_buffer.clear();
                m_writing = false;
                m_failed = false;
                return;
            }
            Close();
        }

        bool GetPosition(unsigned long& position) override
        {
            if (m_fd < 0)
                return false;
            const off_t at = ::lseek(m_fd, 0, SEEK_CUR);
            if (at < 0)
                return false;
            // While writing, the descriptor's offset lags by the buffered bytes; for example, an
            // offset of 100 with 20 buffered gives 120.
            position = static_cast<unsigned long>(at) + (m_writing ? m_buffer.size() : 0);
            return true;
        }

        bool SetPosition(unsigned long position) override
        {
            // Positions above LONG_MAX are refused before the cast to off_t.
            if (m_fd < 0 || position > static_cast<unsigned long>(LONG_MAX))
                return false;
            // Buffered bytes must reach the file at the old offset before the offset moves.
            if (m_writing && !Flush())
                return false;
            return ::lseek(m_fd, static_cast<off_t>(position), SEEK_SET) >= 0;
        }

        bool Query(const String& path, FileSize& size, DirectoryFileTime& modified) override
        {
            struct stat facts { };
            const bool known = m_fd >= 0 ? ::fstat(m_fd, &facts) == 0 : ::stat(Bytes(path).c_str(), &facts) == 0;
            if (!known)
                return false;
            // Counts bytes still buffered, as GetPosition does.
            size = static_cast<FileSize>(facts.st_size) + (m_fd >= 0 && m_writing ? m_buffer.size() : 0);
            FillDirectoryFileTime(facts.st_mtime, modified);
            return true;
        }

    private:
        std::string Bytes(const String& path)
        {
            char* bytes = nullptr;
            m_owner->EncodeToUTF8(path, bytes, false);
            std::unique_ptr<char[]> owned(bytes);
            return std::string(owned.get());
        }

        // Records a failed write: later writes fail and Close keeps the old file.
        bool Check(bool ok)
        {
            if (!ok)
                m_failed = true;
            return ok;
        }

        static void SyncDirectory(const std::string& directory)
        {
            // Makes the rename itself durable; a failure leaves a complete file either way.
            const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0) {
                (void)::fsync(fd);
                ::close(fd);
            }
        }

        // Used only for UTF-8 conversion and never deleted here.
        FileBase* m_owner;
        int m_fd = -1;
        bool m_writing = false;
        // Once set, Write and Flush return false until the next open or Close.
        bool m_failed = false;
        std::vector<char> m_buffer;
        // Non-empty only while a replacing write is open; m_target is the path it is renamed to.
        std::string m_temporary;
        std::string m_target;
    };

} // namespace

std::unique_ptr<DiscMediumImpInterface> MakeDiscMediumImp(FileBase* owner)
{
    return std::make_unique<DiscMediumImp>(owner);
}

// Example: ".a.tmp-XXXXXX" has length 13, the minimum, and its marker starts at 13 - 6 - 5 = 2.
// Only the leading dot and the marker position are checked, not the suffix characters.
bool IsReplacementTemporaryName(const char* name)
{
    const std::size_t length = std::strlen(name);
    const std::size_t marker = sizeof(kTemporaryMarker) - 1;
    if (name[0] != '.' || length < 1 + marker + kTemporarySuffixLength + 1)
        return false;
    return std::strncmp(name + length - kTemporarySuffixLength - marker, kTemporaryMarker, marker) == 0;
}

} // namespace Orvex
