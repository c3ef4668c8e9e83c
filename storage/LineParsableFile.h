#pragma once

#include "foundation/ParsableText.h"
#include "foundation/VArray.h"
#include "storage/ReadableFile.h"

#include <memory>

namespace Orvex {

// A text file read line by line. The whole text is read on the first NextLine and the
// lines handed out are cached, so earlier lines can be delivered again. One thread at a
// time.
class LineParsableFile : public ReadableFile {
public:
    explicit LineParsableFile(String path, FileMedium* medium = nullptr);
    ~LineParsableFile() override;

    // Opening again starts over at the first line.
    [[nodiscard]] ErrorInfo* Open() override;

    // Moves to line current + 1 + `skip` (0: the next line, -1: the current line again)
    // and returns its 1-based number, or 0 when there is no such line. Lines end at a
    // line feed, a carriage return or both; an empty line is an empty string. A read
    // error is handed over through `error` (the caller owns it) and 0 returned.
    int NextLine(String& line, ErrorInfo*& error, int skip = 0);

private:
    static constexpr unsigned long kLineIncrement = 100;

    void Reset();

    std::unique_ptr<ParsableText> m_parser;
    VArray<String, String> m_lines;
    long m_current = -1;
    bool m_endOfFile = false;
};

} // namespace Orvex
