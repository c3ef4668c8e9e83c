#pragma once

#include "webforms/WebFormHandler.h"

class LimelitApp;

// The personal-details form: stores the user's name and e-mail preference on the
// server and in the profile; the terms follow (or the customise screen). Runs on the form queue thread.
class PersonalFormHandler final : public Orvex::WebFormHandler {
public:
    explicit PersonalFormHandler(LimelitApp* app);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    LimelitApp* m_app;
    EmptyCheck m_nameCheck { this, L"Name" };
};
