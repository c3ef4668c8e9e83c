#pragma once

#include "foundation/Event.h"
#include "rehearsal/audio/PlaybackLine.h"
#include "webforms/WebFormHandler.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class AppServices;
class DataManager;
class PlayerScreens;
class VoiceManager;

// The rehearsal player's pages: the missing-mix page, the choice of role and scene, and
// the player with its settings (each posted alone as it is clicked) and its buttons.
// Every decision stops the scene first; "Continue Scene" goes on where it stopped,
// rebuilding the selection only when a setting that shapes it changed. "Skip Line" and
// "Jump Back" presses close together are gathered by a pool task and applied together
// 800 ms after the last one.
class PlayerActionsFormHandler final : public Orvex::WebFormHandler {
public:
    static constexpr unsigned kSkipGatherMs = 800;

    PlayerActionsFormHandler(AppServices& app, DataManager& data, VoiceManager& voices, PlayerScreens& screens);
    ~PlayerActionsFormHandler() override;

    void DoSpecialParameterChecks(const Params& params, Params& badMessages) override;
    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    // Stores a setting the page posted alone.
    void StoreSetting(const Params& goodValues);
    std::vector<PlaybackLine> BuildLines();
    // Applies the gathered skips and goes on with the scene; `replay` first plays again a
    // line the stop cut short.
    void ResumeContinuousPlay(bool replay);
    // The scene from the start of the selection.
    void RestartContinuousPlay();
    void StartSkipTask();
    static void SkipManagementTask(void* self, Orvex::Event* quit);

    AppServices& m_app;
    DataManager& m_data;
    VoiceManager& m_voices;
    PlayerScreens& m_screens;

    // Form queue thread only.
    bool m_rebuildLines = true;
    std::atomic<bool> m_promptAllowed { false };

    std::mutex m_skipLock;
    std::uint32_t m_lastSkipPress = 0;
    int m_skipCount = 0;
    // Ends the skip task at once.
    Orvex::Event m_skipEvent { true };
    // Set while no skip task runs.
    Orvex::Event m_skipTaskDone { true };
};
