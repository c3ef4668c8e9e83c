/*
 * Shows a "please wait" page while long work runs, and refreshes it from a pool task about every
 * kTickMs. StartRunningCountdown builds and shows the page and starts SplashScreenTask, and nested
 * starts only raise a count. The stop methods lower the count and set m_wake. The worker then
 * shows an optional follow-up page and returns, and callers can block on m_stopped. All shared
 * fields are read and written under m_section.
 */
#include "webforms/DisplayWaitTask.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "frame/ProxyApp.h"
#include "webforms/TemporaryPages.h"

using namespace Orvex;

namespace {

const wchar_t* const kCrLf = L"\r\n";
// Filler paragraphs pad the page so that inserted lines can take their place and the height holds.
const wchar_t* const kFiller = L"\t\t<p>&nbsp;</p>";
// Marker after which Tick inserts new lines, so the newest line appears at the top of the form
// area.
const wchar_t* const kFormDivision = L"<div class=\"form\">";
const wchar_t* const kMakerAddress = L"https://cuemora.app";

} // namespace

// Starts signalled, so waiting on a countdown that never started returns at once.
DisplayWaitTask::DisplayWaitTask() { m_stopped.Set(); }

// Stops the worker and waits for it before the members it uses are destroyed.
DisplayWaitTask::~DisplayWaitTask() { ForceStopRunning(); }

// Builds the full page, including the form division and kFillerLines filler paragraphs, which Tick
// then edits in place.
String DisplayWaitTask::BuildPage()
{
    const String product = ProxyApp::Instance()->ProductName();
    String html;
    html.SetBufferIncrementSize(4096);
    html << L"<!DOCTYPE html>" << kCrLf << L"<html lang=\"en\">" << kCrLf << L"<head>" << kCrLf
         << L"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />" << kCrLf
         << L"<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">" << kCrLf << L"<title>"
         << product << L" Please Wait</title>" << kCrLf << L"<style>" << kCrLf
         << L"body { font-family: Helvetica, Arial, sans-serif; font-size: 16px; text-align: center; margin: 0; }"
         << kCrLf << L".small-subtitle-box { background: #000000; padding: 25px 25px 20px 25px; height: 4em; }" << kCrLf
         << L".subtitle-title { color: #ffffff; font-family: Arial, sans-serif; font-size: 21px; }" << kCrLf
         << L".subtitle-text { color: #ffffff; font-family: Arial, sans-serif; font-size: 16px; margin: 0; }" << kCrLf
         << L".content { background: #CCCCCC; color: #000000; padding: 20px 25px; }" << kCrLf
         << L".form { background: #228822; color: #ffffff; padding: 40px 25px 20px 25px; }" << kCrLf
         << L".footer { font-family: Arial, sans-serif; font-size: 13px; color: #999; height: 40px; "
            L"background: #231f20; line-height: 40px; }"
         << kCrLf << L".button.large { font-size: 18px; padding: 12px 24px; }" << kCrLf
         << L".button:hover { opacity: 0.85; }" << kCrLf << L".button:active { opacity: 0.7; }" << kCrLf << L"</style>"
         << kCrLf << L"</head>" << kCrLf << L"<body oncontextmenu=\"return false;\">" << kCrLf
         << L"\t<div class=\"small-subtitle-box\">" << kCrLf << L"\t\t<p class=\"subtitle-text\"><br />" << product
         << L"</p>" << kCrLf << L"\t</div>" << kCrLf << L"\t<div class=\"content\">" << kCrLf << L"\t\t"
         << HtmlLinespace() << kCrLf << L"\t\t\t<p>" << NATIVE(L"\t\t\tPlease wait") << L" . . . <br /> <br /></p>"
         << kCrLf << L"\t</div>" << kCrLf << L"\t" << kFormDivision << kCrLf;
    for (int i = 0; i < kFillerLines; ++i)
        html << kFiller << kCrLf;
    html << L"\t</div>" << kCrLf << L"\t<div class=\"footer\">" << kMakerAddress << L"</div>" << kCrLf << L"</body>"
         << kCrLf << L"</html>" << kCrLf;
    return html;
}

// Only the first start builds the page and launches the worker. A nested start raises both counts
// and replaces the message, so that stop has to be called once more.
void DisplayWaitTask::StartRunningCountdown(String message)
{
    String path;
    {
        CritSectionLock lock(&m_section);
        if (m_startCount++ > 0) {
            ++m_runningCount;
            m_overridableMessage = message;
            return;
        }
        m_overridableMessage = message;
        m_pageAfter.SetEmpty();
        m_ticks = 0;
        m_seconds = 0;
        m_fillers = kFillerLines;
        m_html = BuildPage();
        m_stopped.Reset();
        m_wake.Reset();
        m_runningCount = 1;
        // The page is written under the lock, but showing it and starting the task happen outside
        // it.
        path = TemporaryPages::Write(L"displaywait", m_html);
    }
    ProxyApp* app = ProxyApp::Instance();
    app->ShowTemporaryPage(path);
    // If the task can't start, the counts are cleared and m_stopped is set, so that a later stop
    // or wait does not block on a worker that never ran.
    if (ErrorInfo* error
        = app->Pool().RunTask(L"SplashScreenTask", &DisplayWaitTask::SplashScreenTask, this, &m_stopped)) {
        LogAndResetError(error);
        CritSectionLock lock(&m_section);
        m_runningCount = 0;
        m_startCount = 0;
        m_stopped.Set();
    }
}

