/*
 * Builds three pages from templates and shows each as "tmp": the invitation code form, the list of
 * job names with the current one selected, and the current job's office report. The data manager
 * supplies the names, the current job and the report, which is built from the mix update list.
 * Showing the report also raises the help manager's screen number.
 */
#include "rehearsal/jobs/JobScreens.h"

#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/collection/MixUpdateList.h"
#include "rehearsal/help/HelpManager.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/productions/ProductionScreens.h"
#include "webforms/WebFormHandler.h"

using namespace Orvex;

namespace {

const wchar_t* const kCrLf = L"\r\n";

} // namespace

JobScreens::JobScreens(AppServices& app, DataManager& data, HelpManager& help, MixUpdateList& mixUpdates)
    : m_app(app)
    , m_data(data)
    , m_help(help)
    , m_mixUpdates(mixUpdates)
{
}

void JobScreens::ShowAcceptInvitationScreen()
{
    Pages& pages = m_app.AppPages();
    pages.MakeTabCurrent(Tab::None);
    pages.ShowHtml(L"tmp", pages.ReadTemplate(pages.PageName(L"productionregister")));
}

void JobScreens::ShowJobsListScreen()
{
    const String current = m_data.GetCurrJobName();
    VArray<String> names;
    int selected = 0;
    // The selected index is the position of the current job's name. With entries naming A, B, C
    // and current B it is 1; duplicate names leave the last match; no match leaves 0.
    for (const String& entry : m_data.JobsList()) {
        const String name = DataManager::JobNameOfEntry(entry);
        if (name == current)
            selected = static_cast<int>(names.Count());
        names.Add(name);
    }
    Pages& pages = m_app.AppPages();
    const String html = WebFormHandler::AddSelectOptionsToWebpage(pages.ReadTemplate(pages.PageName(L"jobs")),
        L"name=\"JobsList\"", names, false, nullptr, names.IsEmpty() ? nullptr : &selected);
    pages.ShowHtml(L"tmp", html);
}

void JobScreens::ShowJobReportScreen()
{
    const String name = m_data.GetCurrJobName();
    // The name is read before the check, but it is only used when there is a current job.
    if (!m_data.HasCurrentJob())
        return;
    // A number of 6 or less, including the unset -1, becomes 7, so the Help tab opens at screen 7
    // or later from here; higher numbers stay.
    if (m_help.HelpScreenNumber() <= 6)
        m_help.SetHelpScreenNumber(L"7");
    Pages& pages = m_app.AppPages();
    pages.MakeTabCurrent(Tab::Office);
    String html = ProductionScreens::WithProductionName(pages.ReadTemplate(pages.PageName(L"officereport")), name);
    html = Pages::InsertAfter(html, L"<div id=\"formatable\" class=\"phrase\">",
        kCrLf + m_data.MakeJobStatusReport(m_mixUpdates.MixUpdates()) + kCrLf);
    pages.ShowHtml(L"tmp", html);
}
