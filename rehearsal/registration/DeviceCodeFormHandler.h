#pragma once

#include "webforms/WebFormHandler.h"

class LimelitApp;

// The device-code page's form: has the server verify the code it mailed, then shows
// the personal details; "Request Another" goes back to the e-mail page. Runs on the form queue thread.
class DeviceCodeFormHandler final : public Orvex::WebFormHandler {
public:
    explicit DeviceCodeFormHandler(LimelitApp* app);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    LimelitApp* m_app;
    EmptyCheck m_deviceIDCheck { this, L"DeviceID" };
};
