#pragma once

#include "webforms/WebFormHandler.h"

class AppServices;
class Registration;

// The e-mail page's form: registers the address with the server, which mails a device
// code, or, for the address already registered on this machine, goes straight to the
// personal details. Runs on the form queue thread.
class RegisterFormHandler final : public Orvex::WebFormHandler {
public:
    RegisterFormHandler(AppServices& app, Registration& registration);

    void DoSpecialParameterChecks(const Params& params, Params& badMessages) override;
    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    AppServices& m_app;
    Registration& m_registration;
};
