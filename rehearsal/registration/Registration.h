#pragma once

#include "foundation/ErrorInfo.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/RegistrationStage.h"
#include "rehearsal/registration/DeviceCodeFormHandler.h"
#include "rehearsal/registration/NativeFormHandler.h"
#include "rehearsal/registration/PersonalFormHandler.h"
#include "rehearsal/registration/RegisterFormHandler.h"
#include "rehearsal/registration/TandCFormHandler.h"
#include "rehearsal/registration/TitleFormHandler.h"

class AppServices;
class Languages;

// The first run: the language, the e-mail address and the device code mailed to it, the
// personal details and the terms, each stage stored so that a restart shows the page of
// the stage reached. Owns the pages' form handlers. Owned by the application; the stages
// are read and shown from the start-up worker and the form queue thread.
class Registration {
public:
    Registration(AppServices& app, Languages& languages);

    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    RegistrationStage Stage() const;
    void SetStage(RegistrationStage stage);
    // The page of a stage up to the device code, or of the terms, and the values it is
    // filled with.
    Orvex::String PageOfStage(RegistrationStage stage, Pages::Values& values) const;
    // Stores `stage` and shows its page as the registration's current page, so that the
    // stored stage is always that of the page shown.
    void ShowStage(RegistrationStage stage);
    // Shows the local page filled with `values` (when given) as the registration's
    // current page.
    void ShowOpeningPage(const Orvex::String& pageName, const Pages::Values* values);

    // The personal-details page filled from the server.
    [[nodiscard]] Orvex::ErrorInfo* GetPersonalDetailsHtml(Orvex::String& html, bool customising);
    [[nodiscard]] Orvex::ErrorInfo* ShowPersonalDetailsScreen(bool customising);
    // The personal-details page as the registration's current page; the error of
    // reading the details carries the text the user sees.
    [[nodiscard]] Orvex::ErrorInfo* ShowPersonalDetailsOpening();

    // Once the address is verified: the native language's texts (from the server the
    // first time), then the personal-details page as the stage reached. The error
    // carries the text the user sees.
    [[nodiscard]] Orvex::ErrorInfo* ContinueToPersonalDetails();

    Languages& InterfaceLanguages() { return m_languages; }

private:
    AppServices& m_app;
    Languages& m_languages;
    NativeFormHandler m_nativeFormHandler { m_app, *this };
    TitleFormHandler m_titleFormHandler { m_app, *this };
    RegisterFormHandler m_registerFormHandler { m_app, *this };
    DeviceCodeFormHandler m_deviceCodeFormHandler { m_app, *this };
    PersonalFormHandler m_personalFormHandler { m_app, *this };
    TandCFormHandler m_tandcFormHandler { m_app, *this };
};
