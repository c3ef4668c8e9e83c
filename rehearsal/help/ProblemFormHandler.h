#pragma once

#include "webforms/WebFormHandler.h"

class AppServices;

// The problem report's form: sends the user's comments to the server, which thanks him
// by mail. Runs on the form queue thread.
class ProblemFormHandler final : public Orvex::WebFormHandler {
public:
    explicit ProblemFormHandler(AppServices& app);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    AppServices& m_app;
    EmptyCheck m_commentsCheck { this, L"Comments" };
};
