#pragma once

#include "webforms/WebFormHandler.h"

class AppServices;
class Registration;

// The title page's form: "Continue" leads to the e-mail page, anything else back to
// the language page. Runs on the form queue thread.
class TitleFormHandler final : public Orvex::WebFormHandler {
public:
    TitleFormHandler(AppServices& app, Registration& registration);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    AppServices& m_app;
    Registration& m_registration;
};
