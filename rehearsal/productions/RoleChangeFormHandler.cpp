/*
 * Applies one click on a role page to the data manager. A "Name" value toggles that role for the
 * person shown on the roles page. Otherwise a "Radio" value changes role status for the principals
 * page's person and character. It returns no error.
 */
#include "rehearsal/productions/RoleChangeFormHandler.h"

#include "rehearsal/app/Pages.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/productions/ProductionScreens.h"

using namespace Orvex;

RoleChangeFormHandler::RoleChangeFormHandler(DataManager& data, ProductionScreens& screens)
    : WebFormHandler(L"rolechange_placeholder.htm", L"assignroles.htm")
    , m_data(data)
    , m_screens(screens)
{
}

ErrorInfo* RoleChangeFormHandler::HandleQuery(const Params& goodValues)
{
    if (goodValues.Contains(L"Name")) {
        // "Name" is checked first, so a query carrying both values changes only the role toggle.
        m_data.ToggleRoleInCurrentProduction(ValueOf(goodValues, L"Name"), m_screens.RolePersonIndex());
    } else if (goodValues.Contains(L"Radio")) {
        m_data.ChangeSelectedRoleStatus(
            ValueOf(goodValues, L"Radio"), m_screens.PrincipalsPersonIndex(), m_screens.PrincipalsCharacterIndex());
    }
    return nullptr;
}
