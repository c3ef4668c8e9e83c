#pragma once

#include "foundation/String.h"
#include "rehearsal/app/StatusLine.h"

#include <atomic>

class AppServices;
class DataManager;
class HelpManager;
class PlayerScreens;

// A member's recording pages in the Audio tab of a job: the choice of scene and
// character, the recording page and the edit page, each with a status line saying where
// the member is and what happened last. Once the member rehearses with the production's
// mix, the Audio tab shows the player's pages instead. Owned by the application; shown
// from the form queue thread and the tab's task.
class RecordingScreens {
public:
    RecordingScreens(AppServices& app, DataManager& data, HelpManager& help, PlayerScreens& player);

    RecordingScreens(const RecordingScreens&) = delete;
    RecordingScreens& operator=(const RecordingScreens&) = delete;

    // The Audio tab of the current job: the choice, or the recording or edit page as the
    // settings say, or the player's pages when the member does not record. `running` shows the recording page with its Pause button.
    void ShowCurrentJobAudioScreen(bool running);
    void ShowAudioSelectionMenu();
    void ShowRecordingSettingsAndStartScreen(bool running);
    void ShowRecordingEditScreen();

    // A message (markup) for the status line of the next page shown.
    void SetMessage(Orvex::String message) { m_status.SetMessage(message); }
    // The line the edit page is at (-1: none yet).
    void SetLineIndex(int index) { m_lineIndex = index; }
    // The line audio loop ended by itself; `error` says why when it failed.
    void OnLoopEnded(const Orvex::String& error);

private:
    // The page of `base` for the current job with the job's name, scene and character in
    // its title and the status line; empty without a job.
    Orvex::String RecordingPage(const wchar_t* base, const Orvex::String& status);

    AppServices& m_app;
    DataManager& m_data;
    HelpManager& m_help;
    PlayerScreens& m_player;
    StatusLine m_status;
    std::atomic<int> m_lineIndex { -1 };
};
