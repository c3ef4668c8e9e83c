#pragma once

#include "foundation/String.h"
#include "rehearsal/app/StartUpChecks.h"
#include "rehearsal/app/Tab.h"
#include "rehearsal/app/WhatToDoRole.h"

namespace Orvex {
class SoapQueue;
class ThreadPool;
}
class AudioManager;
class DisplayWaitTask;
class Pages;
class Settings;
class UserProfile;

// What every feature of the application reaches through: the settings, the profile, the
// pages, the exchange queue, the thread pool, the audio controller, the please-wait page,
// the user's messages, and the screens that belong to the application as a whole. The
// application implements it and outlives every feature; features hold it by reference
// and are handed the other features they use when they are made.
class AppServices {
public:
    virtual Settings& AppSettings() = 0;
    virtual UserProfile& Profile() = 0;
    virtual Pages& AppPages() = 0;
    // The single-worker queue that every server request goes through.
    virtual Orvex::SoapQueue& Exchanges() = 0;
    virtual Orvex::ThreadPool& Pool() = 0;
    virtual AudioManager& Audio() = 0;
    virtual DisplayWaitTask& WaitPage() = 0;

    // Worker threads only. Shows `text` (markup) with an OK button and waits: 1 for OK,
    // -1 when the program is quitting.
    virtual short MsgBox(Orvex::String text) = 0;
    // Worker threads only. Asks `text` (markup) with Yes and No and waits: 1 for yes, 0
    // for no, -1 when the program is quitting.
    virtual short AskBox(Orvex::String text) = 0;
    // Ends the program once the UI thread gets to it.
    virtual void Quit() = 0;
    // Opens `url` in the user's web browser.
    virtual void OpenInBrowser(Orvex::String url) = 0;
    virtual void ShowSystemSpeechSettings() = 0;
    // The tab names in the user's language.
    virtual void RefreshTabNames() = 0;

    // Records that the mix of the production with this code was obtained now.
    virtual void MarkMixObtained(Orvex::String productionCode) = 0;

    // The start page.
    virtual void ShowStartScreen() = 0;
    // The Office tab's screen for the current production or job.
    virtual void ShowBestScreenForCurrentProject() = 0;
    virtual void ShowWhatToDoNextScreen(WhatToDoRole role) = 0;
    // The More tab's page.
    virtual void ShowCustomiseScreen() = 0;
    // The director's recordings page for the current production. Worker threads only.
    virtual void ShowRecordingsProgressReportScreen() = 0;
    // The office report of the production or job viewed last.
    virtual void ShowOfficeReport() = 0;
    // As if the tab's button were pressed.
    virtual void ShowTab(Tab tab) = 0;
    // What the program needs before its first screen once the user is registered.
    virtual void DoAllEssentialStartup(StartUpChecks checks) = 0;

protected:
    ~AppServices() = default;
};
