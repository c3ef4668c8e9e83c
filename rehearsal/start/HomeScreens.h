#pragma once

#include "rehearsal/app/Tab.h"
#include "rehearsal/app/WhatToDoRole.h"

#include <atomic>

class AppServices;
class HelpManager;

// The screens of the application as a whole: the start page, the Office tab's screen for
// the current production or job, the what-to-do pages, the More tab's page, and what each
// tab button shows. Owned by the application; shown from the form queue thread, the
// start-up worker and (the tabs) the UI thread.
class HomeScreens {
public:
    HomeScreens(AppServices& app, HelpManager& help);

    HomeScreens(const HomeScreens&) = delete;
    HomeScreens& operator=(const HomeScreens&) = delete;

    void ShowStartScreen();
    // For a user with neither productions nor jobs, the what-to-do page; the tabs are
    // active from then on.
    void ShowBestScreenForCurrentProject();
    void ShowWhatToDoNextScreen(WhatToDoRole role);
    // "customiseproduction_" or "customisejob_" by what was viewed last.
    void ShowCustomiseScreen();
    // What the tab's button shows; nothing until the tabs are active.
    void OnTabButton(Tab tab);
    bool TabsActive() const { return m_tabsActive.load(); }

private:
    AppServices& m_app;
    HelpManager& m_help;
    std::atomic<bool> m_tabsActive { false };
};
