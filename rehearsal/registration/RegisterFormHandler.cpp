#include "rehearsal/registration/RegisterFormHandler.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "net/ServerOperations.h"
#include "rehearsal/LimelitApp.h"

using namespace Orvex;

RegisterFormHandler::RegisterFormHandler(LimelitApp* app)
    : WebFormHandler(L"devicecode.htm", L"register1.htm")
    , m_app(app)
{
}

void RegisterFormHandler::DoSpecialParameterChecks(const Params& params, Params& badMessages)
{
    if (LimelitApp::ValueOf(params, L"Decision") != L"Continue" || !params.Contains(L"Email"))
        return;
    if (ErrorInfo* invalid = InvalidEmailAddress(LimelitApp::ValueOf(params, L"Email").AsLower())) {
        badMessages.Add(L"Email", invalid->Text());
        delete invalid;
    }
}

ErrorInfo* RegisterFormHandler::HandleQuery(const Params& goodValues)
{
    const HardCodedLanguageData& messages = m_app->BuiltInMessages();
    DisplayDisabledSubmit(goodValues, String(), messages.GetPleaseWaitMsg());
    if (LimelitApp::ValueOf(goodValues, L"Decision") == L"<==") {
        m_app->SetOpeningScreen(LimelitApp::kStageLanguage);
        m_app->ShowOpeningPage(m_app->PageName(L"title"), nullptr);
        return nullptr;
    }

    const String email = LimelitApp::ValueOf(goodValues, L"Email").AsLower();
    const String stored = m_app->UserEmail();
    const bool changed = stored != email;
    // A code belongs to the address it was mailed to.
    if (!stored.IsEmpty() && changed)
        m_app->SetDeviceId(String());

    if (m_app->DeviceId().IsEmpty()) {
        String first, second, third, fourth;
        messages.GetRegistrationMessages(first, second, third, fourth);
        if (ErrorInfo* error = RegisterUser(*m_app->Queue(), email, m_app->NativeLanguage(), second, third, fourth)) {
            LogAndResetError(error);
            return new ErrorInfo(messages.GetInternetProblemMsg());
        }
        if (changed)
            m_app->SetUserEmail(email);
        m_app->SetOpeningScreen(LimelitApp::kStageDeviceCode);
        m_app->ShowOpeningPage(m_app->PageName(L"devicecode"), nullptr);
        return nullptr;
    }

    // This address is registered on this machine already: no new code is needed.
    if (ErrorInfo* error = m_app->LoadNativeLanguageTranslations(m_app->NativeLanguage())) {
        LogAndResetError(error);
        return new ErrorInfo(messages.GetInternetProblemMsg());
    }
    m_app->SetOpeningScreen(LimelitApp::kStagePersonal);
    return m_app->ShowPersonalDetailsOpening();
}
