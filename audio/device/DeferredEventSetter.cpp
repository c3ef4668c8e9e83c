#include "audio/device/DeferredEventSetter.h"

namespace Orvex {

namespace {

    // The thread waits for posts; this only bounds one wait of the loop.
    constexpr unsigned int kIdleWaitMs = 60 * 1000;

} // namespace

// Memory ordering.
// - SetSoon stores the request with release (the caller's view of the event goes with it),
//   then adds to m_asked with release; the setter's thread loads m_asked with acquire
//   before it takes the request, so a count it has seen comes with the request stored
//   before it.
// - The thread takes the request with an acquire exchange, pairing with the store, sets
//   the event, then stores the count it read before with release. Flush loads m_carriedOut with acquire: once it has
//   reached the count Flush read, the event has been set and is no longer touched.
// - m_quit is stored with release by the destructor before its post and loaded with
//   acquire by the thread, which then carries out what is left and ends.

DeferredEventSetter::DeferredEventSetter()
    : m_thread([this] { Run(); })
{
}

DeferredEventSetter::~DeferredEventSetter()
{
    m_quit.store(true, std::memory_order_release);
    m_wake.Post();
    m_thread.join();
}

void DeferredEventSetter::SetSoon(Event* event)
{
    m_request.store(event, std::memory_order_release);
    m_asked.fetch_add(1, std::memory_order_release);
    m_wake.Post();
}

void DeferredEventSetter::Flush()
{
    const std::uint64_t asked = m_asked.load(std::memory_order_acquire);
    for (std::uint64_t done = m_carriedOut.load(std::memory_order_acquire); done < asked;
         done = m_carriedOut.load(std::memory_order_acquire))
        m_carriedOut.wait(done, std::memory_order_acquire);
}

void DeferredEventSetter::CarryOut()
{
    const std::uint64_t asked = m_asked.load(std::memory_order_acquire);
    if (Event* event = m_request.exchange(nullptr, std::memory_order_acquire))
        event->Set();
    m_carriedOut.store(asked, std::memory_order_release);
    m_carriedOut.notify_all();
}

void DeferredEventSetter::Run()
{
    for (;;) {
        (void)m_wake.Wait(kIdleWaitMs);
        CarryOut();
        if (m_quit.load(std::memory_order_acquire))
            return;
    }
}

} // namespace Orvex
