/*
 * Dispatches start and stop: an output manager, when added, is called alone and handed the capture
 * manager.
 */
#include "audio/managers/AudioBundle.h"

#include "audio/managers/AudioCaptureManager.h"
#include "audio/managers/AudioOutputManager.h"

namespace Orvex {

SafeItem<ErrorInfo> AudioBundle::StartAudio()
{
    if (m_output)
        return m_output->StartAudioOutputHardware(m_capture);
    if (m_capture)
        return m_capture->StartAudioInputHardware();
    // No manager added: an empty item, meaning success.
    return {};
}

SafeItem<ErrorInfo> AudioBundle::StopAudio()
{
    if (m_output)
        return m_output->StopAudioOutputHardware(m_capture);
    if (m_capture)
        return m_capture->StopAudioInputHardware();
    return {};
}

} // namespace Orvex