// Waits for m_wake or the tick timeout. While the running count is positive it rewrites and shows
// the ticked page, and once the count drops to zero it tidies up and returns.
void DisplayWaitTask::SplashScreenTask(void* data, Event*)
{
    auto* task = static_cast<DisplayWaitTask*>(data);
    ProxyApp* app = ProxyApp::Instance();
    for (;;) {
        SVArray<Event*> events;
        events.Add(&task->m_wake);
        WaitOnEvents(events, static_cast<int>(kTickMs));
        String path;
        String pageAfter;
        {
            CritSectionLock lock(&task->m_section);
            // The counts are cleared so the next start rebuilds everything. The follow-up page is
            // taken and cleared so it is shown only once.
            if (task->m_runningCount <= 0) {
                pageAfter = task->m_pageAfter;
                task->m_pageAfter.SetEmpty();
                task->m_startCount = 0;
                task->m_runningCount = 0;
            } else {
                path = TemporaryPages::Write(L"displaywait", task->Tick());
            }
        }
        // An empty path means a stop was seen. Any follow-up page is then written under its own
        // name, made current and shown before the task ends.
        if (path.IsEmpty()) {
            if (!pageAfter.IsEmpty()) {
                const String opening = TemporaryPages::Write(L"opening", pageAfter);
                TemporaryPages::MakeCurrent(opening);
                app->ShowTemporaryPage(opening);
            }
            return;
        }
        app->ShowTemporaryPage(path);
    }
}

// Called by the worker under the lock. For example, ticks 1 to 3 insert only a line break, and
// tick 4 inserts "<p>1</p>" as one line. A pending message adds one more line and is then cleared.
String DisplayWaitTask::Tick()
{
    ++m_ticks;
    String inserted;
    int lines = 0;
    if (m_ticks % 4 == 0) {
        inserted << kCrLf << L"\t\t<p>" << ++m_seconds << L"</p>";
        ++lines;
    } else {
        inserted << kCrLf;
    }
    if (!m_overridableMessage.IsEmpty()) {
        inserted << kCrLf << L"\t\t<p>" << m_overridableMessage << L"</p>";
        m_overridableMessage.SetEmpty();
        ++lines;
    }
    const long form = m_html.Find(kFormDivision);
    if (form >= 0) {
        // The insertion point is just past the marker text.
        const unsigned long at = static_cast<unsigned long>(form) + String(kFormDivision).Len();
        m_html = m_html.Left(at) + inserted + m_html.Mid(at);
    }
    // The page keeps its height while fillers last.
    for (; lines > 0 && m_fillers > 0; --lines, --m_fillers) {
        const String filler = String(kFiller) + kCrLf;
        const long at = m_html.FindLast(filler);
        if (at >= 0)
            m_html = m_html.Left(static_cast<unsigned long>(at))
                + m_html.Mid(static_cast<unsigned long>(at) + filler.Len());
    }
    return m_html;
}

void DisplayWaitTask::SetOverridableMsge(String message)
{
    CritSectionLock lock(&m_section);
    m_overridableMessage = message;
}

String DisplayWaitTask::GetOverridableMsge()
{
    CritSectionLock lock(&m_section);
    return m_overridableMessage;
}

// Only the call that takes the count from 1 to 0 wakes the worker and waits for it. Calls made at
// zero do nothing.
void DisplayWaitTask::StopRunningCountdown()
{
    bool last = false;
    {
        CritSectionLock lock(&m_section);
        if (m_runningCount > 0)
            last = m_runningCount-- == 1;
    }
    if (last) {
        m_wake.Set();
        AwaitStoppedRunning();
    }
}

// Ends the countdown however many starts are pending, then waits for the worker.
void DisplayWaitTask::ForceStopRunning()
{
    {
        CritSectionLock lock(&m_section);
        m_runningCount = 0;
    }
    m_wake.Set();
    AwaitStoppedRunning();
}

// Does not wait. The worker shows html when it next sees the count at zero.
void DisplayWaitTask::StopAndDisplayScreen(String html)
{
    {
        CritSectionLock lock(&m_section);
        m_pageAfter = html;
        m_runningCount = 0;
    }
    m_wake.Set();
}

void DisplayWaitTask::AwaitStoppedRunning()
{
    SVArray<Event*> events;
    events.Add(&m_stopped);
    // A timeout of -1 waits without a limit.
    WaitOnEvents(events, -1);
}

bool DisplayWaitTask::Running()
{
    CritSectionLock lock(&m_section);
    return m_runningCount > 0;
}

String DisplayWaitTask::CurrentHtml()
{
    CritSectionLock lock(&m_section);
    return m_html;
}
