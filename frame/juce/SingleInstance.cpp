#include "frame/juce/SingleInstance.h"

#include <utility>

namespace Orvex {

SingleInstance::SingleInstance(String folder, RaiseHandler onRaise, std::unique_ptr<SingleInstanceImpInterface> imp)
    : m_folder(folder)
    , m_onRaise(std::move(onRaise))
    , m_imp(std::move(imp))
{
}

bool SingleInstance::AlreadyRunning()
{
    std::call_once(m_once, [this] { m_alreadyRunning = m_imp->ClaimOrRaise(m_folder, m_onRaise); });
    return m_alreadyRunning;
}

} // namespace Orvex
