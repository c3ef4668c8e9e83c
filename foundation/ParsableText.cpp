/*
 * Splits lazily: the first GetNextElem or CountElements runs DoParse, which walks each position
 * once through IsSeparatorAt. Each element is recorded as a start and end index into the kept text
 * and cut out with Mid only when delivered. IsSeparatorAt carries the inside-quotes state from one
 * call to the next, so DoParse resets that state before it walks.
 */
#include "foundation/ParsableText.h"

#include <algorithm>

namespace Orvex {

namespace {

    constexpr unsigned long kElementIncrement = 20;
    // Characters per element assumed when sizing the element list's growth step, so a
    // long text is split in linear time.
    constexpr unsigned long kCharactersPerElement = 40;

} // namespace

ParsableText::ParsableText(String text)
    : m_text(text)
{
    // A 4000-character text grows the list 100 elements at a time; short texts use 20.
    m_elements.SetIncrement(std::max(kElementIncrement, m_text.Len() / kCharactersPerElement));
}

bool ParsableText::IsSeparatorAt(unsigned long& pos)
{
    const unsigned long length = m_text.Len();
    if (pos >= length)
        return true;
    // The carriage return before has already separated, so the pair yields one separator. A line
    // feed at the very end then reports no separator.
    if (m_text[pos] == L'\n' && pos > 0 && m_text[pos - 1] == L'\r') {
        ++pos;
        if (pos >= length)
            return false;
    }
    const bool punctuation = punctuationSeparates;
    const bool outside = !m_insideQuotes;
    switch (const wchar_t c = m_text[pos]) {
    case L' ':
    case L'\t':
        // Spaces split words in the default mode and with punctuation. Once slash, backslash,
        // line, comma, plus or dot separation is on without punctuation, spaces stay inside
        // elements: with slashSeparates, "a b/c" gives "a b" and "c".
        return outside
            && (punctuation
                || !(slashSeparates || backslashSeparates || lineMode || commaSeparates || plusSeparates
                    || dotSeparates));
    case L'\n':
    case L'\r':
        return true;
    case L'!':
    case L':':
    case L';':
    case L'?':
    case L'_':
        return punctuation && outside;
    case L'"':
        if (!quotesGroup)
            return false;
        // The closing quote separates too, which ends the quoted element: "a b" in quotes gives
        // the one element a b.
        m_insideQuotes = !m_insideQuotes;
        return true;
    case L'+':
        return plusSeparates && outside;
    default:
        if (!outside)
            return false;
        if (c == L',')
            return commaSeparates || punctuation;
        if (c == L'.')
            return dotSeparates || punctuation;
        if (c == L'/')
            return slashSeparates || punctuation;
        if (c == L'\\')
            return backslashSeparates || punctuation;
        return false;
    }
}

void ParsableText::Add(unsigned long start, unsigned long end) { m_elements.Add(Element { start, end }); }

void ParsableText::DoParse()
{
    m_parsed = true;
    m_elements.Truncate(0);
    m_insideQuotes = false;
    const unsigned long length = m_text.Len();
    bool inElement = false;
    unsigned long start = 0;
    // A quote that opened quotes outside an element: a quote right after it closes an
    // empty element.
    bool openingQuote = false;
    // Runs one step past the end, where IsSeparatorAt reports a separator, so an element reaching
    // the end is closed.
    for (unsigned long pos = 0; pos <= length;) {
        unsigned long at = pos;
        const bool separator = IsSeparatorAt(at);
        if (inElement) {
            if (separator) {
                Add(start, at);
                inElement = false;
            }
        } else if (at >= length) {
            break;
        } else if (!separator) {
            inElement = true;
            start = at;
            openingQuote = false;
        } else if (quotesGroup && m_text[at] == L'"') {
            // For two adjacent quotes, the first sets openingQuote and the second records an empty
            // element at its own position.
            if (openingQuote)
                Add(at, at);
            openingQuote = m_insideQuotes;
        } else if (lineMode) {
            // In line mode, a separator met outside an element is an empty element: "a\n\nb" gives
            // "a", "" and "b".
            Add(at, at);
        }
        pos = at + 1;
    }
}

bool ParsableText::GetNextElem(String* out, int skip)
{
    if (!m_parsed)
        DoParse();
    // A negative skip moves back: with m_next 2 and skip -1, the element at index 1 is delivered.
    // Out of range, m_next is clamped to 0 or left past the end, and nothing is delivered.
    const long index = static_cast<long>(m_next) + skip;
    if (index < 0 || static_cast<unsigned long>(index) >= m_elements.Count()) {
        m_next = index < 0 ? 0 : static_cast<unsigned long>(index);
        return false;
    }
    const Element& element = m_elements[static_cast<unsigned long>(index)];
    if (out)
        *out = m_text.Mid(element.start, element.end - element.start);
    m_next = static_cast<unsigned long>(index) + 1;
    return true;
}

unsigned long ParsableText::CountElements()
{
    if (!m_parsed)
        DoParse();
    return m_elements.Count();
}

} // namespace Orvex
