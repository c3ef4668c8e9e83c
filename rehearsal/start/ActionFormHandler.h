#pragma once

#include "webforms/WebFormHandler.h"

class AppServices;
class HelpManager;
class Registration;
class VoiceManager;

// The general action handler of the pages' buttons that lead elsewhere ("FAQs", "Report
// Problems", the what-to-do choices, the tab names, ...): it acts on the first label it
// knows, compared in the native language. Runs on the form queue thread.
//
// The production, job and audio actions join as their screens are built.
class ActionFormHandler final : public Orvex::WebFormHandler {
public:
    ActionFormHandler(AppServices& app, HelpManager& help, VoiceManager& voices, Registration& registration);

    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    AppServices& m_app;
    HelpManager& m_help;
    VoiceManager& m_voices;
    Registration& m_registration;
};
