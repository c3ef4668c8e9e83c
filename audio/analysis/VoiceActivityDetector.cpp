/*
 * Forwards every call to the detector it owns, always with the fixed mode, rate and frame length,
 * so callers pass only frames.
 */
#include "audio/analysis/VoiceActivityDetector.h"

#include <cassert>

namespace Orvex {

VoiceActivityDetector::VoiceActivityDetector()
    : m_imp(MakeVoiceActivityDetectorImp())
{
}

VoiceActivityDetector::VoiceActivityDetector(std::unique_ptr<VoiceActivityDetectorImpInterface> imp)
    : m_imp(std::move(imp))
{
    assert(m_imp);
}

bool VoiceActivityDetector::Reset() { return m_imp->Reset(kMode); }

// Nothing here checks the frame's length; it must hold kFrameSamples samples at kRate.
bool VoiceActivityDetector::IsVoice(const short* frame) { return m_imp->IsVoice(kRate, frame, kFrameSamples); }

} // namespace Orvex
