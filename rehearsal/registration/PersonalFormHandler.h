#pragma once

#include "webforms/WebFormHandler.h"

class AppServices;
class Registration;

// The personal-details form: stores the user's name and e-mail preference on the
// server and in the profile; the terms follow (or the customise screen). Runs on the form queue thread.
class PersonalFormHandler final : public Orvex::WebFormHandler {
public:
    PersonalFormHandler(AppServices& app, Registration& registration);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    AppServices& m_app;
    Registration& m_registration;
    EmptyCheck m_nameCheck { this, L"Name" };
};
