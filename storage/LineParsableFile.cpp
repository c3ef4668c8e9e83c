/*
 * Reads the whole text on the first NextLine and splits it lazily with a ParsableText in line
 * mode. Each line is cached in m_lines, so NextLine can move back and forth by index. Open clears
 * the parser and the cache, starting over.
 */
#include "storage/LineParsableFile.h"

namespace Orvex {

LineParsableFile::LineParsableFile(String path, FileMedium* medium)
    : BaseFile(path, medium)
    , ReadableFile(path, medium)
{
    m_lines.SetIncrement(kLineIncrement);
}

LineParsableFile::~LineParsableFile() = default;

ErrorInfo* LineParsableFile::Open()
{
    Reset();
    return ReadableFile::Open();
}

void LineParsableFile::Reset()
{
    m_parser.reset();
    m_lines.Truncate(0);
    m_lines.SetIncrement(kLineIncrement);
    m_current = -1;
    m_endOfFile = false;
}

int LineParsableFile::NextLine(String& line, ErrorInfo*& error, int skip)
{
    error = nullptr;
    if (!m_parser) {
        String text;
        if ((error = ReadTextFile(text)))
            return 0;
        m_parser = std::make_unique<ParsableText>(text);
        m_parser->lineMode = true;
        // The cache grows in steps estimated at one line per 40 characters; 8000 characters give
        // steps of 200 instead of 100.
        if (text.Len() / 40 > kLineIncrement)
            m_lines.SetIncrement(text.Len() / 40);
    }
    const long wanted = m_current + 1 + skip;
    // A skip reaching before the first line returns 0 and leaves the current line unchanged:
    // current -1 with skip -1 gives wanted -1.
    if (wanted < 0)
        return 0;
    // Parse on until the wanted line is cached, however far back the current line is.
    while (!m_endOfFile && static_cast<unsigned long>(wanted) >= m_lines.Count()) {
        String parsed;
        // Once the parser has no more lines, m_endOfFile stops any further parsing attempts.
        if (!m_parser->GetNextElem(&parsed))
            m_endOfFile = true;
        else
            m_lines.Add(parsed);
    }
    // Past the last line the current line stays where it was.
    if (static_cast<unsigned long>(wanted) >= m_lines.Count())
        return 0;
    m_current = wanted;
    line = m_lines[static_cast<unsigned long>(wanted)];
    return static_cast<int>(wanted + 1);
}

} // namespace Orvex
