#pragma once

#include "rehearsal/app/Tab.h"
#include "rehearsal/app/WhatToDoRole.h"

#include <atomic>

namespace Orvex {
class Event;
}

class AppServices;
class DataManager;
class HelpManager;
class JobScreens;
class ProductionScreens;
class MixerScreens;
class RecordingScreens;

// The screens of the application as a whole: the start page, the Office tab's screen for
// the current production or job, the what-to-do pages, the More tab's page, and what each
// tab button shows. Owned by the application; shown from the form queue thread, the
// start-up worker and (the tabs) the UI thread.
class HomeScreens {
public:
    HomeScreens(AppServices& app, HelpManager& help, DataManager& data, ProductionScreens& productions,
        JobScreens& jobs, RecordingScreens& recording, MixerScreens& mixer);

    HomeScreens(const HomeScreens&) = delete;
    HomeScreens& operator=(const HomeScreens&) = delete;

    void ShowStartScreen();
    // The Office tab's screen: for a user with neither productions nor jobs the
    // what-to-do page, else the set-up page or the office report of the current
    // production. The tabs are active from then on. Worker threads: the report asks the
    // server.
    void ShowBestScreenForCurrentProject();
    void ShowWhatToDoNextScreen(WhatToDoRole role);
    // "customiseproduction_" or "customisejob_" by what was viewed last.
    void ShowCustomiseScreen();
    // The office report of the job or production viewed last; without one, the list to
    // choose one from.
    void ShowOfficeReport();
    // What the tab's button shows; nothing until the tabs are active. Screens that may
    // wait for the server or the user are composed on the application's pool. A line
    // recording stops when another tab is pressed.
    void OnTabButton(Tab tab);
    // The Audio tab's screen for the job or production viewed last. Worker threads.
    void ShowAudioTab();
    bool TabsActive() const { return m_tabsActive.load(); }

private:
    static void OfficeTabTask(void* self, Orvex::Event* done);
    static void AudioTabTask(void* self, Orvex::Event* done);

    AppServices& m_app;
    HelpManager& m_help;
    DataManager& m_data;
    ProductionScreens& m_productions;
    JobScreens& m_jobs;
    RecordingScreens& m_recording;
    MixerScreens& m_mixer;
    std::atomic<bool> m_tabsActive { false };
};
