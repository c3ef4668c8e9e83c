#pragma once

#include "webforms/WebFormHandler.h"

class AppServices;

// The device page's form: stores the chosen microphone and speaker, then goes back to
// the More tab's page or, at start-up, goes on with the start-up. Runs on the form queue
// thread.
class AudioDevicesFormHandler final : public Orvex::WebFormHandler {
public:
    explicit AudioDevicesFormHandler(AppServices& app);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    AppServices& m_app;
};
