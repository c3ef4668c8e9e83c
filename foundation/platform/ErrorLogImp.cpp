#include "foundation/ErrorLog.h"

#include "foundation/CritSection.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace Orvex {

namespace {

    // 0 until the first write of the process; guarded by the logging section.
    int s_lastFileNumber = 0;

    // The first word of the file's first line (up to a space, tab or line end), or
    // false when the file is missing or cannot be read.
    bool ReadFirstWord(const std::string& path, std::string& word)
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
            return false;
        // The year is all that is compared, so the start of the line is enough.
        char line[64];
        const std::size_t count = std::fread(line, 1, sizeof line, file);
        const bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed)
            return false;
        word.clear();
        for (std::size_t i = 0; i < count; ++i) {
            const char c = line[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                break;
            word += c;
        }
        return true;
    }

    // A file first written in an earlier year is deleted, so each file holds at most
    // the entries of one third of one year.
    void RemoveIfFromEarlierYear(const std::string& path, int year)
    {
        std::string word;
        if (!ReadFirstWord(path, word))
            return;
        if (word.substr(0, 4) != std::to_string(year))
            std::remove(path.c_str());
    }

    // The whole entry goes to the file in one appending write, so a reader (or another
    // process) never sees part of it.
    void AppendEntry(const std::string& path, const std::string& entry)
    {
        const int file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (file < 0)
            return;
        std::size_t written = 0;
        while (written < entry.size()) {
            const ssize_t result = ::write(file, entry.data() + written, entry.size() - written);
            if (result < 0 && errno == EINTR)
                continue;
            if (result <= 0)
                break;
            written += static_cast<std::size_t>(result);
        }
        ::close(file);
    }

} // namespace

void imp_TraceToLog(String folder, String message, String timestamp, int month, int year)
{
    const int fileNumber = month <= 4 ? 1 : month <= 8 ? 2 : 3;
    String name = folder;
    name << L"/" << fileNumber << L".log";
    const std::string path = ToUTF8(name);

    String entry = timestamp;
    entry << L" " << message << newline;
    const std::string bytes = ToUTF8(entry);

    CritSectionLock lock(&GetLoggingSection());
    if (s_lastFileNumber != fileNumber)
        RemoveIfFromEarlierYear(path, year);
    s_lastFileNumber = fileNumber;
    AppendEntry(path, bytes);
}

void imp_ForgetLogFileNumber()
{
    CritSectionLock lock(&GetLoggingSection());
    s_lastFileNumber = 0;
}

void imp_LogToIDE(const char* text)
{
    // One call, so lines from several threads do not mix.
    std::printf("%s\n", text ? text : "");
    std::fflush(stdout);
}

} // namespace Orvex
