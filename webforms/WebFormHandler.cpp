/*
 * Routes form submissions from the browser to the WebFormHandler registered for them, checks their
 * values, and answers with rewritten temporary pages. A page-loading hook passes each address to
 * HandleQueryString, which drops stale temporary pages and outside addresses, builds the key
 * "target*source" and queues the submission for the handler under that key; QueueWork puts plain
 * work in the same queue. One background thread, started by StartHandling, runs ProcessQueuedQuery
 * for one entry at a time: simple checks, special checks, then HandleQuery, or else a page showing
 * the refusals or the error. The registry, queue, semaphore and newest page number live in one
 * shared Engine guarded by its critical section; a handler that is destroyed takes its keys and
 * queued entries with it.
 */
#include "webforms/WebFormHandler.h"

#include "foundation/CritSection.h"
#include "foundation/ErrorLog.h"
#include "foundation/Event.h"
#include "foundation/ParsableText.h"
#include "foundation/PathUtilities.h"
#include "foundation/TextUtilities.h"
#include "foundation/Thread.h"
#include "frame/ProxyApp.h"
#include "storage/ReadableFile.h"
#include "webforms/PageRewriting.h"
#include "webforms/TemporaryPages.h"

#include <cwchar>
#include <cwctype>
#include <deque>
#include <memory>
#include <utility>

namespace Orvex {

namespace {

    // A submission for its handler, or work to run in its turn.
    struct QueuedQuery {
        WebFormHandler* handler = nullptr;
        String url;
        // Set only for entries from QueueWork; ProcessQueuedQuery runs it in place of a
        // submission, and `handler` stays null.
        std::function<void()> work;
    };

    class QueueQueryThread final : public Thread {
    public:
        QueueQueryThread()
            : Thread("WebFormHandler :: QueueQueryThread", new Event(true), false)
        {
        }
        // Stops the thread and waits for it, so resetting the engine's thread blocks until the
        // loop has ended.
        ~QueueQueryThread() override { BlockingStopRunning(); }

    protected:
        ErrorInfo* OnSignalled(bool& stop) override
        {
            try {
                // ProcessQueuedQuery answers false only when the stop event fired, which ends the
                // loop.
                stop = !WebFormHandler::ProcessQueuedQuery(StopEvent());
            } catch (ErrorInfo* thrown) {
                delete thrown;
                LogUnknownException();
            } catch (...) {
                LogUnknownException();
            }
            return nullptr;
        }

    private:
        static void LogUnknownException()
        {
            ErrorInfo* error = MakeError(L"Unknown exception in QueueQueryThread :: OnSignalled");
            LogAndResetError(error);
        }
    };

    // What every handler shares: the registry, the queue and its thread.
    struct Engine {
        CritSection section { "WebFormHandler :: queryQueueSection" };
        // Maps each key "target*source" to its handler; a key stays with the first handler that
        // took it.
        Map<WebFormHandler*, String> formHandlers { "WebFormHandler :: formHandlers" };
        std::deque<QueuedQuery> queue;
        // Set once for each queued entry, and reset once for each entry taken or dropped.
        CountingSemaphore semaphore { "WebFormHandler :: queryQueueSemaphore" };
        std::unique_ptr<QueueQueryThread> thread;
        // Number of the newest temporary page seen loading; a page with a lower number is answered
        // false, so going back cannot resubmit an old page.
        int newestTemporaryPage = 0;
    };

    Engine& TheEngine()
    {
        // Function-local static, built on first use and shared by every handler.
        static Engine engine;
        return engine;
    }

    // Installed as the application's page-loading hook by the constructor and by StartHandling.
    bool PageLoadingHook(String url) { return WebFormHandler::HandleQueryString(url); }

    bool StartsWith(const String& text, const wchar_t* prefix)
    {
        const unsigned long n = static_cast<unsigned long>(std::wcslen(prefix));
        return text.Len() >= n && std::wcsncmp(text.c_str(), prefix, n) == 0;
    }

    bool Contains(const String& text, const wchar_t* what) { return text.Find(what) >= 0; }

