#pragma once

#include "foundation/String.h"
#include "rehearsal/app/StatusLine.h"

#include <vector>

class AppServices;
class DataManager;
class HelpManager;

// The member's rehearsal pages in the Audio tab of a job: the page that offers to get
// the production's mix while none is here, the choice of role and scene, and the player,
// each with a status line. Owned by the application; shown from the form queue thread
// and the tab's task.
class PlayerScreens {
public:
    // The member who only listens to the whole scene.
    static constexpr const wchar_t* kAudience = L"Audience";

    PlayerScreens(AppServices& app, DataManager& data, HelpManager& help);

    PlayerScreens(const PlayerScreens&) = delete;
    PlayerScreens& operator=(const PlayerScreens&) = delete;

    // The page the Audio tab of a member's job shows once the member rehearses: no mix
    // here, the missing-mix page; a role and scene of the job chosen, the player; else
    // the choice.
    void ShowPlayerAudioScreen();
    void ShowMissingFullMixScreen();
    void ShowFullMixPlayerRoleAndSceneSelection();
    void ShowFullMixPlayerScreen();

    // The roles the member can rehearse: his recording roles and "Audience", sorted,
    // without the stage manager.
    std::vector<Orvex::String> PlayerRoles() const;
    // A message (markup) for the status line of the next page shown.
    void SetMessage(Orvex::String message) { m_status.SetMessage(message); }
    // The line audio loop ended by itself: the scene is over, or `error` says why not.
    void OnLoopEnded(const Orvex::String& error);

private:
    AppServices& m_app;
    DataManager& m_data;
    HelpManager& m_help;
    StatusLine m_status;
};
