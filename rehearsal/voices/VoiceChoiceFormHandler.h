#pragma once

#include "webforms/WebFormHandler.h"

class LimelitApp;

// The voice page's form: stores the chosen voice, speaks the test phrase with it, and
// leads on when the member is done. Runs on the form queue thread.
class VoiceChoiceFormHandler final : public Orvex::WebFormHandler {
public:
    explicit VoiceChoiceFormHandler(LimelitApp* app);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    LimelitApp* m_app;
};
