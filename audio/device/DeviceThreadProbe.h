#pragma once

#include <atomic>

namespace Orvex {

// Lets a test watch the device threads: every device callback runs inside a Scope, which
// calls the installed hook as the callback begins and as it ends. The application
// installs no hook, so a Scope costs one relaxed atomic load.
//
// Install from any thread, before the devices start; the hook runs on the device threads
// and must itself neither lock nor allocate.
class DeviceThreadProbe {
public:
    enum class Mark { CallbackBegins, CallbackEnds };
    using Hook = void (*)(Mark mark);

    // Null removes the hook.
    static void Install(Hook hook);

    // Marks the extent of one device callback.
    class Scope {
    public:
        // Relaxed: the hook is a function, not data published by the installer; devices
        // started after Install see it through whatever started them.
        Scope()
            : m_hook(s_hook.load(std::memory_order_relaxed))
        {
            if (m_hook)
                m_hook(Mark::CallbackBegins);
        }
        ~Scope()
        {
            if (m_hook)
                m_hook(Mark::CallbackEnds);
        }

        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        const Hook m_hook;
    };

private:
    static std::atomic<Hook> s_hook;
};

} // namespace Orvex
