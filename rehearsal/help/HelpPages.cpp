#include "rehearsal/help/HelpPages.h"

#include "foundation/ParsableText.h"
#include "foundation/TextUtilities.h"

#include <algorithm>

using namespace Orvex;

namespace {

const wchar_t* const kCrLf = L"\r\n";
const wchar_t* const kPageOpening = L"<div id=\"page";
const wchar_t* const kDivOpening = L"<div";
const wchar_t* const kDivClosing = L"</div>";
const wchar_t* const kMarker = L"<div id=\"marker\">";
const wchar_t* const kFormOpening = L"<form";
const wchar_t* const kFormClosing = L"</form";

// The help screens from the seventh to the eleventh are shown without the template's form.
constexpr int kFirstIndexWithoutForm = 6;
constexpr int kLastIndexWithoutForm = 10;

// Help pages run to a few thousand characters; growing them by the default step would
// copy them over and over.
constexpr unsigned long kPageIncrement = 4096;
// Room for the button block and line breaks on top of the template and the text.
constexpr unsigned long kComposedPageSlack = 2048;

unsigned long Occurrences(const String& line, const String& what)
{
    unsigned long count = 0;
    for (long at = line.Find(what); at >= 0; at = line.Find(what, static_cast<unsigned long>(at) + what.Len()))
        ++count;
    return count;
}

// Calls `take` with each line of `text`, empty lines included.
template <typename Take>
void ForEachLine(const String& text, Take take)
{
    ParsableText lines(text);
    lines.lineMode = true;
    String line;
    while (lines.GetNextElem(&line))
        take(line);
}

String NewPage(unsigned long expectedLength)
{
    String page;
    page.SetBufferIncrementSize(std::max(String::kDefaultIncrement, expectedLength + kComposedPageSlack));
    return page;
}

// Appends the pages of `text` to `pages`. The nesting depth counts every "<div" and
// "</div>", not lines, so a line that closes two divisions closes both.
void CutPages(const String& text, NonSortableVArray<String>& pages)
{
    bool inPage = false;
    long depth = 0;
    // Whether the page has a line yet, which may be empty.
    bool hasLine = false;
    String page;
    ForEachLine(text, [&](const String& line) {
        const long change
            = static_cast<long>(Occurrences(line, kDivOpening)) - static_cast<long>(Occurrences(line, kDivClosing));
        if (!inPage) {
            if (line.Find(kPageOpening) < 0)
                return;
            // A page opened and closed on one line still takes its number.
            if (change <= 0) {
                pages.Add(String());
                return;
            }
            inPage = true;
            hasLine = false;
            depth = change;
            page = String();
            page.SetBufferIncrementSize(kPageIncrement);
            return;
        }
        depth += change;
        if (depth <= 0) {
            pages.Add(page);
            inPage = false;
            return;
        }
        if (hasLine)
            page << kCrLf;
        page << line;
        hasLine = true;
    });
    // An unclosed page keeps its text rather than losing the last page of the file.
    if (inPage)
        pages.Add(page);
}

void AppendInputButton(String& page, const String& label)
{
    page << L"<input class=\"standardbutton\" type=\"submit\" name=\"Decision\" value=\"" << label << L"\" />" << kCrLf;
}

// The template line after the text must start a line of its own.
void AppendText(String& page, const String& text)
{
    if (text.IsEmpty())
        return;
    page << text;
    const wchar_t last = text[text.Len() - 1];
    if (last != L'\n' && last != L'\r')
        page << kCrLf;
}

} // namespace

namespace HelpPages {

void DivideHelpIntoPages(String text, NonSortableVArray<String>& pages)
{
    pages.Truncate(0);
    CutPages(text, pages);
}

bool IsFaqFileName(const String& fileName)
{
    static const String kPrefix = L"faq";
    static const String kSuffix = L".txt";
    return fileName.Len() >= kPrefix.Len() + kSuffix.Len() && fileName.Left(kPrefix.Len()) == kPrefix
        && fileName.Right(kSuffix.Len()) == kSuffix;
}

String FaqFileName(int number)
{
    String name = L"faq";
    name << number << L".txt";
    return name;
}

void StoreFaqPage(const String& fileName, String fileText, Map<String, String>& faqPages)
{
    NonSortableVArray<String> blocks;
    CutPages(fileText, blocks);
    String page;
    for (const String& block : blocks) {
        if (!page.IsEmpty())
            page << kCrLf;
        page << block;
    }
    const long at = faqPages.Find(fileName);
    if (at >= 0)
        faqPages.ValueAt(static_cast<unsigned long>(at)) = page;
    else
        faqPages.Add(fileName, page);
}

int SteppedFaqNumber(int current, int step, unsigned long faqCount)
{
    const long long last = std::max(1ULL, static_cast<unsigned long long>(faqCount));
    return static_cast<int>(std::clamp(static_cast<long long>(current) + step, 1LL, last));
}

String ComposeFaqPage(String templateText, int faqNumber, unsigned long faqCount, String faqText)
{
    String page = NewPage(templateText.Len() + faqText.Len());
    bool placed = false;
    ForEachLine(templateText, [&](const String& line) {
        if (placed || line.Find(kMarker) < 0) {
            page << line << kCrLf;
            return;
        }
        placed = true;
        page << L"<div class=\"button-block\">" << kCrLf
             << L"<form method=\"get\" action=\"http://action_placeholder.htm\" >" << kCrLf
             << L"<input type=\"hidden\" name=\"src\" value=\"anysource_placeholder.htm\" />" << kCrLf;
        if (faqNumber > 1)
            AppendInputButton(page, NATIVE(L"Previous FAQ"));
        if (faqNumber < 1 || static_cast<unsigned long>(faqNumber) < faqCount)
            AppendInputButton(page, NATIVE(L"Next FAQ"));
        AppendInputButton(page, NATIVE(L"FAQs"));
        page << L"</form>" << kCrLf << L"</div>" << kCrLf << kCrLf << kCrLf;
        AppendText(page, faqText);
        page << line << kCrLf;
    });
    return page;
}

String ComposeHelpPage(String templateText, int index, String pageText)
{
    const bool withoutForm = index >= kFirstIndexWithoutForm && index <= kLastIndexWithoutForm;
    String page = NewPage(templateText.Len() + pageText.Len());
    bool inForm = false;
    bool placed = false;
    ForEachLine(templateText, [&](const String& line) {
        if (withoutForm) {
            if (!inForm && line.Find(kFormOpening) >= 0)
                inForm = true;
            if (inForm) {
                if (line.Find(kFormClosing) >= 0)
                    inForm = false;
                return;
            }
        }
        page << line << kCrLf;
        if (!placed && line.Find(kMarker) >= 0) {
            placed = true;
            page << kCrLf << kCrLf;
            AppendText(page, pageText);
        }
    });
    return page;
}

} // namespace HelpPages
