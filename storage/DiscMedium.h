#pragma once

#include "storage/FileMedium.h"

#include <memory>

namespace Orvex {

class DiscMediumImpInterface;

// The medium of files on the local disc. Holds the path of the file last opened, the
// open mode and at most one open stream, which its destructor closes (a replacing write
// that did not fail is then put in place). One thread at a time.
class DiscMedium : public FileMedium {
public:
    DiscMedium();
    // A medium over a given platform part (tests pass a fake).
    explicit DiscMedium(std::unique_ptr<DiscMediumImpInterface> imp);
    ~DiscMedium() override;

    bool Valid() const override;
    [[nodiscard]] ErrorInfo* GetLastModTime(int& day, int& month, int& year, int& hour, int& minute) override;
    FileSize GetFileSize() override;
    [[nodiscard]] ErrorInfo* GetFilePtr(unsigned long& position) override;
    [[nodiscard]] ErrorInfo* SetFilePtr(unsigned long position) override;
    [[nodiscard]] ErrorInfo* OpenToRead(String path) override;
    [[nodiscard]] ErrorInfo* OpenToWrite(String path, bool append) override;
    [[nodiscard]] ErrorInfo* ReadOpenedFile(void* buffer, unsigned long& size, bool& endOfFile) override;
    [[nodiscard]] ErrorInfo* WriteOpenedFile(const void* buffer, unsigned long& size) override;
    [[nodiscard]] ErrorInfo* FlushOpenedFile() override;
    [[nodiscard]] ErrorInfo* Close() override;
    void Abandon() override;

private:
    enum class Mode { kClosed, kRead, kWrite };

    String m_path;
    Mode m_mode = Mode::kClosed;
    std::unique_ptr<DiscMediumImpInterface> m_imp;
};

} // namespace Orvex
