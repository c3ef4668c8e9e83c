#pragma once

#include "foundation/Map.h"
#include "foundation/String.h"
#include "foundation/VArray.h"

// The text work of the help manager: cutting the help and FAQ files into pages and
// composing the page shown for one of them from its template. Texts in, texts out: the
// caller reads the files, reflows the page text for the screen and shows the result.
// Lines are read at CR LF, LF or CR and written followed by CR LF. Any thread.
//
// The functions live in a namespace of their own because the help manager's methods
// carry the same names and would otherwise hide them.
namespace HelpPages {

// The page divisions of `text`: every line containing `<div id="page` opens a page, and
// the lines after it, up to the line of the "</div>" that closes it, are the page,
// joined with CR LF. Every "<div" and "</div>" counts for nesting, so a division inside a
// page stays in it, even one that would open a page; text outside pages is left out, a
// page opened and closed on its own line is empty, and a page that is not closed runs to
// the end of the text. `pages` is emptied first.
void DivideHelpIntoPages(Orvex::String text, Orvex::NonSortableVArray<Orvex::String>& pages);

// Whether a file name is one of the FAQ files: "faq*.txt", case counting.
bool IsFaqFileName(const Orvex::String& fileName);

// "faq" + number + ".txt".
Orvex::String FaqFileName(int number);

// Stores the pages of the FAQ file `fileName`, cut as for help and joined with CR LF
// (one page in a well-formed file), under its name in `faqPages`, replacing what was
// stored under that name. A file without pages is stored as an empty page, so that the
// FAQ numbers still count every file.
void StoreFaqPage(
    const Orvex::String& fileName, Orvex::String fileText, Orvex::Map<Orvex::String, Orvex::String>& faqPages);

// The FAQ number after a step of `step` from `current`, kept between 1 and `faqCount`
// (1 when there are none).
int SteppedFaqNumber(int current, int step, unsigned long faqCount);

// The FAQ page: the template with the first line containing `<div id="marker">`
// replaced by the button block (a "Previous FAQ" button when `faqNumber` is above 1, a
// "Next FAQ" one when it is below `faqCount`, and "FAQs", labels translated), two empty
// lines, `faqText` (already reflowed) and the marker line itself.
Orvex::String ComposeFaqPage(Orvex::String templateText, int faqNumber, unsigned long faqCount, Orvex::String faqText);

// The help page of index `index` (0-based; the help screen number less one): the
// template with two empty lines and `pageText` (already reflowed) after the first line
// containing `<div id="marker">`. For indexes 6 to 10 the lines from one containing
// "<form" through the next one containing "</form" are left out.
Orvex::String ComposeHelpPage(Orvex::String templateText, int index, Orvex::String pageText);

} // namespace HelpPages
