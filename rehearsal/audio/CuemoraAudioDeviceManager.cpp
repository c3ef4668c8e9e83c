/*
 * Makes the speakerphone request blocking: it posts the request to the UI thread with an event on
 * this stack, then waits with no time limit until that event is set.
 */
#include "rehearsal/audio/CuemoraAudioDeviceManager.h"

#include "audio/managers/AudioMessages.h"
#include "foundation/Event.h"
#include "frame/ProxyApp.h"

using namespace Orvex;

CuemoraAudioDeviceManager::CuemoraAudioDeviceManager(ImpFactory factory)
    : InOutDeviceManager(std::move(factory))
{
}

void CuemoraAudioDeviceManager::SendTurnOnSpeakerphoneMessage()
{
    Event done(true);
    ProxyApp::Instance()->Post_AppMessage(new SpeakerPhoneInitMessage(&done));
    SVArray<Event*, Event*> events;
    events.Add(&done);
    WaitOnEvents(events, -1);
}
