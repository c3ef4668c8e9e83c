#include "rehearsal/help/HelpManager.h"

#include "foundation/ErrorLog.h"
#include "rehearsal/LimelitApp.h"
#include "rehearsal/language/HelpPages.h"
#include "storage/BaseFile.h"
#include "storage/DiscDirectory.h"
#include "webforms/WebFormHandler.h"

using namespace Orvex;

namespace {

// The Help tab's value for DisableTab.
constexpr int kHelpTab = 2;

String InFolder(const String& folder, const String& name) { return folder + BaseFile::GetDirSeparator() + name; }

} // namespace

HelpManager::HelpManager(LimelitApp* app)
    : m_app(app)
{
}

void HelpManager::SetHelpScreenNumber(const String& text)
{
    int number = 0;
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
    m_app->DisableTab(kHelpTab);
    String page;
    int index = 0;
    {
        CritSectionLock lock(&m_section);
        if (!m_helpRead) {
            m_helpRead = true;
            HelpPages::DivideHelpIntoPages(WebFormHandler::ReadHtmlFromAbsolutePath(InFolder(m_app->LocalWebDir(),
                                               String(L"help_") + m_app->NativeLanguage() + L".txt")),
                m_helpPages);
        }
        index = m_helpScreenNumber - 1;
        if (index >= 0 && static_cast<unsigned long>(index) < m_helpPages.Count())
            page = m_helpPages[static_cast<unsigned long>(index)];
    }
    const String reflowed = m_app->ReflowForScreen(page);
    const String html = HelpPages::ComposeHelpPage(
        WebFormHandler::ReadHtmlFromAbsolutePath(InFolder(m_app->LocalWebDir(), m_app->PageName(L"help"))), index,
        reflowed);
    WebFormHandler::RequestDisplayTemporaryWebpage(L"apphelp", html, true);
}

void HelpManager::LoadFaqPages()
{
    String folder = m_app->LocalWebDir();
    const String language = m_app->NativeLanguage();
    if (language != L"English")
        folder = InFolder(folder, language);
    Map<String, String> pages("faqPages");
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
    LogAndResetError(error);
    CritSectionLock lock(&m_section);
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
    m_app->DisableTab(kHelpTab);
    m_app->ShowLocalPage(m_app->PageName(L"faqindex"));
}

void HelpManager::GotoFAQ(int number)
{
    {
        CritSectionLock lock(&m_section);
        m_currentFaq = number;
    }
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
        const long at = m_faqPages.Find(HelpPages::FaqFileName(number));
        if (at >= 0)
            text = m_faqPages.ValueAt(static_cast<unsigned long>(at));
    }
    m_app->DisableTab(kHelpTab);
    const String reflowed = m_app->ReflowForScreen(text);
    const String html = HelpPages::ComposeFaqPage(
        WebFormHandler::ReadHtmlFromAbsolutePath(InFolder(m_app->LocalWebDir(), m_app->PageName(L"cuemorafaq"))),
        number, count, reflowed);
    WebFormHandler::RequestDisplayTemporaryWebpage(L"faqhelp", html, true);
}
