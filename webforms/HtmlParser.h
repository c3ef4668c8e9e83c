#pragma once

#include "foundation/String.h"

namespace Orvex {

// Reflows the paragraphs of a page's HTML for a narrow browser window, so a form page
// reads well at any width without the templates knowing the width. Any thread may use
// it; an instance belongs to one thread at a time.
//
// Only paragraphs written as a bare "<p>" inside a division with id="formatable" are
// reflowed; the rest of the pre-filtered page keeps its bytes. Markup and entities in a
// paragraph count as parts of words and are never decoded.
class HtmlParser {
public:
    // Takes a working copy of the page and pre-filters it at once.
    explicit HtmlParser(String html);

    // Puts the start and end tags of paragraphs, divisions and table cells, the start
    // tags of headings, line breaks and the page, and the form end tag each on a line of
    // its own, the text before and after it on lines of their own with the indentation
    // of the line it came from. Tags in comments, scripts, styles, titles and text areas
    // are text. Running it again on well-formed markup changes nothing.
    void PreFilter();

    // The page with the text of each formatable paragraph laid out in lines of at most
    // `maxChars` characters, indentation and the trailing " <br />" not counted; a word
    // longer than that stands alone on its line, and values below 1 count as 1. The text
    // between explicit line breaks is spread over lines of nearly equal length and
    // followed by a break-only line.
    String FormatForCharactersWidth(int maxChars) const;

    // The working copy as it stands, pre-filtered.
    const String& Html() const { return m_html; }

private:
    String m_html;
};

} // namespace Orvex
