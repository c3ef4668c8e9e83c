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

#include <cwctype>
#include <deque>
#include <memory>
#include <utility>

namespace Orvex {

namespace {

    const wchar_t* const kCrLf = L"\r\n";

    struct QueuedQuery {
        WebFormHandler* handler;
        String url;
    };

    class QueueQueryThread final : public Thread {
    public:
        QueueQueryThread()
            : Thread("WebFormHandler :: QueueQueryThread", new Event(true), false)
        {
        }
        ~QueueQueryThread() override { BlockingStopRunning(); }

    protected:
        ErrorInfo* OnSignalled(bool& stop) override
        {
            try {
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
        Map<WebFormHandler*, String> formHandlers { "WebFormHandler :: formHandlers" };
        std::deque<QueuedQuery> queue;
        CountingSemaphore semaphore { "WebFormHandler :: queryQueueSemaphore" };
        std::unique_ptr<QueueQueryThread> thread;
        int newestTemporaryPage = 0;
    };

    Engine& TheEngine()
    {
        static Engine engine;
        return engine;
    }

    bool PageLoadingHook(String url) { return WebFormHandler::HandleQueryString(url); }

    ProxyApp& App()
    {
        ProxyApp* app = ProxyApp::Instance();
        if (!app)
            throw MakeError(L"No application object for the form engine");
        return *app;
    }

    bool StartsWith(const String& text, const wchar_t* prefix)
    {
        const unsigned long n = static_cast<unsigned long>(std::wcslen(prefix));
        return text.Len() >= n && std::wcsncmp(text.c_str(), prefix, n) == 0;
    }

    bool Contains(const String& text, const wchar_t* what) { return text.Find(what) >= 0; }

    // The value of the line's first name="..." attribute, or empty.
    String NameOf(const String& line)
    {
        const long at = line.Find(L"name=\"");
        if (at < 0)
            return String();
        const unsigned long start = static_cast<unsigned long>(at) + 6;
        const long end = line.Find(L"\"", start);
        if (end < 0)
            return String();
        return line.Mid(start, static_cast<unsigned long>(end) - start);
    }

    // Replaces the text between `opening` and the next `closing` after it.
    bool ReplaceBetween(String& line, const wchar_t* opening, const wchar_t* closing, const String& with)
    {
        const long at = line.Find(opening);
        if (at < 0)
            return false;
        const unsigned long start = static_cast<unsigned long>(at) + static_cast<unsigned long>(std::wcslen(opening));
        const long end = line.Find(closing, start);
        if (end < 0)
            return false;
        line = line.Left(start) + with + line.Mid(static_cast<unsigned long>(end));
        return true;
    }

    String Between(const String& line, const wchar_t* opening, const wchar_t* closing)
    {
        const long at = line.Find(opening);
        if (at < 0)
            return String();
        const unsigned long start = static_cast<unsigned long>(at) + static_cast<unsigned long>(std::wcslen(opening));
        const long end = line.Find(closing, start);
        return end < 0 ? String() : line.Mid(start, static_cast<unsigned long>(end) - start);
    }

    void InsertBefore(String& line, const wchar_t* what, const String& insertion)
    {
        const long at = line.Find(what);
        if (at >= 0)
            line = line.Left(static_cast<unsigned long>(at)) + insertion + line.Mid(static_cast<unsigned long>(at));
    }

    void InsertAfter(String& line, const wchar_t* what, const String& insertion)
    {
        const long at = line.Find(what);
        if (at >= 0) {
            const unsigned long end = static_cast<unsigned long>(at) + static_cast<unsigned long>(std::wcslen(what));
            line = line.Left(end) + insertion + line.Mid(end);
        }
    }

    bool RemoveText(String& line, const wchar_t* what)
    {
        const long at = line.Find(what);
        if (at < 0)
            return false;
        line = line.Left(static_cast<unsigned long>(at)) + line.Mid(static_cast<unsigned long>(at) + std::wcslen(what));
        return true;
    }

    bool IsTextInput(const String& line)
    {
        return Contains(line, L"type=\"text\"") || Contains(line, L"type=\"password\"");
    }

    // Puts `escaped` into the line's value attribute, or adds one in front of its type.
    void SetValueAttribute(String& line, const String& escaped)
    {
        if (!ReplaceBetween(line, L"value=\"", L"\"", escaped))
            InsertBefore(line, L"type=\"", String(L" value=\"") + escaped + L"\" ");
    }

    bool SetTextAreaContent(String& line, const String& escaped)
    {
        const long area = line.Find(L"<textarea");
        if (area < 0)
            return false;
        const long open = line.Find(L">", static_cast<unsigned long>(area));
        if (open < 0)
            return false;
        const long close = line.Find(L"</textarea>", static_cast<unsigned long>(open));
        if (close < 0)
            return false;
        line = line.Left(static_cast<unsigned long>(open) + 1) + escaped + line.Mid(static_cast<unsigned long>(close));
        return true;
    }

    // Marks the option whose text or value is exactly `escaped` as selected. The match
    // must end where the option's text or value ends, so "Ann" never selects "Anne".
    void SelectOption(String& block, const String& escaped)
    {
        struct Form {
            const wchar_t* opening;
            const wchar_t* selected;
            const wchar_t* enders;
        };
        static constexpr Form kForms[] = {
            { L"<option>", L"<option selected>", L"<\r\n" },
            { L"<option value=\"", L"<option selected value=\"", L"\"" },
        };
        for (const Form& form : kForms) {
            const String wanted = String(form.opening) + escaped;
            for (long at = block.Find(wanted); at >= 0; at = block.Find(wanted, static_cast<unsigned long>(at) + 1)) {
                const unsigned long end = static_cast<unsigned long>(at) + wanted.Len();
                if (end < block.Len() && !std::wcschr(form.enders, block[end]))
                    continue;
                const unsigned long after
                    = static_cast<unsigned long>(at) + static_cast<unsigned long>(std::wcslen(form.opening));
                block = block.Left(static_cast<unsigned long>(at)) + form.selected + block.Mid(after);
                return;
            }
        }
    }

    String FontPrefix(const String& message)
    {
        return String(L"<font color=\"") + App().ErrorColour() + L"\">" + message + L" </font ><br /><br />";
    }

    ParsableText LinesOf(const String& html)
    {
        ParsableText lines(html);
        lines.lineMode = true;
        return lines;
    }

    // The digits between the last "tmp" and a later ".htm" of a page name, or -1.
    long TemporaryPageNumber(const String& name)
    {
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

    String WaitPage()
    {
        ProxyApp& app = App();
        String html = app.CreateHtmlHeadForApp(app.ProductName());
        html << L"\t\t\t<div class=\"content\">" << kCrLf << L"\t\t\t<p>" << NATIVE(L"Please wait") << L" . . .</p>"
             << kCrLf << L"\t\t\t</div>" << kCrLf << L"\t\t\t<div class=\"form\">" << kCrLf
             << L"\t\t\t<p><br /><br /><br /><br /></p>" << kCrLf << L"\t\t\t</div>" << kCrLf
             << app.CreateHtmlTailForApp();
        return html;
    }

    String WriteTemporaryPage(const String& prefix, const String& html)
    {
        String name;
        String path;
        App().CreateTempHtmlFile(html, prefix, name, path);
        return path;
    }

} // namespace

WebFormHandler::ParamCheck::ParamCheck(WebFormHandler* handler, const wchar_t* name)
    : m_name(name)
{
    handler->m_parameterChecks.Add(m_name, this);
}

WebFormHandler::EmptyCheck::EmptyCheck(WebFormHandler* handler, const wchar_t* name)
    : ParamCheck(handler, name)
{
}

void WebFormHandler::EmptyCheck::Check(String value, Params& good, BadParams& bad)
{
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
    for (unsigned long i = engine.formHandlers.Count(); i-- > 0;) {
        if (engine.formHandlers.ValueAt(i) == this)
            engine.formHandlers.Remove(i);
    }
    for (auto it = engine.queue.begin(); it != engine.queue.end();) {
        if (it->handler == this) {
            it = engine.queue.erase(it);
            engine.semaphore.Reset();
        } else {
            ++it;
        }
    }
}

void WebFormHandler::KeyHandlerWith(String target, String source)
{
    const String key = target + L"*" + source;
    Engine& engine = TheEngine();
    CritSectionLock lock(&engine.section);
    if (engine.formHandlers.Contains(key))
        return;
    engine.formHandlers.Add(key, this);
    m_keys.Add(key);
}

void WebFormHandler::DoSpecialParameterChecks(const Params&, Params&) { }

void WebFormHandler::DoSimpleParameterChecks(const Params& params, Params& good, BadParams& bad)
{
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
    if (engine.thread)
        return nullptr;
    engine.thread = std::make_unique<QueueQueryThread>();
    ErrorInfo* error = engine.thread->StartRunning();
    if (error)
        engine.thread.reset();
    return error;
}

void WebFormHandler::ClearFormHandlers()
{
    Engine& engine = TheEngine();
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

    const long pageNumber = TemporaryPageNumber(lastPart);
    if (pageNumber >= 0) {
        CritSectionLock lock(&engine.section);
        // Going back in the browser never brings an older page of this run back.
        if (pageNumber < engine.newestTemporaryPage)
            return false;
        engine.newestTemporaryPage = static_cast<int>(pageNumber);
    }

    if (StartsWith(url, L"file:"))
        url = String(L"http://") + lastPart;
    url = HtmlDecode(url);
    if (Contains(url, L"about:blank"))
        return true;
    const long local = url.Find(L"local_");
    if (local >= 0)
        url = url.Mid(static_cast<unsigned long>(local) + 6);
    if (StartsWith(url, L"https://") || StartsWith(url, L"http://www."))
        return true;
    if (StartsWith(url, L"http://"))
        url = url.Mid(7);

    Params params("params2");
    ParseQueryString(url, params);
    if (!params.Contains(L"src"))
        return true;

    const long query = url.Find(L"?");
    String target = query < 0 ? url : url.Left(static_cast<unsigned long>(query));
    target.TrimAll();
    if (!target.IsEmpty() && target[target.Len() - 1] == L'/')
        target.Truncate(target.Len() - 1);
    target = RemovePreceedingUrlpath(target);

    String source = params[L"src"];
    const long popup = source.Find(L"mypopup.htm");
    if (popup >= 0)
        source = L"mypopup.htm";

    String key = target + L"*" + source;
    if (StartsWith(key, L"local_"))
        key = key.Mid(6);

    if (key == L"askbox_placeholder.htm*askbox.htm") {
        const long decision = params.Find(L"Decision");
        const bool answer = decision >= 0 && params.ValueAt(static_cast<unsigned long>(decision)) != L"No";
        App().ShowTemporaryPage(WriteTemporaryPage(L"tmp", WaitPage()));
        App().SetAskBoxResult(answer);
        return false;
    }
    // Pop-up pages have no use in this program.
    if (Contains(key, L"mypopup.htm"))
        return false;

    CritSectionLock lock(&engine.section);
    const long at = engine.formHandlers.Find(key);
    if (at < 0)
        return true;
    engine.queue.push_back({ engine.formHandlers.ValueAt(static_cast<unsigned long>(at)), url });
    engine.semaphore.Set();
    return false;
}

void WebFormHandler::ParseQueryString(String url, Params& params)
{
    const long query = url.Find(L"?");
    if (query < 0)
        return;
    unsigned long pos = static_cast<unsigned long>(query) + 1;
    for (;;) {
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
    const long last = std::max(slash, backslash);
    return last < 0 ? url : url.Mid(static_cast<unsigned long>(last) + 1);
}

bool WebFormHandler::ProcessQueuedQuery(Event* stop)
{
    Engine& engine = TheEngine();
    SVArray<Event*> events;
    events.Add(stop);
    events.Add(&engine.semaphore);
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
        engine.semaphore.Reset();
    }
    WebFormHandler* handler = entry.handler;

    Params params("params");
    Params good("good_values");
    Params badMessages("bad_messages");
    BadParams bad("bad_values");
    ParseQueryString(entry.url, params);
    handler->DoSimpleParameterChecks(params, good, bad);
    handler->m_storedParams = good;

    ProxyApp& app = App();
    String html;
    html.SetBufferIncrementSize(16384);
    if (bad.IsEmpty()) {
        handler->DoSpecialParameterChecks(params, badMessages);
        if (badMessages.IsEmpty()) {
            ErrorInfo* error = handler->HandleQuery(good);
            if (!error)
                return true;
            String text = error->Text();
            delete error;
            String marker = L"form>";
            const long colon = text.Find(L":");
            if (colon >= 0) {
                marker = String(L"name=\"") + text.Left(static_cast<unsigned long>(colon));
                text = text.Mid(static_cast<unsigned long>(colon) + 1);
            }
            ParsableText lines = LinesOf(ReadHtmlFromAbsolutePath(app.GetLastLocalHtmlPath()));
            String line;
            while (lines.GetNextElem(&line)) {
                if (line.Find(marker) < 0) {
                    AdjustForGoodParams(good, line, lines);
                    html << line << kCrLf;
                } else {
                    html << line << kCrLf << L"<br /><div id=\"webformerror\"><p style=\"color:" << app.ErrorColour()
                         << L";\">" << HtmlEscape(text) << L"</p></div>" << kCrLf;
                }
            }
            RequestDisplayTemporaryWebpage(L"tmp", html, false);
            return true;
        }
    }

    ParsableText lines = LinesOf(ReadHtmlFromAbsolutePath(app.GetLastLocalHtmlPath()));
    String line;
    while (lines.GetNextElem(&line)) {
        if (!AdjustForBadParams(bad, line)) {
            AdjustForGoodParams(good, line, lines);
            if (!badMessages.IsEmpty())
                AdjustForBadMessages(badMessages, line);
        }
        html << line << kCrLf;
    }
    RequestDisplayTemporaryWebpage(L"tmp", html, false);
    return true;
}

bool WebFormHandler::AdjustForGoodParams(const Params& good, String& line, ParsableText& rest)
{
    const String name = NameOf(line);
    if (name.IsEmpty())
        return false;
    const long at = good.Find(name);
    if (at < 0)
        return false;
    const String value = HtmlDecode(good.ValueAt(static_cast<unsigned long>(at)));
    const String escaped = HtmlEscape(value);

    if (Contains(line, L"type=\"text\"") || Contains(line, L"type=\"password\"") || Contains(line, L"type=\"hidden\"")
        || Contains(line, L"type=\"time\"")) {
        SetValueAttribute(line, escaped);
        return true;
    }
    if (Contains(line, L"type=\"checkbox\"")) {
        if (value == L"n")
            return false;
        InsertBefore(line, L"type=\"checkbox\"", L" CHECKED ");
        return true;
    }
    if (Contains(line, L"type=\"radio\"")) {
        if (Between(line, L"value=\"", L"\"") != escaped)
            return false;
        InsertBefore(line, L"type=\"radio\"", L" CHECKED ");
        return true;
    }
    if (Contains(line, L"select name=\"")) {
        String block = line;
        String next;
        while (!Contains(next, L"</select>") && rest.GetNextElem(&next))
            block << kCrLf << next;
        SelectOption(block, escaped);
        line = block;
        return true;
    }
    if (Contains(line, L"<textarea"))
        return SetTextAreaContent(line, escaped);
    return false;
}

bool WebFormHandler::AdjustForBadParams(const BadParams& bad, String& line)
{
    const String name = NameOf(line);
    if (name.IsEmpty())
        return false;
    const long at = bad.Find(name);
    if (at < 0)
        return false;
    const BadParamInfo& info = bad.ValueAt(static_cast<unsigned long>(at));
    const String prefix = FontPrefix(info.message);
    const String escaped = HtmlEscape(info.badValue);
    if (IsTextInput(line)) {
        SetValueAttribute(line, escaped);
        line << kCrLf << prefix;
        return true;
    }
    if (Contains(line, L"<textarea")) {
        SetTextAreaContent(line, escaped);
        line << kCrLf << L"<p>" << prefix << L"</p>";
        return true;
    }
    return false;
}

void WebFormHandler::AdjustForBadMessages(Params& badMessages, String& line)
{
    const String name = NameOf(line);
    if (name.IsEmpty())
        return;
    const long at = badMessages.Find(name);
    if (at < 0)
        return;
    const String prefix = FontPrefix(badMessages.ValueAt(static_cast<unsigned long>(at)));
    if (Contains(line, L"type=\"text\"") || Contains(line, L"type=\"time\"")) {
        line << L"<br />" << prefix;
    } else if (Contains(line, L"<select")) {
        line = prefix + line;
    } else if (Contains(line, L"radio")) {
        // A radio group shows its message once, above its first button.
        line = prefix + L"<br />" + line;
        badMessages.Remove(static_cast<unsigned long>(at));
    }
}

void WebFormHandler::RemoveAllCustomisations(String& pagePath, const Params& names)
{
    ParsableText lines = LinesOf(ReadHtmlFromAbsolutePath(pagePath));
    String html;
    html.SetBufferIncrementSize(16384);
    String line;
    bool insideListedSelect = false;
    while (lines.GetNextElem(&line)) {
        const String name = NameOf(line);
        if (!name.IsEmpty() && Contains(line, L"select name=\""))
            insideListedSelect = names.Contains(name);
        const bool listedSelectLine = insideListedSelect;
        if (Contains(line, L"</select>"))
            insideListedSelect = false;

        if (!name.IsEmpty() && !names.Contains(name)) {
            html << line << kCrLf;
            continue;
        }
        if (RemoveText(line, L"disabled=\"disabled\"")) {
        } else if (Contains(line, L" selected")) {
            if (!Contains(line, L"<option") || listedSelectLine)
                RemoveText(line, L" selected");
        } else if (RemoveText(line, L"CHECKED")) {
        } else if (Contains(line, L"<div id=\"webformerror\">") && !Contains(line, L"value=\"")) {
            continue;
        }
        html << line << kCrLf;
    }
    pagePath = WriteTemporaryPage(L"tmp", html);
}

void WebFormHandler::DisplayDisabledSubmit(const Params& values, String pressedLabel, String replacement)
{
    ProxyApp& app = App();
    String path = app.GetLastLocalHtmlPath();
    RemoveAllCustomisations(path, values);
    const String html = MakeUpWebPage(values, path);
    if (replacement.IsEmpty())
        replacement = NATIVE(L"Please wait") + L" . . .";
    const String shownReplacement = HtmlEscape(replacement);

    String disabled;
    disabled.SetBufferIncrementSize(html.Len() + 1024);
    ParsableText lines = LinesOf(html);
    String line;
    bool replaced = false;
    while (lines.GetNextElem(&line)) {
        const bool submit = Contains(line, L"type=\"submit\"");
        if (submit || Contains(line, L"type=\"button\"")) {
            const bool pressed
                = pressedLabel.IsEmpty() || Between(line, L"value=\"", L"\"") == HtmlEscape(pressedLabel);
            if (!replaced && pressed) {
                // The pressed button shows that the submission is being worked on, and
                // cannot be pressed a second time.
                ReplaceBetween(line, L"value=\"", L"\"", shownReplacement);
                InsertAfter(line, submit ? L"type=\"submit\"" : L"type=\"button\"", L"\tdisabled=\"disabled\" ");
                replaced = true;
            } else if (pressedLabel.IsEmpty()) {
                line = L"<p></p>";
            } else if (submit) {
                InsertAfter(line, L"type=\"submit\"", L"\tdisabled=\"disabled\" ");
            } else {
                InsertAfter(line, L"type=\"button\"", L" disabled ");
            }
        }
        disabled << line << kCrLf;
    }
    RequestDisplayTemporaryWebpage(L"tmp", html, true);
    RequestDisplayTemporaryWebpage(L"tmp", disabled, false);
}

String WebFormHandler::RequestDisplayTemporaryWebpage(String prefix, String html, bool makeCurrent)
{
    const String path = WriteTemporaryPage(prefix, html);
    if (makeCurrent)
        SetDisplayedHtmlPath(path);
    App().ShowTemporaryPage(path);
    return path;
}

String WebFormHandler::RequestDisplayTemporaryWebpage(String prefix, const Params& values, String templatePath)
{
    return RequestDisplayTemporaryWebpage(prefix, MakeUpWebPage(values, templatePath), true);
}

void WebFormHandler::SetDisplayedHtmlPath(String path) { App().SetDisplayedHtmlPath(path); }

String WebFormHandler::ReadHtmlFromAbsolutePath(String path)
{
    ReadableFile file(path, nullptr);
    String text;
    ErrorInfo* error = file.Open();
    if (!error)
        error = file.ReadTextFile(text);
    if (error) {
        LogAndResetError(error);
        return String();
    }
    return text;
}

String WebFormHandler::MakeUpWebPageFromHtml(String html, const Params& values)
{
    String page;
    page.SetBufferIncrementSize(html.Len() + 1024);
    ParsableText lines = LinesOf(html);
    String line;
    bool first = true;
    while (lines.GetNextElem(&line)) {
        AdjustForGoodParams(values, line, lines);
        if (!first)
            page << kCrLf;
        page << line;
        first = false;
    }
    return page;
}

String WebFormHandler::MakeUpWebPage(const Params& values, String path)
{
    return MakeUpWebPageFromHtml(ReadHtmlFromAbsolutePath(path), values);
}

String WebFormHandler::AddSelectOptionsToWebpage(String html, String marker, VArray<String> options, bool selectFirst,
    const String* selectId, const int* selectedIndex)
{
    const long at = html.Find(marker);
    if (at < 0)
        return html;
    const long close = html.Find(L"</select>", static_cast<unsigned long>(at));
    if (close < 0)
        return html;
    String inserted;
    for (unsigned long i = 0; i < options.Count(); ++i) {
        inserted << L"<option";
        const bool selected = selectedIndex ? *selectedIndex == static_cast<int>(i) : (selectFirst && i == 0);
        if (selected)
            inserted << L" selected";
        inserted << L">" << HtmlEscape(std::as_const(options)[i]) << L"</option>";
        if (i + 1 == options.Count())
            inserted << kCrLf;
    }
    html = html.Left(static_cast<unsigned long>(close)) + inserted + html.Mid(static_cast<unsigned long>(close));
    if (selectId) {
        String count;
        count << options.Count();
        ReplaceBetween(html, (String(L"id=\"") + *selectId + L"\" size=\"").c_str(), L"\"", count);
    }
    return html;
}

} // namespace Orvex
