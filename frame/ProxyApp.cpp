/*
 * Carries out the application logic's side of the UI by posting each visible change as an
 * application message; Handle_AppMessage, on the UI thread, hands each one to the UI binding built
 * by the installed maker. Workers that need something back from the UI thread, such as the browser
 * size or an AskBox reply, block on events that the UI thread sets. The quit event also ends those
 * waits, so workers are released once OnQuit has run. m_messageSection guards quitting and
 * posting, m_section the page, tab, answer, resize and text-width values, and m_mapSection the
 * per-prefix temporary-file counters.
 */
#include "frame/ProxyApp.h"

#include "foundation/Encrypter.h"
#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "foundation/Thread.h"
#include "frame/AppMessage.h"
#include "frame/NotificationManager.h"
#include "frame/StartUpTrace.h"
#include "storage/BaseFile.h"
#include "storage/FormatableTextFile.h"
#include "storage/PlatformFolders.h"

#include <atomic>
#include <string>
#include <utility>

namespace Orvex {

namespace {

    // Atomics, so the instance, the hook and the maker can be set on one thread and read on
    // another; readers copy the value into a local once, so the test for null and the call see the
    // same pointer.
    std::atomic<ProxyApp*> s_app { nullptr };
    std::atomic<ProxyApp::PageLoadingHook> s_pageLoadingHook { nullptr };
    std::atomic<ProxyAppImpMaker> s_impMaker { nullptr };

    // Half-second cap on waiting for the previous page, resize settle delay, and temporary-file
    // pruning: every 90th name of a prefix keeps the newest 30.
    constexpr int kPageLoadWaitMs = 500;
    constexpr unsigned kResizeSettleMs = 300;
    constexpr int kPruneEvery = 90;
    constexpr int kPruneKeep = 30;

    const wchar_t* const kCrLf = L"\r\n";

