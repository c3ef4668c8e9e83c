/*
 * Handles the voice page's form. Any posted voice is stored first, then the Decision picks between
 * testing it, moving on to the customise screen, redrawing the page, or quitting. An unknown
 * decision only stores the voice.
 */
#include "rehearsal/voices/VoiceChoiceFormHandler.h"

#include "foundation/TextUtilities.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/voices/VoiceManager.h"

using namespace Orvex;

VoiceChoiceFormHandler::VoiceChoiceFormHandler(AppServices& app, VoiceManager& voices)
    : WebFormHandler(L"tandc.htm", L"voices.htm")
    , m_app(app)
    , m_voices(voices)
{
}

ErrorInfo* VoiceChoiceFormHandler::HandleQuery(const Params& goodValues)
{
    const String decision = ValueOf(goodValues, L"Decision");
    const String language = ValueOf(goodValues, L"language");
    VoiceManager& voices = m_voices;
    // Stored before the decision is acted on, so Test Choice speaks with the voice just picked
    // rather than the earlier choice.
    if (goodValues.Contains(L"voices"))
        voices.StoreVoiceChoiceForLanguage(ValueOf(goodValues, L"voices"), language);
    // The page is drawn, then shown with a disabled submit while the phrase plays, which blocks
    // until it has been spoken, then drawn again so the buttons come back.
    if (decision == NATIVE(L"Test Choice")) {
        voices.ShowVoiceChoiceScreen(language);
        DisplayDisabledSubmit(goodValues, decision, String());
        voices.PlayVoiceChoiceTestPhrase(language);
        voices.ShowVoiceChoiceScreen(language);
    } else if (decision == NATIVE(L"Done Choosing")) {
        DisplayDisabledSubmit(goodValues, String(), String());
        m_app.ShowCustomiseScreen();
    } else if (decision == NATIVE(L"Try Again")) {
        voices.ShowVoiceChoiceScreen(language);
    } else if (decision == NATIVE(L"Quit App")) {
        DisplayDisabledSubmit(goodValues, String(), String());
        m_app.Quit();
    }
    return nullptr;
}
