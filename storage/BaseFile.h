#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"
#include "storage/FileMedium.h"

#include <memory>

namespace Orvex {

// One file, named by its path ('/' separated; relative to the process's current
// directory), on a medium. Built with a null medium it makes and owns a DiscMedium;
// otherwise it borrows the medium given. One thread at a time.
class BaseFile {
public:
    // Encoding of a text file.
    enum BOM : int {
        kUTF8 = 1, // no mark
        kUTF16LittleEndian = 2, // FF FE
        kUTF16BigEndian = 3, // FE FF
        kUTF32 = 5, // 00 00 FE FF, big-endian
    };

    BaseFile(String path, FileMedium* medium);
    // Closes an open stream, discarding any error.
    virtual ~BaseFile();

    BaseFile(const BaseFile&) = delete;
    BaseFile& operator=(const BaseFile&) = delete;

    [[nodiscard]] virtual ErrorInfo* Close();
    [[nodiscard]] virtual ErrorInfo* OpenToRead();
    [[nodiscard]] virtual ErrorInfo* OpenToWrite(bool append);
    [[nodiscard]] virtual ErrorInfo* ReadOpenedFile(void* buffer, unsigned long& size, bool& endOfFile);
    [[nodiscard]] virtual ErrorInfo* WriteOpenedFile(const void* buffer, unsigned long& size);
    [[nodiscard]] virtual ErrorInfo* FlushOpenedFile();

    const String& GetPath() const { return m_path; }
    // Size in bytes of the open file (bytes written so far when writing), else of the
    // file last opened; 0 when unknown.
    FileSize GetFileSize();

    static String GetDirSeparator();
    // The encoding marked by the first four bytes of a text; kUTF8 when there is no mark.
    static BOM GetBOM(const char* firstFourBytes);

protected:
    FileMedium& Medium() { return *m_medium; }

private:
    std::unique_ptr<FileMedium> m_ownedMedium;
    FileMedium* m_medium;
    String m_path;
};

} // namespace Orvex
