/*
 * Event forwards Set, Reset and Created to a platform part, made by MakeEventImp or passed in, and
 * the free wait functions reach that part as friends. CountingSemaphore overrides Set and Reset to
 * move its counters under one process-wide lock. It flips the underlying event only when a count
 * crosses its threshold, so counters and event state change together under that lock.
 */
#include "foundation/Event.h"

#include "foundation/CritSection.h"
#include "foundation/platform/EventImp.h"

#include <cassert>
#include <vector>

namespace Orvex {

namespace {

    // Made on first use and never destroyed, so semaphores used by threads that outlive
    // static destruction at exit still find it.
    CritSection& SemaphoreLock()
    {
        static CritSection* const lock = new CritSection("CountingSemaphore");
        return *lock;
    }

} // namespace

Event::Event(bool manualReset)
    : m_imp(MakeEventImp(manualReset))
{
}

Event::Event(std::unique_ptr<EventImpInterface> imp)
    : m_imp(std::move(imp))
{
}

Event::~Event() = default;

void Event::Set() { m_imp->Set(); }

void Event::Reset() { m_imp->Reset(); }

bool Event::Created() const { return m_imp && m_imp->Created(); }

CountingSemaphore::CountingSemaphore(const char* name, int initial)
    : Event(true)
    , m_name(name ? name : "Unnamed")
    , m_initial(initial)
    , m_remaining(initial)
{
}

void CountingSemaphore::Set()
{
    CritSectionLock lock(&SemaphoreLock());
    if (m_initial <= 0) {
        // Only the first holder signals; later holders only raise the count.
        if (m_count++ == 0)
            Event::Set();
    } else {
        // Counting down: with initial 3, Sets leave 2, 1, then 0, and only the third signals.
        // Later Sets push it below 0 without signalling again.
        if (m_remaining-- == 1)
            Event::Set();
    }
}

void CountingSemaphore::Reset()
{
    CritSectionLock lock(&SemaphoreLock());
    if (m_initial <= 0) {
        assert(m_count > 0 && "CountingSemaphore reset more often than set");
        if (m_count-- == 1)
            Event::Reset();
    } else if (m_remaining <= 0) {
        // Surplus Sets carry into the next round: at -1 with initial 3 this gives 2, so two more
        // Sets signal. A Reset before the count reaches 0 does nothing.
        m_remaining += m_initial;
        Event::Reset();
    }
}

void CountingSemaphore::ForceReset()
{
    CritSectionLock lock(&SemaphoreLock());
    if (m_initial > 0) {
        m_remaining = m_initial;
        Event::Reset();
    } else if (m_count > 0) {
        Event::Reset();
        m_count = 0;
    }
}

int CountingSemaphore::Count() const
{
    CritSectionLock lock(&SemaphoreLock());
    return m_count;
}

int CountingSemaphore::Remaining() const
{
    CritSectionLock lock(&SemaphoreLock());
    return m_remaining;
}

int WaitOnEvents(SVArray<Event*, Event*>& events, int timeoutMs)
{
    std::vector<EventImpInterface*> imps;
    imps.reserve(events.Count());
    // Only the platform parts are handed on, in the same order, so the returned index matches
    // `events`.
    for (Event* event : events)
        imps.push_back(event->m_imp.get());
    return imp_WaitOnEvents(imps.data(), imps.size(), timeoutMs);
}

bool EventSignalled(Event& event) { return imp_EventSignalled(event.m_imp.get()); }

} // namespace Orvex
