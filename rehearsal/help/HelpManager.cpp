/*
 * Serves the Help tab's pages. The help text is read once from the language's template and split
 * into numbered screens; the FAQ pages are loaded from the faq*.txt files of the web folder. One
 * critical section guards the help screen number, the split pages, the FAQ map and the current FAQ
 * number. Each method copies what it needs under that lock and does the reflowing and showing
 * after releasing it.
 */
#include "rehearsal/help/HelpManager.h"

#include "foundation/ErrorLog.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/help/HelpPages.h"
#include "storage/BaseFile.h"
#include "storage/DiscDirectory.h"
#include "webforms/WebFormHandler.h"

using namespace Orvex;

namespace {

String InFolder(const String& folder, const String& name) { return folder + BaseFile::GetDirSeparator() + name; }

} // namespace

HelpManager::HelpManager(AppServices& app)
    : m_app(app)
{
}

void HelpManager::SetHelpScreenNumber(const String& text)
{
    int number = 0;
    // Text that holds no number leaves 0, which ShowHelp turns into an empty page.
    text >> number;
    CritSectionLock lock(&m_section);
    m_helpScreenNumber = number;
}

int HelpManager::HelpScreenNumber() const
{
    CritSectionLock lock(&m_section);
    return m_helpScreenNumber;
}

void HelpManager::ShowHelp()
{
    Pages& pages = m_app.AppPages();
    pages.MakeTabCurrent(Tab::Help);
    String page;
    int index = 0;
    {
        CritSectionLock lock(&m_section);
        if (!m_helpRead) {
            // Set before reading, so a failed or empty read is not retried and later calls use
            // whatever pages were produced.
            m_helpRead = true;
            HelpPages::DivideHelpIntoPages(
                pages.ReadTemplate(String(L"help_") + m_app.Profile().NativeLanguage() + L".txt"), m_helpPages);
        }
        // Screen numbers count from 1; number 3 picks m_helpPages[2], and 0 or a number past the
        // end leaves the page empty.
        index = m_helpScreenNumber - 1;
        if (index >= 0 && static_cast<unsigned long>(index) < m_helpPages.Count())
            page = m_helpPages[static_cast<unsigned long>(index)];
    }
    const String reflowed = pages.ReflowForScreen(page);
    pages.ShowHtml(
        L"apphelp", HelpPages::ComposeHelpPage(pages.ReadTemplate(pages.PageName(L"help")), index, reflowed));
}

void HelpManager::LoadFaqPages()
{
    String folder = m_app.AppPages().LocalWebDir();
    const String language = m_app.Profile().NativeLanguage();
    // English pages sit in the web folder itself; other languages use a subfolder named after the
    // language.
    if (language != L"English")
        folder = InFolder(folder, language);
    Map<String, String> pages("faqPages");
    // Only names that IsFaqFileName accepts are stored, since the pattern alone lets other
    // faq*.txt names through.
    DiscDirectory directory(folder, Directory::kFiles, L"faq*.txt");
    String name;
    DirectoryFileTime time;
    FileSize size = 0;
    ErrorInfo* error = nullptr;
    for (bool more = directory.FirstFile(name, time, size, error); more;
         more = directory.NextFile(name, time, size, error)) {
        if (HelpPages::IsFaqFileName(name))
            HelpPages::StoreFaqPage(name, WebFormHandler::ReadHtmlFromAbsolutePath(InFolder(folder, name)), pages);
    }
    // The error is checked only once the scan has stopped, after the pages found so far are kept.
    LogAndResetError(error);
    CritSectionLock lock(&m_section);
    // The map is filled outside the lock and swapped in whole, so readers never see a half-loaded
    // set.
    m_faqPages = pages;
}

unsigned long HelpManager::FaqCount() const
{
    CritSectionLock lock(&m_section);
    return m_faqPages.Count();
}

int HelpManager::CurrentFaq() const
{
    CritSectionLock lock(&m_section);
    return m_currentFaq;
}

void HelpManager::ShowFAQIndex()
{
    Pages& pages = m_app.AppPages();
    pages.MakeTabCurrent(Tab::Help);
    pages.ShowLocal(pages.PageName(L"faqindex"));
}

void HelpManager::ShowProblemReport()
{
    Pages& pages = m_app.AppPages();
    pages.ShowLocal(pages.PageName(L"problem"));
}

void HelpManager::GotoFAQ(int number)
{
    {
        CritSectionLock lock(&m_section);
        m_currentFaq = number;
    }
    // A step of 0 shows the chosen number as SteppedFaqNumber leaves it.
    ShowFAQPage(0);
}

void HelpManager::ShowFAQPage(int step)
{
    int number = 1;
    unsigned long count = 0;
    String text;
    {
        CritSectionLock lock(&m_section);
        count = m_faqPages.Count();
        // A double press of "Next FAQ" on the last page stays on it.
        m_currentFaq = HelpPages::SteppedFaqNumber(m_currentFaq, step, count);
        number = m_currentFaq;
        // A number with no stored page shows the FAQ frame with empty text.
        const long at = m_faqPages.Find(HelpPages::FaqFileName(number));
        if (at >= 0)
            text = m_faqPages.ValueAt(static_cast<unsigned long>(at));
    }
    Pages& pages = m_app.AppPages();
    pages.MakeTabCurrent(Tab::Help);
    const String reflowed = pages.ReflowForScreen(text);
    pages.ShowHtml(L"faqhelp",
        HelpPages::ComposeFaqPage(pages.ReadTemplate(pages.PageName(L"cuemorafaq")), number, count, reflowed));
}
