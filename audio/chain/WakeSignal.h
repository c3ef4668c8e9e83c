#pragma once

#include <memory>

namespace Orvex {

class WakeSignalImpInterface;

// Wakes one waiting thread from any thread, a device callback included: Post neither
// locks nor allocates. Posts are counted, so a post made before the waiter blocks is not
// lost; each Wait that returns true consumes one.
//
// One thread waits at a time; any thread may post. The owner destroys it once neither
// side uses it any more.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();

    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void Post();
    // Blocks until a post is available or `timeoutMs` milliseconds have passed; returns
    // whether a post was consumed.
    bool Wait(unsigned int timeoutMs);

private:
    std::unique_ptr<WakeSignalImpInterface> m_imp;
};

} // namespace Orvex
