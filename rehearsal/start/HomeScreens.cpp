#include "rehearsal/start/HomeScreens.h"

#include "foundation/ErrorLog.h"
#include "foundation/ThreadPool.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/help/HelpManager.h"
#include "rehearsal/jobs/JobScreens.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/productions/ProductionScreens.h"

using namespace Orvex;

HomeScreens::HomeScreens(
    AppServices& app, HelpManager& help, DataManager& data, ProductionScreens& productions, JobScreens& jobs)
    : m_app(app)
    , m_help(help)
    , m_data(data)
    , m_productions(productions)
    , m_jobs(jobs)
{
}

void HomeScreens::ShowStartScreen()
{
    Pages& pages = m_app.AppPages();
    pages.ShowLocal(pages.PageName(L"start"));
}

void HomeScreens::ShowBestScreenForCurrentProject()
{
    m_app.Profile().ReadUserName();
    Settings& settings = m_app.AppSettings();
    if (settings.IsYes(Settings::kApplication, L"JustInstalled", L"yes"))
        settings.WriteYesNo(Settings::kApplication, L"JustInstalled", false);
    // The tabs answer from the moment the screen can be seen.
    m_tabsActive = true;
    if (!m_data.UserHasProductions() && !m_data.UserHasJobs()) {
        ShowWhatToDoNextScreen(WhatToDoRole::Choice);
        return;
    }
    if (settings.Get(Settings::kApplication, L"LastViewed", L"Production") == L"Job")
        ShowOfficeReport();
    else if (m_data.HasCurrentProduction())
        m_productions.ShowBestScreenForCurrentProduction();
    else
        // The production viewed last could not be opened: the user chooses one.
        m_productions.ShowProductionsListScreen();
}

void HomeScreens::ShowOfficeReport()
{
    if (m_app.AppSettings().Get(Settings::kApplication, L"LastViewed", L"Production") == L"Job") {
        if (m_data.HasCurrentJob())
            m_jobs.ShowJobReportScreen();
        else
            m_jobs.ShowJobsListScreen();
    } else if (m_data.HasCurrentProduction()) {
        m_productions.ShowOfficeReportScreen();
    } else {
        m_productions.ShowProductionsListScreen();
    }
}

void HomeScreens::ShowWhatToDoNextScreen(WhatToDoRole role)
{
    const wchar_t* name = L"next";
    switch (role) {
    case WhatToDoRole::Director:
        name = L"Director";
        break;
    case WhatToDoRole::Actor:
        name = L"Actor";
        break;
    case WhatToDoRole::Both:
        name = L"Both";
        break;
    case WhatToDoRole::Crew:
        name = L"Crew";
        break;
    case WhatToDoRole::Choice:
        break;
    }
    Pages& pages = m_app.AppPages();
    pages.MakeTabCurrent(m_data.UserHasProductions() || m_data.UserHasJobs() ? Tab::Office : Tab::None);
    pages.ShowFormattedLocal(pages.PageName((String(L"whattodo") + name).c_str()), nullptr);
}

void HomeScreens::ShowCustomiseScreen()
{
    Pages& pages = m_app.AppPages();
    pages.MakeTabCurrent(Tab::More);
    const bool production
        = m_app.AppSettings().Get(Settings::kApplication, L"LastViewed", L"Production") == L"Production";
    pages.ShowLocal(pages.PageName(production ? L"customiseproduction" : L"customisejob"));
}

void HomeScreens::OnTabButton(Tab tab)
{
    if (!m_tabsActive)
        return;
    m_app.AppPages().MakeTabCurrent(tab);
    switch (tab) {
    case Tab::Help:
        m_help.ShowHelp();
        break;
    case Tab::Office:
        if (ErrorInfo* error = m_app.Pool().RunTask(L"OfficeTabTask", &HomeScreens::OfficeTabTask, this, nullptr))
            LogAndResetError(error);
        break;
    case Tab::More:
        ShowCustomiseScreen();
        break;
    case Tab::Audio:
    case Tab::None:
        // The Audio tab's screens come with the recording, mixing and rehearsal screens.
        break;
    }
}

void HomeScreens::OfficeTabTask(void* self, Event*)
{
    static_cast<HomeScreens*>(self)->ShowBestScreenForCurrentProject();
}
