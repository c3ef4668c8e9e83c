#include "rehearsal/voices/VoiceChoiceFormHandler.h"

#include "foundation/TextUtilities.h"
#include "frame/AppMessage.h"
#include "rehearsal/LimelitApp.h"

using namespace Orvex;

VoiceChoiceFormHandler::VoiceChoiceFormHandler(LimelitApp* app)
    : WebFormHandler(L"tandc.htm", L"voices.htm")
    , m_app(app)
{
}

ErrorInfo* VoiceChoiceFormHandler::HandleQuery(const Params& goodValues)
{
    const String decision = LimelitApp::ValueOf(goodValues, L"Decision");
    const String language = LimelitApp::ValueOf(goodValues, L"language");
    VoiceManager& voices = m_app->Voices();
    if (goodValues.Contains(L"voices"))
        voices.StoreVoiceChoiceForLanguage(LimelitApp::ValueOf(goodValues, L"voices"), language);
    if (decision == NATIVE(L"Test Choice")) {
        voices.ShowVoiceChoiceScreen(language);
        DisplayDisabledSubmit(goodValues, decision, String());
        voices.PlayVoiceChoiceTestPhrase(language);
        voices.ShowVoiceChoiceScreen(language);
    } else if (decision == NATIVE(L"Done Choosing")) {
        DisplayDisabledSubmit(goodValues, String(), String());
        m_app->ShowCustomiseScreen();
    } else if (decision == NATIVE(L"Try Again")) {
        voices.ShowVoiceChoiceScreen(language);
    } else if (decision == NATIVE(L"Quit App")) {
        DisplayDisabledSubmit(goodValues, String(), String());
        m_app->Post_AppMessage(new QuitAppMessage());
    }
    return nullptr;
}
