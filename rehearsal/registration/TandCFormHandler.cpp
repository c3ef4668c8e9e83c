#include "rehearsal/registration/TandCFormHandler.h"

#include "foundation/TextUtilities.h"
#include "rehearsal/LimelitApp.h"

using namespace Orvex;

TandCFormHandler::TandCFormHandler(LimelitApp* app)
    : WebFormHandler(L"home.htm", L"tandc.htm")
    , m_app(app)
{
}

ErrorInfo* TandCFormHandler::HandleQuery(const Params& goodValues)
{
    if (!goodValues.Contains(L"Accept T&C"))
        return new ErrorInfo(NATIVE(L"You cannot continue unless you tick the box to confirm your acceptance."));
    m_app->WaitPage().StartRunningCountdown(NATIVE(L"Checking app configuration"));
    m_app->SetOpeningScreen(LimelitApp::kStageRegistered);
    m_app->DoAllEssentialStartup(false);
    return nullptr;
}
