/*
 * Completes registration from the terms page. Without the "Accept T&C" box ticked, which sends no
 * field, the form is refused; otherwise a countdown wait page starts, the Registered stage is
 * stored and the essential start-up runs.
 */
#include "rehearsal/registration/TandCFormHandler.h"

#include "foundation/TextUtilities.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/language/Languages.h"
#include "rehearsal/registration/Registration.h"
#include "webforms/DisplayWaitTask.h"

using namespace Orvex;

TandCFormHandler::TandCFormHandler(AppServices& app, Registration& registration)
    : WebFormHandler(L"home.htm", L"tandc.htm")
    , m_app(app)
    , m_registration(registration)
{
}

ErrorInfo* TandCFormHandler::HandleQuery(const Params& goodValues)
{
    if (!goodValues.Contains(L"Accept T&C"))
        return MakeError(NATIVE(L"You cannot continue unless you tick the box to confirm your acceptance."));
    m_app.WaitPage().StartRunningCountdown(NATIVE(L"Checking app configuration"));
    // Stored before start-up runs, so Stage() reports Registered from then on.
    m_registration.SetStage(RegistrationStage::Registered);
    m_app.DoAllEssentialStartup(StartUpChecks::Run);
    return nullptr;
}