    // The digits between the last "tmp" and a later ".htm" of a page name, or -1.
    long TemporaryPageNumber(const String& name)
    {
        // "tmp12.htm" gives 12; "tmp.htm" and "tmpA1.htm" give -1. The cap before each
        // multiplication keeps the result at most 1000000009, within int range for the cast in
        // HandleQueryString.
        const long tmp = name.FindLast(L"tmp");
        if (tmp < 0)
            return -1;
        const unsigned long start = static_cast<unsigned long>(tmp) + 3;
        const long htm = name.Find(L".htm", start);
        if (htm < 0 || static_cast<unsigned long>(htm) == start)
            return -1;
        long number = 0;
        for (unsigned long i = start; i < static_cast<unsigned long>(htm); ++i) {
            if (!std::iswdigit(name[i]) || number > 100000000)
                return -1;
            number = number * 10 + (name[i] - L'0');
        }
        return number;
    }

} // namespace

WebFormHandler::ParamCheck::ParamCheck(WebFormHandler* handler, const wchar_t* name)
    : m_name(name)
{
    // Registers the check under its name, which is set first, so DoSimpleParameterChecks finds it
    // by parameter name.
    handler->m_parameterChecks.Add(m_name, this);
}

WebFormHandler::EmptyCheck::EmptyCheck(WebFormHandler* handler, const wchar_t* name)
    : ParamCheck(handler, name)
{
}

void WebFormHandler::EmptyCheck::Check(String value, Params& good, BadParams& bad)
{
    // Trimmed first, so a value of only spaces counts as empty, and the trimmed value is what goes
    // into `good`.
    value.TrimAll();
    if (value.IsEmpty())
        bad.Add(Name(), BadParamInfo { Name(), NATIVE(L"Box cannot be empty. Please enter information."), String() });
    else
        good.Add(Name(), value);
}

WebFormHandler::WebFormHandler(String target, String source)
{
    ProxyApp::SetPageLoadingHook(&PageLoadingHook);
    KeyHandlerWith(target, source);
}

WebFormHandler::~WebFormHandler()
{
    Engine& engine = TheEngine();
    CritSectionLock lock(&engine.section);
    // Walks backwards so that removing an entry does not skip the one after it.
    for (unsigned long i = engine.formHandlers.Count(); i-- > 0;) {
        if (engine.formHandlers.ValueAt(i) == this)
            engine.formHandlers.Remove(i);
    }
    for (auto it = engine.queue.begin(); it != engine.queue.end();) {
        if (it->handler == this) {
            it = engine.queue.erase(it);
            // One reset for each dropped entry, balancing the Set made when it was queued.
            engine.semaphore.Reset();
        } else {
            ++it;
        }
    }
}

void WebFormHandler::KeyHandlerWith(String target, String source)
{
    // Target "entry.htm" with source "page.htm" gives "entry.htm*page.htm", the same form
    // HandleQueryString builds.
    const String key = target + L"*" + source;
    Engine& engine = TheEngine();
    CritSectionLock lock(&engine.section);
    // A key that is already held keeps its first handler, and this handler does not record it in
    // m_keys.
    if (engine.formHandlers.Contains(key))
        return;
    engine.formHandlers.Add(key, this);
    m_keys.Add(key);
}

void WebFormHandler::DoSpecialParameterChecks(const Params&, Params&) { }

void WebFormHandler::DoSimpleParameterChecks(const Params& params, Params& good, BadParams& bad)
{
    // A parameter with no registered check goes straight into `good`; a checked one goes to `good`
    // or `bad`, as its check decides.
    for (const auto& [name, value] : params) {
        const long at = m_parameterChecks.Find(name);
        if (at >= 0)
            m_parameterChecks.ValueAt(static_cast<unsigned long>(at))->Check(value, good, bad);
        else
            good.Add(name, value);
    }
}

ErrorInfo* WebFormHandler::StartHandling()
{
    ProxyApp::SetPageLoadingHook(&PageLoadingHook);
    Engine& engine = TheEngine();
    // Only one queue thread is started; a later call does nothing more than install the hook.
    if (engine.thread)
        return nullptr;
    engine.thread = std::make_unique<QueueQueryThread>();
    ErrorInfo* error = engine.thread->StartRunning();
    // A thread that failed to start is dropped, so a later call can try again.
    if (error)
        engine.thread.reset();
    return error;
}

void WebFormHandler::ClearFormHandlers()
{
    Engine& engine = TheEngine();
    // Stopped before the lock is taken, since the thread's loop takes the same lock to take its
    // entries.
    engine.thread.reset();
    CritSectionLock lock(&engine.section);
    engine.formHandlers.Clear();
    engine.queue.clear();
    engine.semaphore.ForceReset();
    engine.newestTemporaryPage = 0;
}

bool WebFormHandler::HandleQueryString(String url)
{
    Engine& engine = TheEngine();
    const String lastPart = RemoveLeadPath(url);

    // Example: a page "tmp7.htm" loading after "tmp9.htm" was seen is answered false; a number of
    // 9 or more becomes the newest.
    const long pageNumber = TemporaryPageNumber(lastPart);
    if (pageNumber >= 0) {
        CritSectionLock lock(&engine.section);
        // Going back in the browser never brings an older page of this run back.
        if (pageNumber < engine.newestTemporaryPage)
            return false;
        engine.newestTemporaryPage = static_cast<int>(pageNumber);
    }

    // A local file address keeps only its last part, as an http address, so it takes the same path
    // as the others.
    if (StartsWith(url, L"file:"))
        url = String(L"http://") + lastPart;
    // Only the address is decoded here: the query's names and values are decoded one by
    // one as they are parsed, so that a value holding "&", "=" or "%" arrives whole.
    if (const long start = url.Find(L"?"); start < 0)
        url = HtmlDecode(url);
    else
        url = HtmlDecode(url.Left(static_cast<unsigned long>(start))) + url.Mid(static_cast<unsigned long>(start));
    if (Contains(url, L"about:blank"))
        return true;
    // Drops everything up to and including the six-character "local_" marker.
    const long local = url.Find(L"local_");
    if (local >= 0)
        url = url.Mid(static_cast<unsigned long>(local) + 6);
    if (StartsWith(url, L"https://") || StartsWith(url, L"http://www."))
        return true;
    if (StartsWith(url, L"http://"))
        url = url.Mid(7);

    Params params("params2");
    ParseQueryString(url, params);
    // An address without a src parameter is no form submission and loads as usual.
    if (!params.Contains(L"src"))
        return true;

    // "x/forms/entry.htm/?src=p.htm" gives the target "entry.htm": trimmed, its trailing '/'
    // removed, then cut after the last separator.
    const long query = url.Find(L"?");
    String target = query < 0 ? url : url.Left(static_cast<unsigned long>(query));
    target.TrimAll();
    if (!target.IsEmpty() && target[target.Len() - 1] == L'/')
        target.Truncate(target.Len() - 1);
    target = RemovePreceedingUrlpath(target);

    String source = params[L"src"];
    // Any src naming mypopup.htm, whatever its path, becomes that bare name, so the check below
    // matches it.
    const long popup = source.Find(L"mypopup.htm");
    if (popup >= 0)
        source = L"mypopup.htm";

    String key = target + L"*" + source;
    if (StartsWith(key, L"local_"))
        key = key.Mid(6);

    if (key == L"askbox_placeholder.htm*askbox.htm") {
        const long decision = params.Find(L"Decision");
        // Any Decision other than "No" answers yes; a missing Decision answers no. A wait page is
        // shown, not made current, before the answer goes to the application.
        const bool answer = decision >= 0 && params.ValueAt(static_cast<unsigned long>(decision)) != L"No";
        TemporaryPages::Show(L"tmp", TemporaryPages::WaitPage(), false);
        ProxyApp* app = ProxyApp::Instance();
        if (app)
            app->SetAskBoxResult(answer);
        return false;
    }
    // Pop-up pages have no use in this program.
    if (Contains(key, L"mypopup.htm"))
        return false;

    CritSectionLock lock(&engine.section);
    const long at = engine.formHandlers.Find(key);
    // An address that no handler is registered for loads as a normal page.
    if (at < 0)
        return true;
    // The whole address is queued, and the thread parses it again; Set wakes the thread once for
    // this entry.
    engine.queue.push_back({ engine.formHandlers.ValueAt(static_cast<unsigned long>(at)), url, nullptr });
    engine.semaphore.Set();
    return false;
}

void WebFormHandler::QueueWork(std::function<void()> work)
{
    Engine& engine = TheEngine();
    CritSectionLock lock(&engine.section);
    // Runs on the queue thread, after any submissions already waiting.
    engine.queue.push_back({ nullptr, String(), std::move(work) });
    engine.semaphore.Set();
}

void WebFormHandler::ParseQueryString(String url, Params& params)
{
    const long query = url.Find(L"?");
    if (query < 0)
        return;
    unsigned long pos = static_cast<unsigned long>(query) + 1;
    for (;;) {
        // Each pair runs from `pos` to '=' and on to the next '&', so "a=b=c" gives a the value
        // "b=c"; when no '=' remains, the parse ends.
        const long equals = url.Find(L"=", pos);
        if (equals < 0)
            return;
        const long amp = url.Find(L"&", static_cast<unsigned long>(equals));
        const unsigned long valueStart = static_cast<unsigned long>(equals) + 1;
        const unsigned long valueEnd = amp < 0 ? url.Len() : static_cast<unsigned long>(amp);
        String name = url.Mid(pos, static_cast<unsigned long>(equals) - pos);
        String value = url.Mid(valueStart, valueEnd - valueStart);
        UrlDecode(name);
        UrlDecode(value);
        name.TrimAll();
        value.TrimAll();
        const long known = params.Find(name);
        // Example: "?a=1&b=x%26y&a=2" gives a "1/2" and b "x&y", since repeated names join their
        // values with '/'.
        if (known < 0)
            params.Add(name, value);
        else
            params.ValueAt(static_cast<unsigned long>(known)) << L"/" << value;
        if (amp < 0)
            return;
        pos = static_cast<unsigned long>(amp) + 1;
    }
}

String WebFormHandler::RemovePreceedingUrlpath(String url)
{
    const long slash = url.FindLast(L"/");
    const long backslash = url.FindLast(L"\\");
    // Cuts after whichever separator comes last: "a\b/c.htm" gives "c.htm", and a text with
    // neither separator stays whole.
    const long last = std::max(slash, backslash);
    return last < 0 ? url : url.Mid(static_cast<unsigned long>(last) + 1);
}

bool WebFormHandler::ProcessQueuedQuery(Event* stop)
{
    Engine& engine = TheEngine();
    SVArray<Event*> events;
    events.Add(stop);
    events.Add(&engine.semaphore);
    // The stop event is at index 0, so a wait answered 0 means stop; the semaphore at index 1
    // means an entry may be waiting.
    if (WaitOnEvents(events, -1) == 0)
        return false;

    QueuedQuery entry;
    {
        CritSectionLock lock(&engine.section);
        // A handler that went away took its entries with it.
        if (engine.queue.empty())
            return true;
        entry = std::move(engine.queue.front());
        engine.queue.pop_front();
        // Reset once for each entry taken, matching the Set made when it was queued.
        engine.semaphore.Reset();
    }
    if (entry.work) {
        // Work runs outside the lock, so it may queue further entries.
        entry.work();
        return true;
    }
    WebFormHandler* handler = entry.handler;

    Params params("params");
    Params good("good_values");
    Params badMessages("bad_messages");
    BadParams bad("bad_values");
    ParseQueryString(entry.url, params);
    handler->DoSimpleParameterChecks(params, good, bad);
    // The good values are stored before any further check, so they stay stored even when the
    // submission is refused.
    handler->m_storedParams = good;

    // The current page is the base for either answer page; a failed read gives an empty page.
    const String page = ReadHtmlFromAbsolutePath(TemporaryPages::CurrentPath());
    const String errorColour = TemporaryPages::ErrorColour();
    if (bad.IsEmpty()) {
        // Special checks run only when every simple check has passed; any bad value or special
        // message leads to the refused page.
        handler->DoSpecialParameterChecks(params, badMessages);
        if (badMessages.IsEmpty()) {
            ErrorInfo* error = handler->HandleQuery(good);
            if (!error)
                return true;
            const String text = error->Text();
            delete error;
            // The handler's error text goes on the page, which is shown but not made current.
            TemporaryPages::Show(L"tmp", PageRewriting::WithError(page, good, text, errorColour), false);
            return true;
        }
    }
    TemporaryPages::Show(L"tmp", PageRewriting::Refused(page, good, bad, badMessages, errorColour), false);
    return true;
}

bool WebFormHandler::AdjustForGoodParams(const Params& good, String& line, ParsableText& rest)
{
    return PageRewriting::AdjustForGoodParams(good, line, rest);
}

bool WebFormHandler::AdjustForBadParams(const BadParams& bad, String& line)
{
    return PageRewriting::AdjustForBadParams(bad, line, TemporaryPages::ErrorColour());
}

void WebFormHandler::AdjustForBadMessages(Params& badMessages, String& line)
{
    PageRewriting::AdjustForBadMessages(badMessages, line, TemporaryPages::ErrorColour());
}

void WebFormHandler::RemoveAllCustomisations(String& pagePath, const Params& names)
{
    // `pagePath` is replaced with the path of the new temporary page; the file read from is left
    // as it was.
    pagePath = TemporaryPages::Write(
        L"tmp", PageRewriting::WithoutCustomisations(ReadHtmlFromAbsolutePath(pagePath), names));
}

void WebFormHandler::DisplayDisabledSubmit(const Params& values, String pressedLabel, String replacement)
{
    String path = TemporaryPages::CurrentPath();
    RemoveAllCustomisations(path, values);
    const String html = MakeUpWebPage(values, path);
    // An empty replacement becomes the same "Please wait . . ." text the wait page shows.
    if (replacement.IsEmpty())
        replacement = NATIVE(L"Please wait") + L" . . .";
    // The cleaned page, filled with `values`, is shown and made current first, so later
    // submissions rewrite the enabled form; the disabled copy is then shown on top without
    // becoming current.
    TemporaryPages::Show(L"tmp", html, true);
    TemporaryPages::Show(L"tmp", PageRewriting::WithSubmitDisabled(html, pressedLabel, replacement), false);
}

String WebFormHandler::RequestDisplayTemporaryWebpage(String prefix, String html, bool makeCurrent)
{
    return TemporaryPages::Show(prefix, html, makeCurrent);
}

String WebFormHandler::RequestDisplayTemporaryWebpage(String prefix, const Params& values, String templatePath)
{
    // A page built from a template is always made current.
    return TemporaryPages::Show(prefix, MakeUpWebPage(values, templatePath), true);
}

void WebFormHandler::SetDisplayedHtmlPath(String path) { TemporaryPages::MakeCurrent(path); }

String WebFormHandler::ReadHtmlFromAbsolutePath(String path)
{
    ReadableFile file(path, nullptr);
    String text;
    ErrorInfo* error = file.Open();
    if (!error)
        error = file.ReadTextFile(text);
    // A failure to open or read is logged, and an empty page is answered in place of an error.
    if (error) {
        LogAndResetError(error);
        return String();
    }
    return text;
}

String WebFormHandler::MakeUpWebPageFromHtml(String html, const Params& values)
{
    return PageRewriting::FilledIn(html, values);
}

String WebFormHandler::MakeUpWebPage(const Params& values, String path)
{
    return PageRewriting::FilledIn(ReadHtmlFromAbsolutePath(path), values);
}

String WebFormHandler::AddSelectOptionsToWebpage(String html, String marker, VArray<String> options, bool selectFirst,
    const String* selectId, const int* selectedIndex)
{
    return PageRewriting::WithSelectOptions(html, marker, options, selectFirst, selectId, selectedIndex);
}

} // namespace Orvex
