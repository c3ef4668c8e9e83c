#pragma once

#include "webforms/WebFormHandler.h"

class AppServices;
class VoiceManager;

// The voice page's form: stores the chosen voice, speaks the test phrase with it, and
// leads on when the member is done. Runs on the form queue thread.
class VoiceChoiceFormHandler final : public Orvex::WebFormHandler {
public:
    VoiceChoiceFormHandler(AppServices& app, VoiceManager& voices);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    AppServices& m_app;
    VoiceManager& m_voices;
};
