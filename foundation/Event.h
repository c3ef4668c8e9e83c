#pragma once

#include "foundation/VArray.h"

#include <memory>

namespace Orvex {

class EventImpInterface;

// A waitable flag, manual-reset (stays signalled until Reset) or auto-reset (cleared
// by the one WaitOnEvents or EventSignalled that reports it). Whoever creates an event
// owns it; any thread may set, reset or wait on it while it lives.
class Event {
public:
    explicit Event(bool manualReset);
    // An event over a given platform part (tests pass a fake).
    explicit Event(std::unique_ptr<EventImpInterface> imp);
    virtual ~Event();

    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Signals: wakes every waiter.
    virtual void Set();
    virtual void Reset();

    bool Created() const;

private:
    friend int WaitOnEvents(SVArray<Event*, Event*>& events, int timeoutMs);
    friend bool EventSignalled(Event& event);

    std::unique_ptr<EventImpInterface> m_imp;
};

// An Event driven by a counter. With an initial value of 0 or below it counts holders
// and is signalled exactly while more Sets than Resets have been made; with an initial
// value n above 0 it is signalled once n Sets have been made, and Reset starts the next
// round of n. Its event is manual-reset. The counters of every semaphore share one
// process-wide lock; any thread may call it.
class CountingSemaphore : public Event {
public:
    explicit CountingSemaphore(const char* name = "Unnamed", int initial = 0);

    void Set() override;
    void Reset() override;
    // Back to the start: the full count-down again, or no holders.
    void ForceReset();

    const char* Name() const { return m_name; }
    // Holders counted so far (counting holders).
    int Count() const;
    // Sets still needed before the event is signalled (counting down); 0 or below once
    // it is signalled, surplus Sets making it negative.
    int Remaining() const;

private:
    const char* m_name;
    int m_count = 0;
    const int m_initial;
    int m_remaining;
};

// Blocks until one of `events` is signalled or `timeoutMs` have passed, and returns the
// lowest index of a signalled event, or -1 on time-out. Only the event returned is
// cleared, and only when it is auto-reset. A time-out of -1 waits about 49.7 days; an
// empty list waits the whole time-out. Never call it while holding a lock.
int WaitOnEvents(SVArray<Event*, Event*>& events, int timeoutMs);

// Whether the event is signalled; an auto-reset event that is signalled is cleared.
bool EventSignalled(Event& event);

} // namespace Orvex
