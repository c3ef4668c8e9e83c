#include "frame/juce/SingleInstance.h"

#include "frame/juce/GuardedCallback.h"

#include <utility>

namespace Orvex {

SingleInstance::SingleInstance(String folder, RaiseHandler onRaise, std::unique_ptr<SingleInstanceImpInterface> imp)
    : m_folder(folder)
    // The handler runs on the platform part's listening thread, which must outlive
    // whatever the handler throws.
    , m_onRaise([handler = std::move(onRaise)] {
        if (handler)
            GuardedCallback(L"SingleInstance raise request", handler);
    })
    , m_imp(std::move(imp))
{
}

bool SingleInstance::AlreadyRunning()
{
    std::call_once(m_once, [this] { m_alreadyRunning = m_imp->ClaimOrRaise(m_folder, m_onRaise); });
    return m_alreadyRunning;
}

} // namespace Orvex
