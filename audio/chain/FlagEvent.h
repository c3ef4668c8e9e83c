#pragma once

#include "foundation/Event.h"

#include <atomic>

namespace Orvex {

// A manual-reset Event whose state a device callback can read without locking: Set and
// Reset also keep an atomic copy of the flag, which IsSet reads. Waiting works as for any
// Event. Any thread may set, reset or read it.
class FlagEvent final : public Event {
public:
    FlagEvent()
        : Event(true)
    {
    }

    // Release: whatever the setter did before Set happens before a reader's IsSet that
    // sees it. The flag goes first, so a waiter woken by the event sees it too.
    void Set() override
    {
        m_flag.store(true, std::memory_order_release);
        Event::Set();
    }
    void Reset() override
    {
        Event::Reset();
        m_flag.store(false, std::memory_order_release);
    }
    // Acquire: pairs with the release in Set.
    bool IsSet() const { return m_flag.load(std::memory_order_acquire); }

private:
    std::atomic<bool> m_flag { false };
};

} // namespace Orvex
