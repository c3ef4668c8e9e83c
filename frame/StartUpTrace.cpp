/*
 * Keeps one trace record, built on first use; Begin only forces that construction so its origin is
 * the start of main, and Mark logs each phase once with the milliseconds since then.
 */
#include "frame/StartUpTrace.h"

#include "foundation/ErrorLog.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace Orvex::StartUpTrace {

namespace {

    using Clock = std::chrono::steady_clock;

    struct Trace {
        const bool enabled = std::getenv("CUEMORA_STARTUP_TRACE") != nullptr;
        Clock::time_point origin = Clock::now();
        std::mutex mutex;
        std::set<std::string> marked;
    };

    Trace& TheTrace()
    {
        static Trace trace;
        return trace;
    }

} // namespace

void Begin() { TheTrace(); }

void Mark(const char* phase)
{
    Trace& trace = TheTrace();
    if (!trace.enabled)
        return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - trace.origin).count();
    std::lock_guard lock(trace.mutex);
    // A phase already in the set fails to insert, so repeated marks, matched by their text, print
    // nothing.
    if (!trace.marked.insert(phase).second)
        return;
    LogToIDE(("start-up: " + std::string(phase) + " after " + std::to_string(elapsed) + " ms").c_str());
}

} // namespace Orvex::StartUpTrace
