#pragma once

#include "rehearsal/app/StartUpChecks.h"

namespace Orvex {
class Event;
}
class AppServices;
class DataManager;
class HelpManager;
class Languages;
class MixUpdateList;
class Registration;
class VoiceManager;

// The application's start once its frame is up: the loading task behind the please-wait
// page shows the page of the registration stage reached, or runs what a registered user
// needs before the first screen (the microphone permission, the help and FAQ pages, the
// device check, the productions and jobs and the one viewed last, the mix-update list,
// the voice check) and ends with the start page.
// Owned by the application; runs on the thread pool and the form queue thread.
class StartUp {
public:
    StartUp(AppServices& app, Registration& registration, Languages& languages, HelpManager& help, VoiceManager& voices,
        MixUpdateList& mixUpdates, DataManager& data);

    StartUp(const StartUp&) = delete;
    StartUp& operator=(const StartUp&) = delete;

    // Runs the loading task "AppLoadingTaskTask" on the pool; false when it cannot run.
    bool RunLoadingTask();
    // What the program needs before its first screen once the user is registered; ends
    // with the start screen, or with the device page when no devices are chosen yet.
    void DoAllEssentialStartup(StartUpChecks checks);
    // Start-up may go on: the microphone permission was granted before or is now.
    bool PreemptiveMicrophonePermissionGranted(bool& flag);

private:
    static void LoadingTask(void* self, Orvex::Event* quit);
    void Load();
    // Reopens the production (or job) viewed last; a failure is logged.
    void ReopenLastViewed();

    AppServices& m_app;
    Registration& m_registration;
    Languages& m_languages;
    HelpManager& m_help;
    VoiceManager& m_voices;
    MixUpdateList& m_mixUpdates;
    DataManager& m_data;
};
