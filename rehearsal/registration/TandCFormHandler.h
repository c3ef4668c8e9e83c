#pragma once

#include "webforms/WebFormHandler.h"

class AppServices;
class Registration;

// The terms page's form: with the box ticked, registration is complete and the
// essential start-up runs. Runs on the form queue thread.
class TandCFormHandler final : public Orvex::WebFormHandler {
public:
    TandCFormHandler(AppServices& app, Registration& registration);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    AppServices& m_app;
    Registration& m_registration;
};
