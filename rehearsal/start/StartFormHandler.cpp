/*
 * Handles the start page's submission on the form queue: disables its submit button, measures the
 * browser, then shows the best screen for the current project, returning no error.
 */
#include "rehearsal/start/StartFormHandler.h"

#include "foundation/TextUtilities.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"

using namespace Orvex;

StartFormHandler::StartFormHandler(AppServices& app)
    : WebFormHandler(L"home.htm", L"startlearning.htm")
    , m_app(app)
{
}

ErrorInfo* StartFormHandler::HandleQuery(const Params& goodValues)
{
    DisplayDisabledSubmit(goodValues, String(), String());
    m_app.AppPages().MeasureBrowser();
    m_app.ShowBestScreenForCurrentProject();
    return nullptr;
}
