#pragma once

#include "webforms/WebFormHandler.h"

class LimelitApp;

// The general action handler of the pages' buttons that lead elsewhere ("FAQs", "Report
// Problems", the what-to-do choices, the tab names, ...): it acts on the first label it
// knows, compared in the native language. Runs on the form queue thread.
//
// The production, job and audio actions join as their screens are built.
class ActionFormHandler final : public Orvex::WebFormHandler {
public:
    explicit ActionFormHandler(LimelitApp* app);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    LimelitApp* m_app;
};
