#pragma once

#include "foundation/CritSection.h"
#include "foundation/Event.h"
#include "foundation/String.h"

// The animated please-wait page shown while the application works: it counts the
// seconds, shows progress messages as they come and, when the work is done, gives way
// to the next page. Starts nest, so work that calls other work showing the page keeps
// one page on screen. Owned by the application; any worker thread may call it.
class DisplayWaitTask {
public:
    static constexpr unsigned kTickMs = 250;
    static constexpr int kFillerLines = 12;

    DisplayWaitTask();
    ~DisplayWaitTask();

    DisplayWaitTask(const DisplayWaitTask&) = delete;
    DisplayWaitTask& operator=(const DisplayWaitTask&) = delete;

    // Shows the page (first call only) and starts the animation; `message` is shown at
    // the next tick.
    void StartRunningCountdown(Orvex::String message);
    // A progress line (markup) for the next tick.
    void SetOverridableMsge(Orvex::String message);
    Orvex::String GetOverridableMsge();
    // Ends one nested start; the last one waits for the animation to end.
    void StopRunningCountdown();
    // Ends every nested start and waits for the animation to end.
    void ForceStopRunning();
    // Ends the animation without waiting and shows `html` in its place.
    void StopAndDisplayScreen(Orvex::String html);
    // Blocks until the animation has ended (at once when none runs).
    void AwaitStoppedRunning();

    bool Running();
    // The HTML of the page as last shown.
    Orvex::String CurrentHtml();

private:
    static void SplashScreenTask(void* data, Orvex::Event* quit);
    Orvex::String BuildPage();
    // Under the lock: one tick of the animation; answers the page to show.
    Orvex::String Tick();

    Orvex::CritSection m_section { "displaywaitSection" };
    Orvex::Event m_stopped { true };
    // Wakes the animation as soon as it is told to stop.
    Orvex::Event m_wake { true };
    Orvex::String m_overridableMessage;
    Orvex::String m_html;
    Orvex::String m_pageAfter;
    int m_startCount = 0;
    int m_runningCount = 0;
    int m_ticks = 0;
    int m_seconds = 0;
    int m_fillers = 0;
};
