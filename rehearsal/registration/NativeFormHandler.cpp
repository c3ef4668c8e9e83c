/*
 * Turns the pressed language button into its English language name, stores it as the profile's
 * native language and moves the registration to the title stage. That stored name is later sent
 * with the e-mail registration and used to load the translations.
 */
#include "rehearsal/registration/NativeFormHandler.h"

#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/language/Languages.h"
#include "rehearsal/registration/Registration.h"

using namespace Orvex;

NativeFormHandler::NativeFormHandler(AppServices& app, Registration& registration)
    : WebFormHandler(L"title.htm", L"native.htm")
    , m_app(app)
    , m_registration(registration)
{
}

ErrorInfo* NativeFormHandler::HandleQuery(const Params& goodValues)
{
    const String language
        = m_registration.InterfaceLanguages().EnglishTranslationOfLanguageChoice(ValueOf(goodValues, L"Decision"));
    // A button the name tables do not know leaves the user on the language page.
    if (language.IsEmpty())
        return MakeError(L"Please choose one of the languages.");
    m_app.Profile().SetNativeLanguage(language);
    m_registration.ShowStage(RegistrationStage::Title);
    return nullptr;
}
