/*
 * Lists directories by reading every matching entry in one go. FindFirst fills m_found and
 * FindNext hands the entries out one at a time through m_next. A listing is therefore a snapshot,
 * and each FindFirst discards the one before it. The remaining methods wrap single POSIX calls,
 * converting names through the owner's UTF-8 helpers. WildcardMatches lowercases both texts and
 * lets MatchFrom do the matching.
 */
#include "storage/platform/DiscDirectoryImp.h"

#include "storage/platform/FileTimeImp.h"

#include "storage/platform/DiscMediumImp.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Orvex {

namespace {

    // One listed entry as FindNext delivers it; size stays 0 for directories.
    struct Found {
        String name;
        DirectoryFileTime time;
        FileSize size = 0;
    };

    class DiscDirectoryImp final : public DiscDirectoryImpInterface {
    public:
        explicit DiscDirectoryImp(FileBase* owner)
            : m_owner(owner)
        {
        }

        bool FindFirst(bool directories, const String& directory, const String& pattern, String& name,
            DirectoryFileTime& time, FileSize& size, bool& done) override
        {
            m_found.clear();
            m_next = 0;
            // An empty directory lists the current working directory.
            const std::string folder = directory.IsEmpty() ? std::string(".") : Bytes(directory);
            DIR* stream = ::opendir(folder.c_str());
            if (!stream)
                return false;
            // readdir returns null both at the end and on an error, and only errno tells the two
            // apart. It is therefore cleared before the loop and again after each entry, since the
            // conversions and stat calls may set it.
            errno = 0;
            while (const dirent* entry = ::readdir(stream)) {
                const std::string bytes = entry->d_name;
                if (bytes == "." || bytes == ".." || IsReplacementTemporaryName(bytes.c_str()))
                    continue;
                const String decoded = Text(bytes);
                // A name that is not valid UTF-8 would come back as another name, which
                // must never be handed out (DeleteAllFiles would remove the wrong file).
                if (Bytes(decoded) != bytes || !WildcardMatches(decoded, pattern))
                    continue;
                const std::string path = folder + "/" + bytes;
                struct stat facts { };
                // stat follows links. When it fails, as for a link whose target is gone, lstat
                // describes the link itself, so the link is still listed.
                if (::stat(path.c_str(), &facts) != 0 && ::lstat(path.c_str(), &facts) != 0)
                    continue;
                if (S_ISDIR(facts.st_mode) != directories)
                    continue;
                Found found;
                found.name = decoded;
                FillDirectoryFileTime(facts.st_mtime, found.time);
                found.size = directories ? 0 : static_cast<FileSize>(facts.st_size);
                m_found.push_back(found);
                errno = 0;
            }
            // A read error partway through discards the partial list instead of delivering some of
            // the entries.
            const bool complete = errno == 0;
            ::closedir(stream);
            if (!complete) {
                m_found.clear();
                return false;
            }
            // An empty match list sets done and still returns true.
            return FindNext(name, time, size, done);
        }

        bool FindNext(String& name, DirectoryFileTime& time, FileSize& size, bool& done) override
        {
            // Once past the last entry, done stays true on every further call until the next
            // FindFirst.
            done = m_next >= m_found.size();
            if (!done) {
                const Found& found = m_found[m_next++];
                name = found.name;
                time = found.time;
                size = found.size;
            }
            return true;
        }

        bool ChangeDirectory(const String& path) override { return ::chdir(Bytes(path).c_str()) == 0; }

        bool IsDirectory(const String& path) override
        {
            struct stat facts { };
            return ::stat(Bytes(path).c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
        }

        bool CreateDirectoryIfNotExist(const String& path) override
        {
            if (IsDirectory(path))
                return true;
            // Another process may make it at the same moment: that is success too.
            return ::mkdir(Bytes(path).c_str(), 0777) == 0 || IsDirectory(path);
        }

        bool RemoveDirectory(const String& path) override
        {
            // ENOENT counts as success because only the directory's absence is asked for. Other
            // failures, such as a directory that is not empty, return false.
            return ::rmdir(Bytes(path).c_str()) == 0 || errno == ENOENT;
        }

        bool RemoveFile(const String& path) override { return ::unlink(Bytes(path).c_str()) == 0 || errno == ENOENT; }

        bool GetCurrentDirectory(String& path) override
        {
            // getcwd fails with ERANGE when the buffer is too small, so the buffer doubles from
            // 4096 until the path fits.
            std::vector<char> buffer(4096);
            while (!::getcwd(buffer.data(), buffer.size())) {
                if (errno != ERANGE)
                    return false;
                buffer.resize(buffer.size() * 2);
            }
            path = Text(buffer.data());
            return true;
        }

    private:
        std::string Bytes(const String& text)
        {
            char* bytes = nullptr;
            m_owner->EncodeToUTF8(text, bytes, false);
            // The array that EncodeToUTF8 leaves in bytes is freed with delete[] after being
            // copied into the returned string.
            std::unique_ptr<char[]> owned(bytes);
            return std::string(owned.get());
        }

        String Text(const std::string& bytes)
        {
            std::unique_ptr<wchar_t[]> owned(m_owner->DecodeFromUTF8(bytes.c_str(), false));
            return String(owned.get());
        }

        FileBase* m_owner;
        std::vector<Found> m_found;
        std::size_t m_next = 0;
    };

    // Example: "a*c" against "abcbc". The 'c' at index 2 matches, then the 'b' at index 3 finds
    // the pattern used up. The '*' is made to cover one more character, and matching resumes at
    // index 3 until the final 'c' ends both texts together.
    bool MatchFrom(const wchar_t* name, unsigned long nameLength, const wchar_t* pattern, unsigned long patternLength)
    {
        // Greedy matching that returns to the last '*' on a mismatch: linear in practice,
        // never exponential.
        unsigned long n = 0;
        unsigned long p = 0;
        // starAt stays -1 until a '*' is seen. resumeAt is the name index up to which that '*' is
        // currently taken to match.
        long starAt = -1;
        unsigned long resumeAt = 0;
        while (n < nameLength) {
            if (p < patternLength && (pattern[p] == L'?' || pattern[p] == name[n])) {
                ++n;
                ++p;
            } else if (p < patternLength && pattern[p] == L'*') {
                starAt = static_cast<long>(p++);
                resumeAt = n;
            } else if (starAt >= 0) {
                p = static_cast<unsigned long>(starAt) + 1;
                n = ++resumeAt;
            } else {
                return false;
            }
        }
        // Trailing stars match an empty rest, so "ab*" matches "ab".
        while (p < patternLength && pattern[p] == L'*')
            ++p;
        return p == patternLength;
    }

} // namespace

std::unique_ptr<DiscDirectoryImpInterface> MakeDiscDirectoryImp(FileBase* owner)
{
    return std::make_unique<DiscDirectoryImp>(owner);
}

bool WildcardMatches(const String& name, const String& pattern)
{
    // These patterns accept every name without walking it.
    if (pattern.IsEmpty() || pattern == L"*" || pattern == L"*.*" || pattern == L"*.")
        return true;
    const String lowerName = name.AsLower();
    const String lowerPattern = pattern.AsLower();
    return MatchFrom(lowerName, lowerName.Len(), lowerPattern, lowerPattern.Len());
}

} // namespace Orvex
