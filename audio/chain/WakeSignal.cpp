/*
 * Forwards Post and Wait to a platform implementation that the constructor makes with
 * MakeWakeSignalImp and owns until destruction.
 */
#include "audio/chain/WakeSignal.h"

#include "audio/chain/platform/WakeSignalImp.h"

namespace Orvex {

WakeSignal::WakeSignal()
    : m_imp(MakeWakeSignalImp())
{
}

// Defined here, where the implementation's type is complete, as the unique_ptr needs to destroy
// it.
WakeSignal::~WakeSignal() = default;

void WakeSignal::Post() { m_imp->Post(); }

bool WakeSignal::Wait(unsigned int timeoutMs) { return m_imp->Wait(timeoutMs); }

} // namespace Orvex
