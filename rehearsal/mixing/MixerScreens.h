#pragma once

#include "foundation/String.h"
#include "rehearsal/app/StatusLine.h"

#include <atomic>
#include <vector>

class AppServices;
class DataManager;
class HelpManager;

// The director's mixer in the Audio tab of a production: the choice of scene, the choice
// of who speaks next (also for a line to insert), the line offered for that character
// (also for an insertion) and the scene's mixed lines. Each page says in its status line
// how many lines the scene's mix holds and what happened last. Owned by the application;
// shown from the form queue thread, the Audio tab's task and the line audio loop's thread.
class MixerScreens {
public:
    MixerScreens(AppServices& app, DataManager& data, HelpManager& help);

    MixerScreens(const MixerScreens&) = delete;
    MixerScreens& operator=(const MixerScreens&) = delete;

    // The mixer screen the settings name ("CurrentMixerScreen"), or the recordings page
    // while no character's lines have been collected. Worker threads only.
    void ShowCurrentProductionAudioScreen();
    void ShowMixerSelectionMenu();
    void ShowMixerCharacterMenu(bool insert);
    void ShowSpokenLineMixer(bool insert);
    void ShowMixerLinesPlayback();

    // The characters whose collected lines are in the mix folder, by the production's
    // names for them, sorted, with "Stage Manager" last.
    std::vector<Orvex::String> GetAvailableRecordedCharacters() const;

    // A line of the chosen character has been played: the page offers to use it.
    void LinePlayed() { m_lineUnheard = false; }
    // A message (markup) for the status line of the next page shown.
    void SetMessage(Orvex::String message) { m_status.SetMessage(message); }
    // The mixed line played last (-1: none), for the status line of the mixed lines.
    void SetPlaybackPosition(int position) { m_playbackPosition = position; }
    // The line audio loop ended by itself; `error` says why when it failed.
    void OnLoopEnded(const Orvex::String& error);

private:
    // The page of `base` with the production's name and the scene in its title and the
    // status line; empty without a production.
    Orvex::String MixerPage(const wchar_t* base, const Orvex::String& status);
    Orvex::String MixedLinesStatus(const Orvex::String& scene);

    AppServices& m_app;
    DataManager& m_data;
    HelpManager& m_help;
    // No line of the chosen character has been heard since the character menu: the page
    // does not offer to use one.
    std::atomic<bool> m_lineUnheard { true };
    std::atomic<int> m_playbackPosition { -1 };
    StatusLine m_status;
};
