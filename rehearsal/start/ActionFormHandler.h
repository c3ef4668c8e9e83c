#pragma once

#include "webforms/WebFormHandler.h"

class AppServices;
class DataManager;
class HelpManager;
class ProductionScreens;
class Registration;
class VoiceManager;

// The general action handler of the pages' buttons that lead elsewhere ("FAQs", "Report
// Problems", the what-to-do choices, the tab names, the productions list, ...): it acts on
// the first label it knows, compared in the native language. Runs on the form queue thread.
class ActionFormHandler final : public Orvex::WebFormHandler {
public:
    ActionFormHandler(AppServices& app, HelpManager& help, VoiceManager& voices, Registration& registration,
        DataManager& data, ProductionScreens& productions);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    // Shows a page that says the program is working on the request.
    static void DisplayPleaseWait();
    void ChangeToProduction(const Orvex::String& name);

    AppServices& m_app;
    HelpManager& m_help;
    VoiceManager& m_voices;
    Registration& m_registration;
    DataManager& m_data;
    ProductionScreens& m_productions;
};
