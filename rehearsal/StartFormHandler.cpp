/*
 * Answers the start-learning page's submission: measures the browser so later pages reflow to its
 * width, then shows the Office tab's screen for the current production or job.
 */
#include "rehearsal/StartFormHandler.h"

#include "foundation/TextUtilities.h"
#include "rehearsal/LimelitApp.h"

using namespace Orvex;

StartFormHandler::StartFormHandler(LimelitApp* app)
    : WebFormHandler(L"home.htm", L"startlearning.htm")
    , m_app(app)
{
}

ErrorInfo* StartFormHandler::HandleQuery(const Params& goodValues)
{
    DisplayDisabledSubmit(goodValues, String(), String());
    int width = 0;
    int height = 0;
    m_app->GetBrowserSize(width, height);
    m_app->SetTextWidths(LimelitApp::kCharacterWidth, width);

    m_app->ShowBestScreenForCurrentProject();
    return nullptr;
}
