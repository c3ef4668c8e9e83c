#include "rehearsal/registration/NativeFormHandler.h"

#include "rehearsal/LimelitApp.h"

using namespace Orvex;

NativeFormHandler::NativeFormHandler(LimelitApp* app)
    : WebFormHandler(L"title.htm", L"native.htm")
    , m_app(app)
{
}

ErrorInfo* NativeFormHandler::HandleQuery(const Params& goodValues)
{
    const String language = m_app->EnglishTranslationOfLanguageChoice(LimelitApp::ValueOf(goodValues, L"Decision"));
    // A button the name tables do not know leaves the user on the language page.
    if (language.IsEmpty())
        return new ErrorInfo(L"Please choose one of the languages.");
    m_app->SetNativeLanguage(language);
    m_app->SetOpeningScreen(LimelitApp::kStageTitle);
    m_app->ShowOpeningPage(m_app->PageName(L"title"), nullptr);
    return nullptr;
}
