#include "rehearsal/registration/PersonalFormHandler.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "net/ServerOperations.h"
#include "rehearsal/LimelitApp.h"

using namespace Orvex;

PersonalFormHandler::PersonalFormHandler(LimelitApp* app)
    : WebFormHandler(L"audiodevices.htm", L"personal.htm")
    , m_app(app)
{
}

ErrorInfo* PersonalFormHandler::HandleQuery(const Params& goodValues)
{
    DisplayDisabledSubmit(goodValues, String(), String());
    const String name = LimelitApp::ValueOf(goodValues, L"Name");
    const bool optIn = goodValues.Contains(L"OptIn");
    const bool customising = LimelitApp::ValueOf(goodValues, L"Customising") == L"yes";
    if (ErrorInfo* error = StorePersonalDetails(*m_app->Queue(), m_app->Identity(), name, optIn)) {
        LogAndResetError(error);
        return new ErrorInfo(NATIVE(L"There was a problem. Please check your Internet connection.") + L" (3)");
    }
    m_app->StoreUserProfile(name);
    if (customising) {
        // The customise screen of the More tab comes with the production screens.
        m_app->ShowStartScreen();
        return nullptr;
    }
    m_app->SetOpeningScreen(LimelitApp::kStageTerms);
    m_app->ShowFormattedLocalPage(m_app->PageName(L"tandc"), nullptr);
    return nullptr;
}
