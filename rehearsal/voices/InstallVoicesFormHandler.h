#pragma once

#include "webforms/WebFormHandler.h"

class LimelitApp;

// The voices-needed page's form: points the member to where voices come from, then ends
// the application, which finds the voices when it starts again. Runs on the form queue
// thread.
class InstallVoicesFormHandler final : public Orvex::WebFormHandler {
public:
    explicit InstallVoicesFormHandler(LimelitApp* app);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    LimelitApp* m_app;
};
