#pragma once

#include "webforms/WebFormHandler.h"

class AppServices;
class DataManager;
class ProductionScreens;

// The page of the members' e-mail addresses, one member at a time: a corrected address is
// saved and, once the production has been committed, sent to the server at once, which
// invites the member again. Runs on the form queue thread.
class PersonnelEmailFormHandler final : public Orvex::WebFormHandler {
public:
    PersonnelEmailFormHandler(AppServices& app, DataManager& data, ProductionScreens& screens);

    void DoSpecialParameterChecks(const Params& params, Params& badMessages) override;
    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    AppServices& m_app;
    DataManager& m_data;
    ProductionScreens& m_screens;
};
