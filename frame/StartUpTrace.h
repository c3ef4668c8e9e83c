#pragma once

namespace Orvex {

// A debug trace of the program's start-up, for finding where its time goes. When the
// environment variable CUEMORA_STARTUP_TRACE is set, the first mark of each phase prints
// "start-up: <phase> after <n> ms" to the program's output, counted from the start of
// main; otherwise a mark costs one test of a flag. Any thread.
namespace StartUpTrace {

    // First thing in main: fixes the origin of the count.
    void Begin();
    // `phase` names a moment of the start-up; later marks of the same phase are ignored.
    void Mark(const char* phase);

} // namespace StartUpTrace

} // namespace Orvex
