#pragma once

#include "audio/chain/WakeSignal.h"
#include "foundation/Event.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace Orvex {

// Sets an Event on behalf of a device callback, which must not lock: the callback asks
// with SetSoon, which neither locks nor allocates, and a thread of the setter's own sets
// the event. One request is held at a time; a second one made before the first has been
// carried out replaces it.
//
// SetSoon may come from any thread, Flush from any thread but the setter's own. The owner
// destroys the setter once nothing calls SetSoon any more; a request still held is carried
// out first.
class DeferredEventSetter {
public:
    DeferredEventSetter();
    ~DeferredEventSetter();

    DeferredEventSetter(const DeferredEventSetter&) = delete;
    DeferredEventSetter& operator=(const DeferredEventSetter&) = delete;

    // Borrows `event`, which must live until it has been set or Flush has returned.
    void SetSoon(Event* event);
    // Blocks until every request made before the call has been carried out.
    void Flush();

private:
    void Run();
    void CarryOut();

    std::atomic<Event*> m_request { nullptr };
    // Requests made, and requests known to be carried out; only ever grow.
    std::atomic<std::uint64_t> m_asked { 0 };
    std::atomic<std::uint64_t> m_carriedOut { 0 };
    std::atomic<bool> m_quit { false };
    WakeSignal m_wake;
    std::thread m_thread;
};

} // namespace Orvex
