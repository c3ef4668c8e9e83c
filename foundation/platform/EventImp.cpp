#include "foundation/platform/EventImp.h"

#include <algorithm>
#include <chrono>

namespace Orvex {

namespace {

    using Clock = std::chrono::steady_clock;

    Clock::time_point DeadlineAfter(unsigned int timeoutMs)
    {
        return Clock::now() + std::chrono::milliseconds(timeoutMs);
    }

    // Whole milliseconds left until `deadline`, rounded up so a waiter never wakes just
    // short of it and spins.
    unsigned int MillisecondsUntil(Clock::time_point deadline)
    {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return 0;
        return static_cast<unsigned int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }

} // namespace

EventImp::EventImp(bool manualReset)
    : m_manualReset(manualReset)
{
}

void EventImp::Set()
{
    std::lock_guard lock(m_mutex);
    m_signalled = true;
    m_condition.notify_all();
    // Listeners are set under this event's mutex so that Ungroup, which takes it too,
    // guarantees a listener is never touched after it has been removed.
    for (EventImpInterface* listener : m_listeners)
        listener->Set();
}

void EventImp::Reset()
{
    std::lock_guard lock(m_mutex);
    m_signalled = false;
}

void EventImp::Group(EventImpInterface* listener)
{
    std::lock_guard lock(m_mutex);
    m_listeners.push_back(listener);
    if (m_signalled) {
        for (EventImpInterface* each : m_listeners)
            each->Set();
    }
}

void EventImp::Ungroup(EventImpInterface* listener)
{
    std::lock_guard lock(m_mutex);
    auto found = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (found != m_listeners.end())
        m_listeners.erase(found);
}

bool EventImp::Wait(unsigned int timeoutMs)
{
    const Clock::time_point deadline = DeadlineAfter(timeoutMs);
    std::unique_lock lock(m_mutex);
    while (!m_signalled) {
        if (Clock::now() >= deadline)
            return false;
        m_condition.wait_until(lock, deadline);
    }
    return true;
}

bool EventImp::TestAndClear()
{
    std::lock_guard lock(m_mutex);
    const bool signalled = m_signalled;
    if (signalled && !m_manualReset)
        m_signalled = false;
    return signalled;
}

std::unique_ptr<EventImpInterface> MakeEventImp(bool manualReset) { return std::make_unique<EventImp>(manualReset); }

int imp_WaitOnEvents(EventImpInterface** events, unsigned long count, int timeoutMs)
{
    const Clock::time_point deadline = DeadlineAfter(static_cast<unsigned int>(timeoutMs));
    EventImp waiter(true);
    for (unsigned long i = 0; i < count; ++i)
        events[i]->Group(&waiter);

    int result = -1;
    for (;;) {
        waiter.Wait(MillisecondsUntil(deadline));
        // Clear the waiter before scanning: a Set that lands after the scan sets it again,
        // so no wake-up is lost when the scan comes up empty.
        waiter.Reset();
        for (unsigned long i = 0; i < count && result < 0; ++i) {
            if (events[i]->TestAndClear())
                result = static_cast<int>(i);
        }
        // The scan can come up empty before the time-out when another waiter took an
        // auto-reset event first or its owner reset it again; then wait on.
        if (result >= 0 || Clock::now() >= deadline)
            break;
    }

    for (unsigned long i = 0; i < count; ++i)
        events[i]->Ungroup(&waiter);
    return result;
}

bool imp_EventSignalled(EventImpInterface* event) { return event->TestAndClear(); }

} // namespace Orvex
