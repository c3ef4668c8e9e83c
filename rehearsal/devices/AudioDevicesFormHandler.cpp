/*
 * Handles the submitted device form by storing the chosen microphone and speaker names. When the
 * check was opened from the More tab, it goes back there. At start-up it either quits for a
 * required second restart or goes on with the start-up.
 */
#include "rehearsal/devices/AudioDevicesFormHandler.h"

#include "foundation/TextUtilities.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/audio/AudioManager.h"

using namespace Orvex;

AudioDevicesFormHandler::AudioDevicesFormHandler(AppServices& app)
    : WebFormHandler(L"voices.htm", L"audiodevices.htm")
    , m_app(app)
{
}

ErrorInfo* AudioDevicesFormHandler::HandleQuery(const Params& goodValues)
{
    DisplayDisabledSubmit(goodValues, String(), String());
    AudioManager& audio = m_app.Audio();
    audio.SetAudioDeviceNames(ValueOf(goodValues, L"Microphones"), ValueOf(goodValues, L"Speakers"));
    if (audio.DeviceCheckOrigin() == DeviceCheckOrigin::MoreTab) {
        m_app.ShowCustomiseScreen();
        return nullptr;
    }
    Settings& settings = m_app.AppSettings();
    // Clearing the flag before asking means the next launch does not ask for yet another restart.
    if (settings.IsYes(Settings::kApplication, L"SecondRestartRequired", L"no")) {
        settings.WriteYesNo(Settings::kApplication, L"SecondRestartRequired", false);
        if (m_app.MsgBox(
                NATIVE(L"Almost there! Hit OK for a second restart and Cuemora will be ready to use the microphone."))
            != -1)
            m_app.Quit();
        return nullptr;
    }
    // Devices have just been chosen, so the start-up checks are skipped.
    m_app.DoAllEssentialStartup(StartUpChecks::Skip);
    return nullptr;
}
