#pragma once

#include "webforms/WebFormHandler.h"

class AppServices;
class Registration;

// The language page's form: the pressed button names the user's language, which
// becomes the native language; the title page follows. Runs on the form queue thread.
class NativeFormHandler final : public Orvex::WebFormHandler {
public:
    NativeFormHandler(AppServices& app, Registration& registration);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    AppServices& m_app;
    Registration& m_registration;
};