    // The answer travels as the English label; the button shows it in the user's language.
    String AskBoxButton(const wchar_t* label, const wchar_t* style)
    {
        // The label is both the submitted Decision value and, translated and escaped, the button
        // text; each markup line ends in CR LF.
        return String(L"\t\t\t\t<button class=\"") + style + L"\" type=\"submit\" name=\"Decision\" value=\"" + label
            + L"\">" + HtmlEscape(NATIVE(label)) + L"</button>" + kCrLf;
    }

} // namespace

void SetImpMaker(ProxyAppImpMaker maker) { s_impMaker = maker; }

// Without an installed maker the binding is null; Post_AppMessage then drops every message, and
// the calls that forward to m_imp need a maker.
ProxyAppImpInterface* MakeImp(ProxyApp* app)
{
    const ProxyAppImpMaker maker = s_impMaker;
    return maker ? maker(app) : nullptr;
}

ProxyApp::ProxyApp(String productName, String configName, String serverHost, bool secure, const char* poolName)
    : ProxyAppInterface(productName, configName, serverHost, secure)
    , m_imp(MakeImp(this))
    , m_threadPool(poolName, kPoolKeep)
{
    // Starts signalled, so the first page shown does not wait out the half-second for an earlier
    // load.
    m_pageLoadedEvent.Set();
    s_app = this;
}

ProxyApp::~ProxyApp()
{
    // Posts from workers still running are dropped from here on, and their waits end.
    ProxyApp::OnQuit();
    m_imp.reset();
    // The compare-exchange clears the instance only while it still points at this object, so it
    // leaves alone a later object that has registered itself.
    ProxyApp* self = this;
    s_app.compare_exchange_strong(self, nullptr);
}

ProxyApp* ProxyApp::Instance() { return s_app; }

void ProxyApp::SetPageLoadingHook(PageLoadingHook hook) { s_pageLoadingHook = hook; }

void ProxyApp::CreateGUISkeleton() { m_imp->CreateGUISkeleton(); }

bool ProxyApp::InstanceAlreadyRunning() { return m_imp->InstanceAlreadyRunning(); }

bool ProxyApp::InstalledFromAssets(String webDir) { return m_imp->InstalledFromAssets(webDir); }

ProxyAppImpInterface* ProxyApp::GetImp() const { return m_imp.get(); }

bool ProxyApp::IsMobileScreen() const { return m_imp->IsMobileScreen(); }

bool ProxyApp::IsLowSpecProcessor() const { return m_imp->LowSpec(); }

void ProxyApp::InformLowSpec() { m_imp->SetLowSpec(true); }

void ProxyApp::OnPause() { }

void ProxyApp::OnResume() { }

void ProxyApp::DestroyApplication()
{
    // A quit can come while the start-up worker is still running the application's
    // start (a SIGTERM right after launch): let it finish first. Quitting first ends
    // every wait of the worker for the UI thread.
    ProxyApp::OnQuit();
    AwaitStartUpEnded();
    delete this;
}

void ProxyApp::OnQuit()
{
    // Posting takes this same lock, so each message is either handed to the binding before
    // quitting is set or deleted after it, never half-posted.
    CritSectionLock lock(&m_messageSection);
    m_quitting = true;
    m_quitEvent.Set();
}

bool ProxyApp::Quitting()
{
    CritSectionLock lock(&m_messageSection);
    return m_quitting;
}

void ProxyApp::OnWindowsResized()
{
    // Resizes before SetStarted(true) are ignored.
    if (!m_started)
        return;
    {
        CritSectionLock lock(&m_section);
        // Each resize adds one to the count and queues one settle task. Three resizes within 300
        // ms make it 3; the tasks take it to 2, 1 and 0, and only the third measures.
        ++m_resizeCount;
    }
    if (ErrorInfo* error = m_threadPool.RunTask(L"OnWindowsResized task", &ProxyApp::ResizeTask, this, nullptr))
        LogAndResetError(error);
}

void ProxyApp::ResizeTask(void* data, Event*)
{
    auto* app = static_cast<ProxyApp*>(data);
    MS_Sleep(kResizeSettleMs);
    bool last = false;
    {
        CritSectionLock lock(&app->m_section);
        if (app->m_resizeCount > 0)
            last = --app->m_resizeCount == 0;
    }
    // Only the task that ends a burst of resizes measures the browser.
    if (!last)
        return;
    int width = 0;
    int height = 0;
    app->GetBrowserSize(width, height);
    // The measured width is the one TextCharactersForScreenWidth reads.
    CritSectionLock lock(&app->m_section);
    app->m_browserWidth = width;
}

void ProxyApp::HandoverToApp(String url) { Post_AppMessage(new HandoverToAppMessage(url)); }

void ProxyApp::ShowSystemSpeechSettings() { m_imp->ShowSystemSpeechSettings(); }

String ProxyApp::GetEncryptedDeviceID2(String)
{
    // The e-mail argument is unused; the UTF-8 bytes of the fixed identifier are what the MD5
    // digest is taken over.
    const std::string identifier = ToUTF8(GetFixedDeviceIdentifier());
    Encrypter encrypter;
    return FromUTF8(encrypter.md5(
        reinterpret_cast<const unsigned char*>(identifier.data()), static_cast<unsigned long>(identifier.size())));
}

void ProxyApp::GetConstraints(unsigned& minWidth, unsigned& maxWidth, unsigned& minHeight, unsigned& maxHeight)
{
    m_imp->GetConstraints(minWidth, maxWidth, minHeight, maxHeight);
}

void ProxyApp::SetTabNames(VArray<String> names) { m_tabNames = names; }

void ProxyApp::DisableTab(int value)
{
    {
        // Stored under the lock first so GetDisabledTab answers at once, before the UI thread has
        // handled the post.
        CritSectionLock lock(&m_section);
        m_disabledTab = value;
    }
    Post_AppMessage(new DisableTabMessage(value));
}

void ProxyApp::OnTabButton(int) { }

int ProxyApp::GetDisabledTab() const
{
    CritSectionLock lock(&m_section);
    return m_disabledTab;
}

void ProxyApp::Post_AppMessage(AppMessage* message)
{
    CritSectionLock lock(&m_messageSection);
    // The message is owned here: it is deleted when quitting or when there is no binding.
    if (m_quitting || !m_imp) {
        delete message;
        return;
    }
    m_imp->Post_AppMessage(message);
}

void ProxyApp::Handle_AppMessage(const AppMessage& message)
{
    // Dispatch is by the message's dynamic type; each known class goes to one binding call.
    if (dynamic_cast<const QuitAppMessage*>(&message)) {
        m_imp->QuitApplication();
    } else if (auto* url = dynamic_cast<const DisplayUrlMessage*>(&message)) {
        m_imp->ShowRemotePage(url->url);
    } else if (auto* temp = dynamic_cast<const DisplayTempPageMessage*>(&message)) {
        m_imp->ShowTemporaryPage(temp->path);
    } else if (auto* local = dynamic_cast<const DisplayLocalPageMessage*>(&message)) {
        m_imp->ShowLocalPage(local->pageName);
    } else if (auto* cursor = dynamic_cast<const ShowCursorMessage*>(&message)) {
        m_imp->ShowWaitCursor(cursor->show);
    } else if (dynamic_cast<const RefreshBrowserMessage*>(&message)) {
        m_imp->RefreshBrowser();
    } else if (auto* size = dynamic_cast<const GetBrowserSizeMessage*>(&message)) {
        int width = 0;
        int height = 0;
        // Packs both sizes into one int for the waiting worker, height in the high part. For 800
        // by 600: 600 * 65536 + 800 = 39322400. The done event is set only after the result is
        // written.
        m_imp->GetBrowserSize(&width, &height);
        *size->result = height * 65536 + width;
        size->done->Set();
    } else if (auto* tab = dynamic_cast<const DisableTabMessage*>(&message)) {
        m_imp->DisableTab(tab->value);
    } else if (auto* notification = dynamic_cast<const NotificationMessage*>(&message)) {
        notification->manager->DisplayNotifications(notification->text);
    } else if (auto* handover = dynamic_cast<const HandoverToAppMessage*>(&message)) {
        m_imp->HandoverToApp(handover->url);
    } else if (dynamic_cast<const TabButtonsUpdateMessage*>(&message)) {
        m_imp->UpdateTabButtonsText();
    } else if (!m_unknownMessageHandler || !m_unknownMessageHandler(message)) {
        HandleUnknownMessage(message);
    }
}

bool ProxyApp::AppCanExit() { return true; }

bool ProxyApp::RequestQuit()
{
    if (!AppCanExit())
        return false;
    OnQuit();
    m_imp->QuitApplication();
    return true;
}

bool ProxyApp::PageLoading(String url)
{
    const PageLoadingHook hook = s_pageLoadingHook;
    // Without a hook every navigation is allowed.
    return hook ? hook(url) : true;
}

void ProxyApp::WebPageHasLoaded() { m_pageLoadedEvent.Set(); }

bool ProxyApp::SupportsCSSGrid() const { return m_imp->SupportsCSSGrid(); }

void ProxyApp::AddAskBoxWaitEvents(SVArray<Event*>& events)
{
    // Order matters: AskBox takes index 0 as the answer, so the answer event stays first, and any
    // other event that fires makes it answer -1.
    events.Add(&m_askBoxEvent);
    events.Add(&m_quitEvent);
}

void ProxyApp::HandleUnknownMessage(const AppMessage&) { }

void ProxyApp::SetStartSize(unsigned width, unsigned height) { m_imp->SetStartSize(width, height); }

void ProxyApp::SetConstraints(unsigned minWidth, unsigned maxWidth, unsigned minHeight, unsigned maxHeight)
{
    m_imp->SetConstraints(minWidth, maxWidth, minHeight, maxHeight);
}

void ProxyApp::GetBrowserSize(int& width, int& height)
{
    Event done(true);
    int result = 0;
    Post_AppMessage(new GetBrowserSizeMessage(&done, &result));
    // A dropped post (the application is quitting) must not leave the worker waiting
    // for ever, so the quit event ends the wait too.
    SVArray<Event*> events;
    events.Add(&done);
    events.Add(&m_quitEvent);
    // Index 0 is the done event; any other index, the quit event, leaves the result 0, so both
    // sizes read 0.
    if (WaitOnEvents(events, -1) != 0)
        result = 0;
    // Unpacks the UI thread's value: 39322400 % 65536 = 800 wide, 39322400 / 65536 = 600 high.
    width = result % 65536;
    height = result / 65536;
}

void ProxyApp::WaitForPreviousPageLoadFinished()
{
    SVArray<Event*> events;
    events.Add(&m_pageLoadedEvent);
    WaitOnEvents(events, kPageLoadWaitMs);
    // Reset after waiting, whether the load finished or not, so the next page's WebPageHasLoaded
    // must set it again before a later page waits on it.
    m_pageLoadedEvent.Reset();
}

void ProxyApp::ShowTemporaryPage(String path)
{
    StartUpTrace::Mark("first page requested");
    WaitForPreviousPageLoadFinished();
    Post_AppMessage(new DisplayTempPageMessage(path));
}

void ProxyApp::ShowLocalPage(String pageName)
{
    StartUpTrace::Mark("first page requested");
    WaitForPreviousPageLoadFinished();
    {
        CritSectionLock lock(&m_section);
        // Recorded as the page that form re-displays start from.
        m_displayedHtmlPath = LocalWebDir() + BaseFile::GetDirSeparator() + pageName;
        m_lastLocalPage = pageName;
    }
    Post_AppMessage(new DisplayLocalPageMessage(pageName));
}

short ProxyApp::AskBox(String text, bool okOnly)
{
    // The current tab setting is saved so it can be restored once the user answers.
    const int disabledTab = GetDisabledTab();
    DisableTab(0);

    String html = CreateHtmlHeadForApp(ProductName());
    html.SetBufferIncrementSize(1024);
    html << L"\t\t\t<div class=\"content\">" << kCrLf << L"\t\t\t<p><br />" << text << L"</p>" << kCrLf
         << L"\t\t\t</div>" << kCrLf << L"\t\t\t<div class=\"form\">" << kCrLf
         << L"\t\t\t<form  method=\"get\" action=\"http://askbox_placeholder.htm\" >" << kCrLf
         << L"\t\t\t\t<input type=\"hidden\" name=\"src\" value=\"askbox.htm\" />" << kCrLf;
    if (okOnly)
        html << AskBoxButton(L"OK", L"standardbutton");
    else
        html << AskBoxButton(L"Yes", L"standardbutton") << AskBoxButton(L"No", L"secondarybutton");
    html << L"\t\t\t</form>" << kCrLf << L"\t\t\t</div>" << kCrLf << CreateHtmlTailForApp();

    String name;
    String path;
    // An empty name makes CreateTempHtmlFile number a new "tmp" page on each call.
    CreateTempHtmlFile(html, L"tmp", name, path);
    ShowTemporaryPage(path);

    SVArray<Event*> events;
    AddAskBoxWaitEvents(events);
    const int fired = WaitOnEvents(events, -1);
    // Returns -1 at once when the quit event fired or quitting was set, skipping the tab restore
    // and the reset of the answer event.
    if (fired != 0 || Quitting())
        return -1;
    DisableTab(disabledTab);
    // Reset so the next AskBox waits for a new answer rather than seeing this one.
    m_askBoxEvent.Reset();
    CritSectionLock lock(&m_section);
    return m_askBoxAnswer ? 1 : 0;
}

short ProxyApp::MsgBox(String text) { return AskBox(text, true); }

void ProxyApp::SetAskBoxResult(bool answer)
{
    {
        CritSectionLock lock(&m_section);
        // The answer is stored before the event is set, so the woken AskBox reads this answer.
        m_askBoxAnswer = answer;
    }
    m_askBoxEvent.Set();
}

void ProxyApp::TranslateAndDisplayMainTabs()
{
    String joined;
    for (unsigned long i = 0; i < m_tabNames.Count(); ++i) {
        // Translates each name in place and joins the results with "+": names A and B become "A+B"
        // in the user's language.
        const String translated = NATIVE(std::as_const(m_tabNames)[i]);
        m_tabNames[i] = translated;
        if (i > 0)
            joined << L"+";
        joined << translated;
    }
    Post_AppMessage(new TabButtonsUpdateMessage(joined));
}

String ProxyApp::GetLastLocalHtmlPath() const
{
    CritSectionLock lock(&m_section);
    return m_displayedHtmlPath;
}

void ProxyApp::SetDisplayedHtmlPath(String path)
{
    CritSectionLock lock(&m_section);
    m_displayedHtmlPath = path;
}

String ProxyApp::GetLastLocalPageName() const
{
    CritSectionLock lock(&m_section);
    return m_lastLocalPage;
}

void ProxyApp::SetTextWidths(double charWidth, int browserWidth)
{
    CritSectionLock lock(&m_section);
    m_charWidth = charWidth;
    m_browserWidth = browserWidth;
}

int ProxyApp::TextCharactersForScreenWidth(double margin)
{
    CritSectionLock lock(&m_section);
    // Uses 90% of the width left after both margins, in whole characters. With width 400, margin
    // 20 and character width 10: (400 − 40) * 0.9 / 10 = 32.4, so 32.
    return static_cast<int>((m_browserWidth - 2 * margin) * 0.9 / m_charWidth);
}

void ProxyApp::CreateTempHtmlFileName(String prefix, String& name, String extension)
{
    CritSectionLock lock(&m_mapSection);
    int number = 1;
    const long at = m_tempFilesCountMap.Find(prefix);
    if (at < 0) {
        // A prefix's first name gets number 1.
        m_tempFilesCountMap.Add(prefix, number);
    } else {
        number = ++m_tempFilesCountMap.ValueAt(static_cast<unsigned long>(at));
        // Pruning runs before the new file exists and under m_mapSection. On the 90th "tmp" name
        // it keeps the 30 highest existing numbers, then answers "tmp90.htm".
        if (number % kPruneEvery == 0)
            ClearCachedTemporaries(prefix, extension, kPruneKeep);
    }
    name = prefix;
    name << number << extension;
}

void ProxyApp::CreateTempHtmlFile(String html, String prefix, String& name, String& path)
{
    const long end = html.Find(L"</html>");
    if (end >= 0)
        html.Truncate(static_cast<unsigned long>(end) + 7);
    if (name.IsEmpty())
        CreateTempHtmlFileName(prefix, name, L".htm");
    // The path is set before writing, so callers get it even when the write fails.
    path = LocalWebDir() + BaseFile::GetDirSeparator() + name;

    FormatableTextFile file(path);
    ErrorInfo* error = file.Open(false);
    if (!error) {
        file << html;
        error = file.FlushFile(false, BaseFile::kUTF8);
        // The close is attempted after a flush failure too, and its error is joined with the
        // flush's so both are logged.
        error = SafeConcat(error, file.Close());
    }
    if (error)
        LogAndResetError(error);
}

bool ProxyApp::CheckForSelectionList(
    String line, String marker, const VArray<String>& options, String& out, String selected)
{
    // Without the marker the line is left to the caller and `out` is not touched.
    if (line.Find(marker) < 0)
        return false;
    for (unsigned long i = 0; i < options.Count(); ++i) {
        const String& option = options[i];
        out << L"<option";
        // `selected` must match an option exactly; when it matches none and is not empty, no
        // option is marked.
        if (selected == option || (selected.IsEmpty() && i == 0))
            out << L" selected";
        out << L">" << HtmlEscape(option) << L"</option>" << kCrLf;
    }
    return true;
}

} // namespace Orvex
