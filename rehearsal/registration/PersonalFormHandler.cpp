/*
 * Sends the name and opt-in choice from the personal-details page to the server, and keeps the
 * name in the profile only once the server has stored them. The hidden Customising field, filled
 * as "yes" or "no" by Registration::GetPersonalDetailsHtml, decides whether the start screen or
 * the terms follow.
 */
#include "rehearsal/registration/PersonalFormHandler.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "net/ServerOperations.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/language/Languages.h"
#include "rehearsal/registration/Registration.h"

using namespace Orvex;

PersonalFormHandler::PersonalFormHandler(AppServices& app, Registration& registration)
    : WebFormHandler(L"audiodevices.htm", L"personal.htm")
    , m_app(app)
    , m_registration(registration)
{
}

ErrorInfo* PersonalFormHandler::HandleQuery(const Params& goodValues)
{
    DisplayDisabledSubmit(goodValues, String(), String());
    const String name = ValueOf(goodValues, L"Name");
    // An unticked box sends no field, so its presence alone means opting in.
    const bool optIn = goodValues.Contains(L"OptIn");
    const bool customising = ValueOf(goodValues, L"Customising") == L"yes";
    if (ErrorInfo* error = StorePersonalDetails(m_app.Exchanges(), m_app.Profile().Identity(), name, optIn)) {
        LogAndResetError(error);
        return MakeError(NATIVE(L"There was a problem. Please check your Internet connection.") + L" (3)");
    }
    m_app.Profile().StoreUserName(name);
    if (customising) {
        // The customise screen of the More tab comes with the production screens.
        m_app.ShowStartScreen();
        return nullptr;
    }
    // The Terms stage is stored before its page is shown, so the stored stage matches the page
    // about to appear.
    m_registration.SetStage(RegistrationStage::Terms);
    m_app.AppPages().ShowFormattedLocal(m_app.AppPages().PageName(L"tandc"), nullptr);
    return nullptr;
}
