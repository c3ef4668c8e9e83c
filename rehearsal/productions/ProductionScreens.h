#pragma once

#include "foundation/String.h"
#include "rehearsal/app/Pages.h"

#include <mutex>

class AppServices;
class DataManager;
class HelpManager;

// The director's pages: creating and editing a production, its characters, cast and crew,
// roles, principals and scenes, the office report, the members' e-mail addresses and the
// list of productions. It keeps which person and character the role pages show. Owned by
// the application; shown from the form queue thread and the application's pool.
class ProductionScreens {
public:
    ProductionScreens(AppServices& app, DataManager& data, HelpManager& help);

    ProductionScreens(const ProductionScreens&) = delete;
    ProductionScreens& operator=(const ProductionScreens&) = delete;

    // `first`: the user has neither productions nor jobs yet.
    void ShowCreateProductionScreen(bool first, const Pages::Values* values);
    void ShowProductionEditScreen();
    // `listResult` is the outcome of a pasted list, shown on the page.
    void ShowAddCharacterScreen(const Pages::Values* values, const Orvex::String& listResult = {});
    void ShowAddCastAndCrewScreen(const Pages::Values* values, const Orvex::String& listResult = {});
    void ShowAssignRolesScreen(long personIndex);
    // -1 keeps the index shown last. The page moves on (in the direction of travel,
    // wrapping) to a character that has actors and to one of its actors.
    void ShowAssignPrincipalsScreen(long characterIndex, long personIndex);
    // `selected` is the scene to show selected (-1: the first).
    void ShowAddScenesScreen(long selected, const Pages::Values* values);
    void ShowOfficeReportScreen();
    // The first person when `person` is empty; nothing without personnel.
    void ShowPersonnelEmailScreen(const Orvex::String& person);
    void ShowProductionsListScreen();
    // The set-up page the production has reached, or the office report once set-up is
    // done; nothing without a current production.
    void ShowBestScreenForCurrentProduction();

    // The person the roles page shows, and the character and person of the principals page.
    long RolePersonIndex() const;
    long PrincipalsCharacterIndex() const;
    long PrincipalsPersonIndex() const;

    // `html` with the production's name under the page's title.
    static Orvex::String WithProductionName(const Orvex::String& html, const Orvex::String& name);

private:
    // The template in the user's language with the current production's name.
    Orvex::String PageWithName(const wchar_t* base, const Orvex::String& name) const;
    void Show(Orvex::String html, const Pages::Values* values);

    AppServices& m_app;
    DataManager& m_data;
    HelpManager& m_help;
    mutable std::mutex m_lock;
    long m_rolePersonIndex = 0;
    long m_principalsCharacterIndex = 0;
    long m_principalsPersonIndex = 0;
};
