#include "rehearsal/audio/CuemoraAudioDeviceManager.h"

#include "audio/device/AudioManagerImp.h"
#include "audio/managers/AudioMessages.h"
#include "foundation/Event.h"
#include "frame/ProxyApp.h"

using namespace Orvex;

namespace {

InOutDeviceManager::ImpFactory OrPortAudio(InOutDeviceManager::ImpFactory factory)
{
    if (factory)
        return factory;
    return [] { return std::make_unique<AudioManagerImp>(); };
}

} // namespace

CuemoraAudioDeviceManager::CuemoraAudioDeviceManager(ImpFactory factory)
    : InOutDeviceManager(OrPortAudio(std::move(factory)))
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
