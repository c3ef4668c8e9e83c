#pragma once

#include "webforms/WebFormHandler.h"

class AppServices;
class AudioManager;
class DataManager;
class MixerScreens;

// The mixer's pages: the choice of scene, of who speaks next and of the line to take,
// playing the scene's mixed lines, inserting and removing one, and distributing the mix
// to the cast and crew. It keeps the mixed line played last. Runs on the form queue
// thread.
class MixerActionsFormHandler final : public Orvex::WebFormHandler {
public:
    MixerActionsFormHandler(AppServices& app, DataManager& data, MixerScreens& screens);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    // Plays a mixed line of the scene (a step through them) or all of them; false when
    // the program is quitting.
    bool PlayMixedLine(const Orvex::String& decision);
    // Plays the scene's mixed lines in order, or stops them playing.
    void PlayAll();
    // The audio controller with the line audio loop running, started when it is not.
    AudioManager& PlayingLoop();
    // Plays the line at `path` through the line audio loop, started when it is not running.
    void Play(const Orvex::String& path);
    // Takes the line offered into the mix, at its end or at the insert position.
    void TakeLine(bool insert);
    // When the mix has no line in any scene, says so; false then.
    bool MixHasLines();

    AppServices& m_app;
    DataManager& m_data;
    MixerScreens& m_screens;
    int m_playbackPosition = -1;
};
