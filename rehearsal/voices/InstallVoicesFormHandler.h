#pragma once

#include "webforms/WebFormHandler.h"

class AppServices;

// The voices-needed page's form: points the member to where voices come from, then ends
// the application, which finds the voices when it starts again. Runs on the form queue
// thread.
class InstallVoicesFormHandler final : public Orvex::WebFormHandler {
public:
    explicit InstallVoicesFormHandler(AppServices& app);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    AppServices& m_app;
};
