/*
 * Handles the e-mail page. The address is checked, lowercased and compared with the profile's
 * stored address. It is then either registered with the server, which leads to the device-code
 * stage, or, when a device ID is still held for it, passed straight to
 * Registration::ContinueToPersonalDetails.
 */
#include "rehearsal/registration/RegisterFormHandler.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "net/ServerOperations.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/language/Languages.h"
#include "rehearsal/registration/Registration.h"

using namespace Orvex;

RegisterFormHandler::RegisterFormHandler(AppServices& app, Registration& registration)
    : WebFormHandler(L"devicecode.htm", L"register1.htm")
    , m_app(app)
    , m_registration(registration)
{
}

void RegisterFormHandler::DoSpecialParameterChecks(const Params& params, Params& badMessages)
{
    // Only the Continue button with an Email field is checked, so "<==" goes back without needing
    // a valid address.
    if (ValueOf(params, L"Decision") != L"Continue" || !params.Contains(L"Email"))
        return;
    if (ErrorInfo* invalid = InvalidEmailAddress(ValueOf(params, L"Email").AsLower())) {
        badMessages.Add(L"Email", invalid->Text());
        // The returned ErrorInfo is deleted here once its text has been copied into badMessages.
        delete invalid;
    }
}

ErrorInfo* RegisterFormHandler::HandleQuery(const Params& goodValues)
{
    const HardCodedLanguageData& messages = m_registration.InterfaceLanguages().BuiltInMessages();
    DisplayDisabledSubmit(goodValues, String(), messages.GetPleaseWaitMsg());
    if (ValueOf(goodValues, L"Decision") == L"<==") {
        m_registration.ShowStage(RegistrationStage::Title);
        return nullptr;
    }

    const String email = ValueOf(goodValues, L"Email").AsLower();
    const String stored = m_app.Profile().Email();
    // An address typed with different capitals from the stored one compares equal after
    // lowercasing, so the device ID is kept and no new code is requested.
    const bool changed = stored != email;
    // A code belongs to the address it was mailed to.
    if (!stored.IsEmpty() && changed)
        m_app.Profile().SetDeviceId(String());

    if (m_app.Profile().DeviceId().IsEmpty()) {
        String first, second, third, fourth;
        messages.GetRegistrationMessages(first, second, third, fourth);
        if (ErrorInfo* error
            = RegisterUser(m_app.Exchanges(), email, m_app.Profile().NativeLanguage(), second, third, fourth)) {
            LogAndResetError(error);
            return MakeError(messages.GetInternetProblemMsg());
        }
        // The address is stored only after the server accepted the registration, so a failed
        // attempt leaves the old address to compare against on the next submit.
        if (changed)
            m_app.Profile().SetEmail(email);
        m_registration.ShowStage(RegistrationStage::DeviceCode);
        return nullptr;
    }

    // This address is registered on this machine already: no new code is needed.
    return m_registration.ContinueToPersonalDetails();
}
