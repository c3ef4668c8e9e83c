#pragma once

#include "webforms/WebFormHandler.h"

class AppServices;
class Registration;

// The device-code page's form: has the server verify the code it mailed, then shows
// the personal details; "Request Another" goes back to the e-mail page. Runs on the form queue thread.
class DeviceCodeFormHandler final : public Orvex::WebFormHandler {
public:
    DeviceCodeFormHandler(AppServices& app, Registration& registration);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    AppServices& m_app;
    Registration& m_registration;
    EmptyCheck m_deviceIDCheck { this, L"DeviceID" };
};
