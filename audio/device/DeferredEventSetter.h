#pragma once

#include "audio/chain/WakeSignal.h"
#include "foundation/Event.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace Orvex {

// Sets an Event on behalf of a device callback, which must not lock: the callback asks
// with SetSoon or SetAfter, which neither lock nor allocate, and a thread of the setter's
// own sets the event, at once or once the delay asked for has passed. One request is held
// at a time; a second one made before the first has been carried out replaces it.
//
// SetSoon and SetAfter may come from any thread, Flush from any thread but the setter's
// own. The owner destroys the setter once nothing asks any more; a request still held is
// carried out first, without waiting for its time.
class DeferredEventSetter {
public:
    DeferredEventSetter();
    ~DeferredEventSetter();

    DeferredEventSetter(const DeferredEventSetter&) = delete;
    DeferredEventSetter& operator=(const DeferredEventSetter&) = delete;

    // Borrows `event`, which must live until it has been set or Flush has returned.
    void SetSoon(Event* event);
    // The same, once `delayMs` milliseconds have passed from the call.
    void SetAfter(Event* event, double delayMs);
    // Blocks until every request made before the call has been carried out; one that
    // waits for its time is carried out at once.
    void Flush();

private:
    void Ask(Event* event, std::int64_t due);
    void Run();

    std::atomic<Event*> m_request { nullptr };
    // When the request held is due, in nanoseconds of the steady clock; 0 for at once.
    std::atomic<std::int64_t> m_due { 0 };
    // Requests made, and requests known to be carried out; only ever grow.
    std::atomic<std::uint64_t> m_asked { 0 };
    std::atomic<std::uint64_t> m_carriedOut { 0 };
    // Flush calls under way: while there are any, no request waits for its time.
    std::atomic<int> m_flushing { 0 };
    std::atomic<bool> m_quit { false };
    WakeSignal m_wake;
    std::thread m_thread;
};

} // namespace Orvex
