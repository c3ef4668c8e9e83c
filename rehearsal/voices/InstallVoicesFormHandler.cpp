#include "rehearsal/voices/InstallVoicesFormHandler.h"

#include "foundation/TextUtilities.h"
#include "frame/AppMessage.h"
#include "rehearsal/LimelitApp.h"

using namespace Orvex;

InstallVoicesFormHandler::InstallVoicesFormHandler(LimelitApp* app)
    : WebFormHandler(L"anysource_placeholder.htm", L"voicesneeded.htm")
    , m_app(app)
{
}

ErrorInfo* InstallVoicesFormHandler::HandleQuery(const Params& goodValues)
{
    DisplayDisabledSubmit(goodValues, String(), String());
    const String decision = LimelitApp::ValueOf(goodValues, L"Decision");
    if (decision == NATIVE(L"Web Site")) {
        const String code = m_app->NativeLanguage() == L"Spanish" ? L"es" : L"en";
        m_app->HandoverToApp(String(LimelitApp::kWebSite) + L"/voice/" + code + L"/voiceinstall_linux.htm");
    } else if (decision == NATIVE(L"Settings")) {
        m_app->MsgBox(NATIVE(L"Install the speech voices of your language with your system's software manager "
                             L"(the espeak-ng voices), then start Cuemora again."));
        m_app->ShowSystemSpeechSettings();
    }
    m_app->Post_AppMessage(new QuitAppMessage());
    return nullptr;
}
