#pragma once

#include "webforms/WebFormHandler.h"

class AppServices;

// The start page's form: measures the browser so that pages are reflowed for its width,
// then leads on. Runs on the form queue thread.
class StartFormHandler final : public Orvex::WebFormHandler {
public:
    explicit StartFormHandler(AppServices& app);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    AppServices& m_app;
};
