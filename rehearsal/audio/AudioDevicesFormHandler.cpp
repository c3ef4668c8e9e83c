/*
 * Handles the submitted device page and stores the chosen microphone and speaker. When the page
 * came from the More tab, it returns to the customise screen. When the configuration asks for a
 * second restart, it offers that restart once. Otherwise it carries on with the essential
 * start-up.
 */
#include "rehearsal/audio/AudioDevicesFormHandler.h"

#include "foundation/TextUtilities.h"
#include "frame/AppMessage.h"
#include "rehearsal/LimelitApp.h"
#include "storage/AppConfig.h"

using namespace Orvex;

AudioDevicesFormHandler::AudioDevicesFormHandler(LimelitApp* app)
    : WebFormHandler(L"voices.htm", L"audiodevices.htm")
    , m_app(app)
{
}

ErrorInfo* AudioDevicesFormHandler::HandleQuery(const Params& goodValues)
{
    DisplayDisabledSubmit(goodValues, String(), String());
    AudioManager& audio = m_app->Audio();
    audio.SetAudioDeviceNames(LimelitApp::ValueOf(goodValues, L"Microphones"), LimelitApp::ValueOf(goodValues, L"Speakers"));
    if (audio.DeviceCheckOrigin() == AudioManager::kFromMoreTab) {
        m_app->ShowCustomiseScreen();
        return nullptr;
    }
    // The flag is set back to "no" before the box is shown, so a second restart is offered only
    // once, whatever the user answers.
    if (m_app->Config()->GetString(L"Application", L"SecondRestartRequired", L"no") == L"yes") {
        delete m_app->Config()->WriteProfileStr(L"Application", L"SecondRestartRequired", L"no");
        if (m_app->MsgBox(NATIVE(
                L"Almost there! Hit OK for a second restart and Cuemora will be ready to use the microphone."))
            != -1)
            m_app->Post_AppMessage(new QuitAppMessage());
        return nullptr;
    }
    m_app->DoAllEssentialStartup(true);
    return nullptr;
}
