#include "rehearsal/registration/DeviceCodeFormHandler.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "net/ServerOperations.h"
#include "rehearsal/LimelitApp.h"

using namespace Orvex;

DeviceCodeFormHandler::DeviceCodeFormHandler(LimelitApp* app)
    : WebFormHandler(L"personal.htm", L"devicecode.htm")
    , m_app(app)
{
}

ErrorInfo* DeviceCodeFormHandler::HandleQuery(const Params& goodValues)
{
    const HardCodedLanguageData& messages = m_app->BuiltInMessages();
    const String decision = LimelitApp::ValueOf(goodValues, L"Decision");
    DisplayDisabledSubmit(goodValues, decision, messages.GetPleaseWaitMsg());
    if (decision == NATIVE(L"Request Another")) {
        m_app->SetOpeningScreen(LimelitApp::kStageEmail);
        Params values("values");
        values.Add(L"Email", m_app->UserEmail());
        m_app->ShowOpeningPage(m_app->PageName(L"register1"), &values);
        return nullptr;
    }

    String code = LimelitApp::ValueOf(goodValues, L"DeviceID");
    code.TrimAll();
    const String email = m_app->UserEmail();
    if (ErrorInfo* error = VerifyDeviceCode(*m_app->Queue(), email, code, LimelitApp::GetEncryptedDeviceID2(email))) {
        // A failure that names a field ("DeviceID: ...") places the message at that field.
        String answer;
        const long colon = error->Text().Find(L":");
        if (colon >= 0)
            answer = error->Text().Left(static_cast<unsigned long>(colon) + 1);
        LogAndResetError(error);
        answer += messages.GetDeviceCodeProblemMsg();
        return new ErrorInfo(answer);
    }
    m_app->SetDeviceId(code);
    if (ErrorInfo* error = m_app->LoadNativeLanguageTranslations(m_app->NativeLanguage())) {
        LogAndResetError(error);
        return new ErrorInfo(messages.GetInternetProblemMsg());
    }
    m_app->SetOpeningScreen(LimelitApp::kStagePersonal);
    return m_app->ShowPersonalDetailsOpening();
}
