/*
 * Handles the voices-needed page's form. It disables the page's submit, then either opens the web
 * site's voice-install page or shows a hint followed by the system speech settings, and it quits
 * the application after every decision.
 */
#include "rehearsal/voices/InstallVoicesFormHandler.h"

#include "foundation/TextUtilities.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/UserProfile.h"

using namespace Orvex;

// Answers submissions that name this pair of pages, given in the same order as a submission URL
// gives them.
InstallVoicesFormHandler::InstallVoicesFormHandler(AppServices& app)
    : WebFormHandler(L"anysource_placeholder.htm", L"voicesneeded.htm")
    , m_app(app)
{
}

ErrorInfo* InstallVoicesFormHandler::HandleQuery(const Params& goodValues)
{
    // Done first for every decision, so the page shows disabled buttons while the steps below run.
    DisplayDisabledSubmit(goodValues, String(), String());
    const String decision = ValueOf(goodValues, L"Decision");
    if (decision == NATIVE(L"Web Site")) {
        // Only Spanish gets its own install page; every other native language uses the English
        // one.
        const String code = m_app.Profile().NativeLanguage() == L"Spanish" ? L"es" : L"en";
        m_app.OpenInBrowser(String(Pages::kWebSite) + L"/voice/" + code + L"/voiceinstall_linux.htm");
    } else if (decision == NATIVE(L"Settings")) {
        m_app.MsgBox(NATIVE(L"Install the speech voices of your language with your system's software manager "
                            L"(the espeak-ng voices), then start Cuemora again."));
        m_app.ShowSystemSpeechSettings();
    }
    // Reached for any decision, including an unknown one.
    m_app.Quit();
    return nullptr;
}
