/*
 * Wraps one library detector instance, made by the constructor and freed by the destructor; frames
 * are processed only after Reset has initialised it and set its mode.
 */
#include "audio/analysis/platform/VoiceActivityDetectorImp.h"

#include "audio/analysis/platform/WebRtcVadFunctions.h"

namespace Orvex {

VoiceActivityDetectorImp::VoiceActivityDetectorImp()
    : m_instance(WebRtcVad_Create())
{
}

VoiceActivityDetectorImp::~VoiceActivityDetectorImp()
{
    if (m_instance)
        WebRtcVad_Free(m_instance);
}

bool VoiceActivityDetectorImp::Reset(int mode)
{
    // A failed creation, init or mode leaves m_ready false, so IsVoice returns false until a Reset
    // succeeds.
    m_ready = m_instance && WebRtcVad_Init(m_instance) == 0 && WebRtcVad_set_mode(m_instance, mode) == 0;
    return m_ready;
}

bool VoiceActivityDetectorImp::IsVoice(int rate, const short* frame, int samples)
{
    if (!m_ready || !frame || samples <= 0)
        return false;
    // The library's -1 error counts as no voice, like 0.
    return WebRtcVad_Process(m_instance, rate, frame, static_cast<std::size_t>(samples)) == 1;
}

std::unique_ptr<VoiceActivityDetectorImpInterface> MakeVoiceActivityDetectorImp()
{
    return std::make_unique<VoiceActivityDetectorImp>();
}

} // namespace Orvex
