#pragma once

#include "webforms/WebFormHandler.h"

class LimelitApp;

// The e-mail page's form: registers the address with the server, which mails a device
// code, or, for the address already registered on this machine, goes straight to the
// personal details. Runs on the form queue thread.
class RegisterFormHandler final : public Orvex::WebFormHandler {
public:
    explicit RegisterFormHandler(LimelitApp* app);

    void DoSpecialParameterChecks(const Params& params, Params& badMessages) override;
    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    LimelitApp* m_app;
};
