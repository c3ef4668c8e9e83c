#pragma once

#include "webforms/WebFormHandler.h"

class HelpManager;

// The FAQ index's forms: each question's form carries its number in "Page". Runs on the
// form queue thread.
class FaqHandler final : public Orvex::WebFormHandler {
public:
    explicit FaqHandler(HelpManager& help);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    HelpManager& m_help;
};
