#pragma once

#include "foundation/Event.h"

#include <initializer_list>

namespace Orvex::Testing {

// Long enough never to be reached unless something is broken.
constexpr int kFailureTimeoutMs = 5000;

using EventList = SVArray<Event*, Event*>;

inline EventList ListOf(std::initializer_list<Event*> events)
{
    EventList list;
    for (Event* event : events)
        list.Add(event);
    return list;
}

// WaitOnEvents on the given events: the index of the one signalled, or -1.
inline int WaitForAny(std::initializer_list<Event*> events, int timeoutMs = kFailureTimeoutMs)
{
    EventList list = ListOf(events);
    return WaitOnEvents(list, timeoutMs);
}

// Whether the event was signalled within the time-out.
inline bool WaitFor(Event& event, int timeoutMs = kFailureTimeoutMs) { return WaitForAny({ &event }, timeoutMs) == 0; }

} // namespace Orvex::Testing
