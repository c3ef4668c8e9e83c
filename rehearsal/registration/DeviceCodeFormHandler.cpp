/*
 * Handles the submitted device-code page. After disabling the submit button, it either goes back
 * to the e-mail stage or asks the server to verify the trimmed code against the stored e-mail
 * address and this machine's encrypted device ID. A verified code is stored in the profile, where
 * RegisterFormHandler later looks for it, and Registration::ContinueToPersonalDetails takes over.
 */
#include "rehearsal/registration/DeviceCodeFormHandler.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "frame/ProxyApp.h"
#include "net/ServerOperations.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/language/Languages.h"
#include "rehearsal/registration/Registration.h"

using namespace Orvex;

DeviceCodeFormHandler::DeviceCodeFormHandler(AppServices& app, Registration& registration)
    : WebFormHandler(L"personal.htm", L"devicecode.htm")
    , m_app(app)
    , m_registration(registration)
{
}

ErrorInfo* DeviceCodeFormHandler::HandleQuery(const Params& goodValues)
{
    const HardCodedLanguageData& messages = m_registration.InterfaceLanguages().BuiltInMessages();
    const String decision = ValueOf(goodValues, L"Decision");
    DisplayDisabledSubmit(goodValues, decision, messages.GetPleaseWaitMsg());
    if (decision == NATIVE(L"Request Another")) {
        m_registration.ShowStage(RegistrationStage::Email);
        return nullptr;
    }

    String code = ValueOf(goodValues, L"DeviceID");
    code.TrimAll();
    const String email = m_app.Profile().Email();
    if (ErrorInfo* error = VerifyDeviceCode(m_app.Exchanges(), email, code, ProxyApp::GetEncryptedDeviceID2(email))) {
        // A failure that names a field ("DeviceID: ...") places the message at that field.
        String answer;
        // The prefix is copied before LogAndResetError resets the error. For "DeviceID: no match"
        // the answer becomes "DeviceID:" followed by the built-in device-code message; text
        // without a colon gives that message alone.
        const long colon = error->Text().Find(L":");
        if (colon >= 0)
            answer = error->Text().Left(static_cast<unsigned long>(colon) + 1);
        LogAndResetError(error);
        answer += messages.GetDeviceCodeProblemMsg();
        return MakeError(answer);
    }
    m_app.Profile().SetDeviceId(code);
    return m_registration.ContinueToPersonalDetails();
}
