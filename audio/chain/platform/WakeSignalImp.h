#pragma once

#include <memory>

namespace Orvex {

// The platform part behind a WakeSignal. Post must neither lock nor allocate.
class WakeSignalImpInterface {
public:
    virtual ~WakeSignalImpInterface() = default;

    virtual void Post() = 0;
    virtual bool Wait(unsigned int timeoutMs) = 0;
};

std::unique_ptr<WakeSignalImpInterface> MakeWakeSignalImp();

} // namespace Orvex
