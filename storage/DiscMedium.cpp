/*
 * Runs the disc medium on a platform part, keeping the open mode itself so that each stream
 * operation checks the mode before reaching the platform. Opening closes any previous stream
 * first. The mode becomes read or write only after the platform open succeeds. Close marks the
 * medium closed before asking the platform, so even a failed close leaves it closed. The
 * destructor abandons rather than closes.
 */
#include "storage/DiscMedium.h"

#include "storage/platform/DiscMediumImp.h"

#include <utility>

namespace Orvex {

DiscMedium::DiscMedium()
    : m_imp(MakeDiscMediumImp(this))
{
}

DiscMedium::DiscMedium(std::unique_ptr<DiscMediumImpInterface> imp)
    : m_imp(std::move(imp))
{
}

// The destructor calls Abandon, not Close, so an open stream is abandoned.
DiscMedium::~DiscMedium() { Abandon(); }

// Both the recorded mode and the platform's own open state must agree for the medium to count as
// open.
bool DiscMedium::Valid() const { return m_mode != Mode::kClosed && m_imp->IsOpen(); }

ErrorInfo* DiscMedium::GetLastModTime(int& day, int& month, int& year, int& hour, int& minute)
{
    FileSize size = 0;
    DirectoryFileTime time;
    // The query runs on m_path whether or not a stream is open, so it reports on the file last
    // opened; the size it returns is not used.
    if (!m_imp->Query(m_path, size, time))
        return MakeError(L"Couldn't find file", m_path);
    day = time.day;
    month = time.month;
    year = time.year;
    hour = time.hour;
    minute = time.minute;
    return nullptr;
}

FileSize DiscMedium::GetFileSize()
{
    FileSize size = 0;
    DirectoryFileTime time;
    // A failed query gives 0, the same as an empty file.
    return m_imp->Query(m_path, size, time) ? size : 0;
}

ErrorInfo* DiscMedium::GetFilePtr(unsigned long& position)
{
    if (m_mode == Mode::kClosed)
        return MakeError(L"Can't seek in unopened file", m_path);
    if (!m_imp->GetPosition(position))
        return MakeError(L"Problem seeking in file", m_path);
    return nullptr;
}

ErrorInfo* DiscMedium::SetFilePtr(unsigned long position)
{
    if (m_mode == Mode::kClosed)
        return MakeError(L"Can't seek in unopened file", m_path);
    if (!m_imp->SetPosition(position))
        return MakeError(L"Problem seeking in file", m_path);
    return nullptr;
}

ErrorInfo* DiscMedium::OpenToRead(String path)
{
    // If closing the previous stream fails, the function returns before m_path changes and nothing
    // is opened.
    ORVEX_TRY(Close());
    // The path is recorded before the open, so the open error and later queries name the new file
    // even when opening fails.
    m_path = path;
    if (!m_imp->OpenToRead(path))
        return MakeError(L"Couldn't open to read, file", path);
    m_mode = Mode::kRead;
    return nullptr;
}

ErrorInfo* DiscMedium::OpenToWrite(String path, bool append)
{
    ORVEX_TRY(Close());
    m_path = path;
    if (!m_imp->OpenToWrite(path, append))
        return MakeError(L"Couldn't open to write, file", path);
    m_mode = Mode::kWrite;
    return nullptr;
}

ErrorInfo* DiscMedium::ReadOpenedFile(void* buffer, unsigned long& size, bool& endOfFile)
{
    endOfFile = false;
    // Every error path sets `size` to 0, so a caller never counts bytes that were not read.
    if (m_mode != Mode::kRead) {
        size = 0;
        return MakeError(L"Can't read unopened file", m_path);
    }
    if (!m_imp->Read(buffer, size)) {
        size = 0;
        return MakeError(L"Problem reading from file", m_path);
    }
    // End of file is reported only by a successful read that delivered zero bytes.
    endOfFile = size == 0;
    return nullptr;
}

ErrorInfo* DiscMedium::WriteOpenedFile(const void* buffer, unsigned long& size)
{
    if (m_mode != Mode::kWrite) {
        size = 0;
        return MakeError(L"Can't write unopened file", m_path);
    }
    if (!m_imp->Write(buffer, size)) {
        size = 0;
        return MakeError(L"Problem writing to file", m_path);
    }
    return nullptr;
}

ErrorInfo* DiscMedium::FlushOpenedFile()
{
    if (m_mode != Mode::kWrite)
        return MakeError(L"Can't flush unopened file", m_path);
    if (!m_imp->Flush())
        return MakeError(L"Problem writing to file", m_path);
    return nullptr;
}

ErrorInfo* DiscMedium::Close()
{
    // std::exchange marks the medium closed before the platform close, so a failing close cannot
    // leave it open and a second Close returns null.
    const Mode mode = std::exchange(m_mode, Mode::kClosed);
    if (mode == Mode::kClosed)
        return nullptr;
    // A failed platform close is an error only after writing; after reading it is ignored.
    if (!m_imp->Close() && mode == Mode::kWrite)
        return MakeError(L"Problem writing to file", m_path);
    return nullptr;
}

void DiscMedium::Abandon()
{
    m_mode = Mode::kClosed;
    m_imp->Abandon();
}

} // namespace Orvex
