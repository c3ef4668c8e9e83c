#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace Orvex {

// The platform part behind an Event. Every operation may be called from any thread.
class EventImpInterface {
public:
    virtual ~EventImpInterface() = default;

    virtual bool Created() const = 0;
    // Signals, wakes every waiter and sets every grouped listener, in the order grouped.
    virtual void Set() = 0;
    virtual void Reset() = 0;
    // Adds a listener that this event sets whenever it is set; when this event is
    // signalled already, the listeners are set at once.
    virtual void Group(EventImpInterface* listener) = 0;
    // Removes a listener; once this returns, this event no longer touches it.
    virtual void Ungroup(EventImpInterface* listener) = 0;
    // Blocks until signalled or until `timeoutMs` have passed (0xFFFFFFFF is about 49.7
    // days); returns whether signalled. Does not clear the flag.
    virtual bool Wait(unsigned int timeoutMs) = 0;
    // Returns whether signalled; an auto-reset event that is signalled is cleared by the
    // same step, so only one caller sees it.
    virtual bool TestAndClear() = 0;
};

// An event over the standard mutex and condition variable, timed by the steady clock.
class EventImp final : public EventImpInterface {
public:
    explicit EventImp(bool manualReset);

    bool Created() const override { return true; }
    void Set() override;
    void Reset() override;
    void Group(EventImpInterface* listener) override;
    void Ungroup(EventImpInterface* listener) override;
    bool Wait(unsigned int timeoutMs) override;
    bool TestAndClear() override;

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_signalled = false;
    const bool m_manualReset;
    std::vector<EventImpInterface*> m_listeners;
};

std::unique_ptr<EventImpInterface> MakeEventImp(bool manualReset);

// Waits until one of `count` events is signalled or the time-out passes (-1 and every
// other negative value wait about 49.7 days). Returns the lowest index of a signalled
// event, clearing that one event when it is auto-reset, or -1 on time-out.
int imp_WaitOnEvents(EventImpInterface** events, unsigned long count, int timeoutMs);
bool imp_EventSignalled(EventImpInterface* event);

} // namespace Orvex
