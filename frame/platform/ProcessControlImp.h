#pragma once

namespace Orvex {

// Process-level services of the POSIX platform for the program's entry: tying the web
// view's helper process to its parent and turning quit signals into something the UI
// thread can wait on. Called from the process entry and the UI thread only.

// In the web view's helper process, before anything else: the kernel kills this process
// when its parent dies. `commandFd` is the pipe the parent writes commands into; answers
// false when the parent is already gone (the pipe has no writer left, or this process
// was handed to another parent), in which case the caller exits at once.
bool imp_TieToParentProcess(int commandFd);

// In the program's own process, before JUCE starts: loads the GTK and WebKit libraries
// that JUCE opens for the web view, so that they stay mapped until the process ends.
// JUCE closes them while it shuts down, and threads those libraries started (which
// nothing ends) would otherwise go on running in unmapped code and crash the exit.
// A library that cannot be loaded is left for JUCE to report.
void imp_KeepWebViewLibrariesLoaded();

// Routes SIGTERM and SIGINT into a non-blocking pipe and answers its read end (-1 on
// failure). The handler only writes one byte, which is async-signal-safe; whoever
// watches the read end quits the program on the UI thread.
int imp_OpenQuitSignalPipe();
// Empties the pipe after a wake-up.
void imp_DrainQuitSignalPipe(int readFd);
// Gives SIGTERM and SIGINT back their default action and closes the pipe.
void imp_CloseQuitSignalPipe(int readFd);

} // namespace Orvex
