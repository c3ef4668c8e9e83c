/*
 * Holds a path and a medium and forwards every open, read, write, flush, close and size call to
 * that medium. It refuses reads, writes and flushes on a medium that is not open, naming the path.
 * The destructor abandons the medium, so an open stream does not outlive the file.
 */
#include "storage/BaseFile.h"

#include "storage/DiscMedium.h"

namespace Orvex {

BaseFile::BaseFile(String path, FileMedium* medium)
    : m_ownedMedium(medium ? nullptr : std::make_unique<DiscMedium>())
    , m_medium(medium ? medium : m_ownedMedium.get())
    , m_path(path)
{
}

BaseFile::~BaseFile() { m_medium->Abandon(); }

ErrorInfo* BaseFile::Close() { return m_medium->Close(); }

ErrorInfo* BaseFile::OpenToRead() { return m_medium->OpenToRead(m_path); }

ErrorInfo* BaseFile::OpenToWrite(bool append) { return m_medium->OpenToWrite(m_path, append); }

// A medium that was never opened knows no path; the unopened errors name this file.

ErrorInfo* BaseFile::ReadOpenedFile(void* buffer, unsigned long& size, bool& endOfFile)
{
    // Both out values are reset so that a caller looping on them stops.
    if (!m_medium->Valid()) {
        size = 0;
        endOfFile = false;
        return MakeError(L"Can't read unopened file", m_path);
    }
    return m_medium->ReadOpenedFile(buffer, size, endOfFile);
}

ErrorInfo* BaseFile::WriteOpenedFile(const void* buffer, unsigned long& size)
{
    if (!m_medium->Valid()) {
        size = 0;
        return MakeError(L"Can't write unopened file", m_path);
    }
    return m_medium->WriteOpenedFile(buffer, size);
}

ErrorInfo* BaseFile::FlushOpenedFile()
{
    if (!m_medium->Valid())
        return MakeError(L"Can't flush unopened file", m_path);
    return m_medium->FlushOpenedFile();
}

FileSize BaseFile::GetFileSize() { return m_medium->GetFileSize(); }

String BaseFile::GetDirSeparator() { return String(L"/"); }

BaseFile::BOM BaseFile::GetBOM(const char* firstFourBytes)
{
    // Reads up to four bytes, so the text must have at least four.
    const auto* b = reinterpret_cast<const unsigned char*>(firstFourBytes);
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return kUTF8;
    if (b[0] == 0xFE && b[1] == 0xFF)
        return kUTF16BigEndian;
    if (b[0] == 0xFF && b[1] == 0xFE)
        return kUTF16LittleEndian;
    if (b[0] == 0x00 && b[1] == 0x00 && b[2] == 0xFE && b[3] == 0xFF)
        return kUTF32;
    // Any other first bytes, the UTF-32 little-endian mark too, count as UTF-8.
    return kUTF8;
}

} // namespace Orvex
