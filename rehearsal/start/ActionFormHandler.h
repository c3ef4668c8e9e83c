#pragma once

#include "webforms/WebFormHandler.h"

class AppServices;
class DataManager;
class HelpManager;
class JobScreens;
class PlayerScreens;
class ProductionScreens;
class Registration;
class VoiceManager;

// The general action handler of the pages' buttons that lead elsewhere ("FAQs", "Report
// Problems", the what-to-do choices, the tab names, the productions list, ...): it acts on
// the first label it knows, compared in the native language. Runs on the form queue thread.
class ActionFormHandler final : public Orvex::WebFormHandler {
public:
    ActionFormHandler(AppServices& app, HelpManager& help, VoiceManager& voices, Registration& registration,
        DataManager& data, ProductionScreens& productions, JobScreens& jobs, PlayerScreens& player);

    // A code as typed, without the dashes and spaces the mails group it with.
    static Orvex::String CleanJobRegistrationCode(Orvex::String code);

    void DoSpecialParameterChecks(const Params& params, Params& badMessages) override;

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    // Shows a page that says the program is working on the request.
    static void DisplayPleaseWait();
    void ChangeToProduction(const Orvex::String& name);
    void ChangeToJob(const Orvex::String& name);
    void UpdateJob(const Orvex::String& name);
    [[nodiscard]] Orvex::ErrorInfo* AcceptInvitation(const Params& values);

    AppServices& m_app;
    HelpManager& m_help;
    VoiceManager& m_voices;
    Registration& m_registration;
    DataManager& m_data;
    ProductionScreens& m_productions;
    JobScreens& m_jobs;
    PlayerScreens& m_player;
};
