#pragma once

#include "webforms/WebFormHandler.h"

class LimelitApp;

// The terms page's form: with the box ticked, registration is complete and the
// essential start-up runs. Runs on the form queue thread.
class TandCFormHandler final : public Orvex::WebFormHandler {
public:
    explicit TandCFormHandler(LimelitApp* app);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    LimelitApp* m_app;
};
