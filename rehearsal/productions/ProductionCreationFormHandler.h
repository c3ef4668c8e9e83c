#pragma once

#include "webforms/WebFormHandler.h"

class AppServices;
class DataManager;
class HelpManager;
class ProductionScreens;

// The production set-up pages, one after the other: create, characters, cast and crew,
// roles, principals, scenes, then the office report with its commit; the edit form; and
// the help page's way back to them. Runs on the form queue thread.
class ProductionCreationFormHandler final : public Orvex::WebFormHandler {
public:
    ProductionCreationFormHandler(AppServices& app, DataManager& data, ProductionScreens& screens, HelpManager& help);

    void DoSpecialParameterChecks(const Params& params, Params& badMessages) override;
    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

private:
    // The first answers false when the program is quitting.
    bool Tell(const wchar_t* message);
    bool TellAbout(const Orvex::String& name, const Orvex::String& message);
    void AddCharacter(const Params& values);
    void AddCastOrCrew(const Params& values);
    void AddListedCharacters(const Params& values);
    void AddListedCastAndCrew(const Params& values);
    void RemoveCastOrCrew(const Params& values);
    void CommitChanges();
    void QuitHelp();

    AppServices& m_app;
    DataManager& m_data;
    ProductionScreens& m_screens;
    HelpManager& m_help;
    // The fields of the page whose help is shown, for its return.
    Params m_helpQuery { "helpQuery" };
};
