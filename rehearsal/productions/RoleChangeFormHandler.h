#pragma once

#include "webforms/WebFormHandler.h"

class DataManager;
class ProductionScreens;

// The role pages' check boxes and radio buttons: each click changes one role of the person
// (and character) the page shows, at once and without a new page, since the box already
// shows the change. Runs on the form queue thread.
class RoleChangeFormHandler final : public Orvex::WebFormHandler {
public:
    RoleChangeFormHandler(DataManager& data, ProductionScreens& screens);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    DataManager& m_data;
    ProductionScreens& m_screens;
};
