#pragma once

#include "foundation/String.h"
#include "foundation/VArray.h"

namespace Orvex {

// Splits a text into elements: words, lines, path components or quoted items, by the
// modes set on it. Set the modes right after construction, before the first element is
// asked for; the text is split on first use. One thread at a time.
class ParsableText {
public:
    explicit ParsableText(String text);

    // Moves on by `skip` elements, then delivers the next one (an empty element as an
    // empty String); false when there is none.
    bool GetNextElem(String* out, int skip = 0);
    unsigned long CountElements();

    // Splits the text; runs on the first GetNextElem or CountElements.
    void DoParse();
    // Whether the character at `pos` ends or separates elements. A line feed right after
    // a carriage return is stepped over: `pos` moves on and the next character is judged.
    // A quote in quotes mode toggles the inside-quotes state, so each position is asked
    // once, in order.
    bool IsSeparatorAt(unsigned long& pos);

    // Every line break separates, and each separator outside an element is an empty
    // line; a carriage return and line feed count as one.
    bool lineMode = false;
    bool backslashSeparates = false;
    bool slashSeparates = false;
    // '"' separates and groups: white space inside quotes does not separate, and a pair
    // of quotes with nothing between is one empty element.
    bool quotesGroup = false;
    bool dotSeparates = false;
    bool commaSeparates = false;
    // Adds '!', ':', ';', '?', '_', ',', '.', '/', '\' and white space as separators.
    bool punctuationSeparates = false;
    bool plusSeparates = false;

private:
    struct Element {
        unsigned long start;
        unsigned long end;
    };

    void Add(unsigned long start, unsigned long end);

    String m_text;
    bool m_insideQuotes = false;
    unsigned long m_next = 0;
    bool m_parsed = false;
    NonSortableVArray<Element> m_elements;
};

} // namespace Orvex
