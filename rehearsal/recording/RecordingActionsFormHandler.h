#pragma once

#include "webforms/WebFormHandler.h"

class AppServices;
class DataManager;
class RecordingScreens;

// The recording and edit pages: the choice of scene and character, the start and pause of
// the recording, the mode and playback settings, stepping through the recorded lines,
// re-recording, inserting and deleting one, and sending the role to the director. It keeps
// the line the edit page is at. Runs on the form queue thread.
class RecordingActionsFormHandler final : public Orvex::WebFormHandler {
public:
    RecordingActionsFormHandler(AppServices& app, DataManager& data, RecordingScreens& screens);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    void PauseIfActive();
    void ShowAudioScreen(bool running);
    // Plays the line at `index` (a step through the lines) or every line.
    void Listen(const Orvex::String& decision, int count);
    // Re-records the line at the index, or records a new one before or after it.
    void RecordOneLine(const Orvex::String& decision);
    void Submit();

    AppServices& m_app;
    DataManager& m_data;
    RecordingScreens& m_screens;
    int m_lineIndex = -1;
};
