/*
 * Routes the title page's form through Registration::ShowStage, which stores the chosen stage and
 * shows its page in one step, so the stored stage follows the user between the language and e-mail
 * pages.
 */
#include "rehearsal/registration/TitleFormHandler.h"

#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/language/Languages.h"
#include "rehearsal/registration/Registration.h"

using namespace Orvex;

TitleFormHandler::TitleFormHandler(AppServices& app, Registration& registration)
    : WebFormHandler(L"register1.htm", L"title.htm")
    , m_app(app)
    , m_registration(registration)
{
}

ErrorInfo* TitleFormHandler::HandleQuery(const Params& goodValues)
{
    if (ValueOf(goodValues, L"Decision") == L"Continue") {
        m_registration.ShowStage(RegistrationStage::Email);
        return nullptr;
    }
    m_registration.ShowStage(RegistrationStage::Language);
    return nullptr;
}
