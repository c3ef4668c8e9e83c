/*
 * Maps the Decision value of a button press to the screen or tab it leads to. Each known label is
 * passed through NATIVE before comparing, so the button text in the user's language is what must
 * match. The handler keeps only the app pointer it was built with and calls into it for every
 * action.
 */
#include "rehearsal/ActionFormHandler.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "rehearsal/LimelitApp.h"

using namespace Orvex;

ActionFormHandler::ActionFormHandler(LimelitApp* app)
    : WebFormHandler(L"action_placeholder.htm", L"anysource_placeholder.htm")
    , m_app(app)
{
}

ErrorInfo* ActionFormHandler::HandleQuery(const Params& goodValues)
{
    const String decision = LimelitApp::ValueOf(goodValues, L"Decision");
    // NATIVE is applied at each comparison. A decision that matches no label falls through every
    // branch, and nothing happens.
    const auto is = [&](const wchar_t* label) { return decision == NATIVE(label); };

    if (is(L"Go Back")) {
        m_app->ShowCustomiseScreen();
    } else if (is(L"Accept Later") || is(L"Back to Instructions")) {
        m_app->ShowWhatToDoNextScreen(0);
    } else if (is(L"Account Details")) {
        // If the details screen fails, the error is logged and the user is told. The return to the
        // customise screen is skipped only when the message box returns -1.
        if (ErrorInfo* error = m_app->ShowPersonalDetailsScreen(true)) {
            LogAndResetError(error);
            if (m_app->MsgBox(NATIVE(
                    L"Problem finding personal details. Please check connection to the internet and try again"))
                != -1)
                m_app->ShowCustomiseScreen();
        }
    } else if (is(L"Audio Devices")) {
        m_app->ShowAudioDevicesScreen(AudioManager::kFromMoreTab);
    } else if (is(L"Change Prompt Voice")) {
        if (m_app->VoicesInstalled())
            m_app->Voices().ShowVoiceChoiceScreen(m_app->NativeLanguage());
    } else if (is(L"Report Problems")) {
        m_app->ShowProblemReport();
    } else if (is(L"More") || is(L"Cancel Report")) {
        m_app->ShowCustomiseScreen();
    } else if (is(L"FAQs")) {
        m_app->Help().ShowFAQIndex();
    } else if (is(L"Previous FAQ")) {
        m_app->Help().ShowFAQPage(-1);
    } else if (is(L"Next FAQ")) {
        m_app->Help().ShowFAQPage(1);
    } else if (is(L"I am the Director")) {
        m_app->ShowWhatToDoNextScreen(1);
    } else if (is(L"I am an Actor")) {
        m_app->ShowWhatToDoNextScreen(2);
    } else if (is(L"I am both Actor and Director")) {
        m_app->ShowWhatToDoNextScreen(3);
    } else if (is(L"I am Backstage Crew")) {
        m_app->ShowWhatToDoNextScreen(4);
    } else if (is(L"Audio")) {
        m_app->OnTabButton(1);
    } else if (is(L"Help")) {
        m_app->OnTabButton(2);
    } else if (is(L"Office")) {
        m_app->OnTabButton(3);
    }
    // The form queue always sees success: failures above are logged or shown, not returned.
    return nullptr;
}
