#include "audio/chain/platform/WakeSignalImp.h"

#include <semaphore.h>

#include <cassert>
#include <cerrno>
#include <ctime>

namespace Orvex {

namespace {

    // Over a POSIX semaphore: glibc's sem_post is an atomic increment plus a futex wake
    // when someone waits, with no lock and no allocation (it is async-signal-safe), which
    // is what a device callback may call. The standard library's counting_semaphore is
    // not used: libstdc++ 12 can lose its wake-ups.
    class WakeSignalImp final : public WakeSignalImpInterface {
    public:
        WakeSignalImp()
        {
            [[maybe_unused]] const int made = sem_init(&m_semaphore, 0, 0);
            assert(made == 0);
        }
        ~WakeSignalImp() override { sem_destroy(&m_semaphore); }

        WakeSignalImp(const WakeSignalImp&) = delete;
        WakeSignalImp& operator=(const WakeSignalImp&) = delete;

        // A count at its maximum already wakes the waiter; the lost post changes nothing.
        void Post() override { (void)sem_post(&m_semaphore); }

        bool Wait(unsigned int timeoutMs) override
        {
            // The monotonic clock, so that a change of the wall clock neither cuts a wait
            // short nor stretches it.
            timespec deadline {};
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000);
            deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
            if (deadline.tv_nsec >= 1000000000L) {
                deadline.tv_sec += 1;
                deadline.tv_nsec -= 1000000000L;
            }
            for (;;) {
                if (sem_clockwait(&m_semaphore, CLOCK_MONOTONIC, &deadline) == 0)
                    return true;
                if (errno != EINTR)
                    return false;
            }
        }

    private:
        sem_t m_semaphore;
    };

} // namespace

std::unique_ptr<WakeSignalImpInterface> MakeWakeSignalImp() { return std::make_unique<WakeSignalImp>(); }

} // namespace Orvex
