#include "rehearsal/start/HomeScreens.h"

#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/help/HelpManager.h"

using namespace Orvex;

HomeScreens::HomeScreens(AppServices& app, HelpManager& help)
    : m_app(app)
    , m_help(help)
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
    // Productions and jobs come with their screens; until then every user has neither.
    ShowWhatToDoNextScreen(WhatToDoRole::Choice);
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
    pages.MakeTabCurrent(Tab::None);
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
        ShowBestScreenForCurrentProject();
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
