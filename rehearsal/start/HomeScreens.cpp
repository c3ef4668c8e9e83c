/*
 * Chooses and shows the application's top-level screens. It decides between the what-to-do page,
 * the production or job screens and the list to choose one from, going by the stored "LastViewed"
 * setting (missing means "Production") and by what DataManager currently holds. Tab presses go
 * through OnTabButton, which ignores them until ShowBestScreenForCurrentProject has set the atomic
 * m_tabsActive. It pauses a running recording loop when a tab other than Audio is pressed. It
 * hands the Office and Audio screens to the application's pool through static trampolines that
 * cast the void pointer back to this object.
 */
#include "rehearsal/start/HomeScreens.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "foundation/ThreadPool.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/audio/AudioManager.h"
#include "rehearsal/help/HelpManager.h"
#include "rehearsal/jobs/JobScreens.h"
#include "rehearsal/mixing/MixerScreens.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/productions/ProductionScreens.h"
#include "rehearsal/recording/RecordingScreens.h"

using namespace Orvex;

HomeScreens::HomeScreens(AppServices& app, HelpManager& help, DataManager& data, ProductionScreens& productions,
    JobScreens& jobs, RecordingScreens& recording, MixerScreens& mixer)
    : m_app(app)
    , m_help(help)
    , m_data(data)
    , m_productions(productions)
    , m_jobs(jobs)
    , m_recording(recording)
    , m_mixer(mixer)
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
    // The "JustInstalled" flag is cleared on the first pass here, so later calls find it "no" and
    // skip the write.
    if (settings.IsYes(Settings::kApplication, L"JustInstalled", L"yes"))
        settings.WriteYesNo(Settings::kApplication, L"JustInstalled", false);
    // The tabs answer from the moment the screen can be seen.
    m_tabsActive = true;
    // With neither productions nor jobs, the choice page is shown and "LastViewed" is not
    // consulted at all.
    if (!m_data.UserHasProductions() && !m_data.UserHasJobs()) {
        ShowWhatToDoNextScreen(WhatToDoRole::Choice);
        return;
    }
    // Only a stored "Job" leads to the job side; a missing setting or any other value takes the
    // production branches.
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
    // The Choice role keeps "next", so the page name built below is "whattodonext"; Director gives
    // "whattodoDirector", and so on.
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
    // The Office tab is highlighted only when the user has something for it to show; otherwise no
    // tab is current.
    pages.MakeTabCurrent(m_data.UserHasProductions() || m_data.UserHasJobs() ? Tab::Office : Tab::None);
    pages.ShowFormattedLocal(pages.PageName((String(L"whattodo") + name).c_str()), nullptr);
}

void HomeScreens::ShowCustomiseScreen()
{
    Pages& pages = m_app.AppPages();
    pages.MakeTabCurrent(Tab::More);
    // Compared with "Production", so a missing setting gives the production page and any other
    // stored value the job page.
    const bool production
        = m_app.AppSettings().Get(Settings::kApplication, L"LastViewed", L"Production") == L"Production";
    pages.ShowLocal(pages.PageName(production ? L"customiseproduction" : L"customisejob"));
}

void HomeScreens::OnTabButton(Tab tab)
{
    // Presses that come before the first best screen are dropped, because m_tabsActive is set only
    // in ShowBestScreenForCurrentProject.
    if (!m_tabsActive)
        return;
    m_app.AppPages().MakeTabCurrent(tab);
    // Takes are recorded and bells rung only while the member sees the recording page.
    if (tab != Tab::Audio) {
        AudioManager& audio = m_app.Audio();
        // Pressing Audio itself leaves a running loop as it is; for other tabs, the loop is paused
        // only if it is running.
        if (audio.RecordingLoopActive())
            audio.PauseRecording();
    }
    switch (tab) {
    case Tab::Help:
        m_help.ShowHelp();
        break;
    case Tab::Office:
        // These screens may wait on the server or a message box, so they run as pool tasks rather
        // than on the pressing thread; if the task cannot start, the error is logged and the press
        // does nothing more.
        if (ErrorInfo* error = m_app.Pool().RunTask(L"OfficeTabTask", &HomeScreens::OfficeTabTask, this, nullptr))
            LogAndResetError(error);
        break;
    case Tab::More:
        ShowCustomiseScreen();
        break;
    case Tab::Audio:
        if (ErrorInfo* error = m_app.Pool().RunTask(L"AudioTabTask", &HomeScreens::AudioTabTask, this, nullptr))
            LogAndResetError(error);
        break;
    case Tab::None:
        break;
    }
}

// Pool entry point: self is the HomeScreens passed to RunTask, and the Event is not used.
void HomeScreens::OfficeTabTask(void* self, Event*)
{
    static_cast<HomeScreens*>(self)->ShowBestScreenForCurrentProject();
}

void HomeScreens::AudioTabTask(void* self, Event*) { static_cast<HomeScreens*>(self)->ShowAudioTab(); }

void HomeScreens::ShowAudioTab()
{
    const bool job = m_app.AppSettings().Get(Settings::kApplication, L"LastViewed", L"Production") == L"Job";
    const wchar_t* message = nullptr;
    // For a job the current job is checked, and otherwise the current production; either one
    // missing leads to the message.
    if (job ? !m_data.HasCurrentJob() : !m_data.HasCurrentProduction()) {
        message = L"A production must be created or a job loaded before audio can be recorded or played";
    } else if (!job) {
        m_mixer.ShowCurrentProductionAudioScreen();
        return;
    }
    // Only the job case with a current job gets here without a message, since the production case
    // has already returned.
    if (!message) {
        m_recording.ShowCurrentJobAudioScreen(false);
        return;
    }
    // The message is translated and HTML-escaped before the box; any answer but -1 leads back to
    // the best screen for the current project.
    if (m_app.MsgBox(HtmlEscape(NATIVE(message))) != -1)
        ShowBestScreenForCurrentProject();
}
