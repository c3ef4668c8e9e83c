#pragma once

#include "webforms/WebFormHandler.h"

class LimelitApp;

// The title page's form: "Continue" leads to the e-mail page, anything else back to
// the language page. Runs on the form queue thread.
class TitleFormHandler final : public Orvex::WebFormHandler {
public:
    explicit TitleFormHandler(LimelitApp* app);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    LimelitApp* m_app;
};
