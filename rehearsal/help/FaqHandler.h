#pragma once

#include "webforms/WebFormHandler.h"

class LimelitApp;

// The FAQ index's forms: each question's form carries its number in "Page". Runs on the
// form queue thread.
class FaqHandler final : public Orvex::WebFormHandler {
public:
    explicit FaqHandler(LimelitApp* app);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    LimelitApp* m_app;
};
