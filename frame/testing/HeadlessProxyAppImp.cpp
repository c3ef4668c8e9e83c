#include "frame/testing/HeadlessProxyAppImp.h"

#include "frame/AppMessage.h"
#include "frame/ProxyApp.h"
#include "storage/BaseFile.h"

#include <cassert>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

namespace Orvex::Testing {

namespace {

    // Install hands this maker to SetImpMaker; the application passes itself in when it builds its
    // binding.
    ProxyAppImpInterface* MakeHeadless(ProxyApp* app) { return new HeadlessProxyAppImp(app); }

    // What a browser makes of a form value (application/x-www-form-urlencoded).
    String FormEncode(const String& text)
    {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string out;
        for (const unsigned char c : ToUTF8(text)) {
            // Only letters, digits and "-_.*" pass unchanged. For example, "a b/é" becomes
            // "a+b%2F%C3%A9", because é is the two UTF-8 bytes C3 A9.
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
                || c == '.' || c == '*') {
                out.push_back(static_cast<char>(c));
            } else if (c == ' ') {
                out.push_back('+');
            } else {
                out.push_back('%');
                // The high nibble comes first, then the low one. Because c is unsigned char, c >>
                // 4 stays within 0..15 for bytes above 127.
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 15]);
            }
        }
        return FromUTF8(out);
    }

    bool StartsWith(const String& text, const wchar_t* prefix)
    {
        const String start(prefix);
        // The length check comes first, so a text shorter than the prefix is false without calling
        // Left.
        return text.Len() >= start.Len() && text.Left(start.Len()) == start;
    }

    std::optional<String> ReadFileText(const String& path)
    {
        // The file is read in binary so its bytes reach FromUTF8 unchanged. A missing or
        // unreadable file gives nullopt, and Load then records no page for it.
        std::ifstream in(ToUTF8(path), std::ios::binary);
        if (!in)
            return std::nullopt;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return FromUTF8(bytes.str());
    }

} // namespace

void HeadlessProxyAppImp::Install() { SetImpMaker(&MakeHeadless); }

HeadlessProxyAppImp& HeadlessProxyAppImp::Of(ProxyApp& app)
{
    auto* imp = dynamic_cast<HeadlessProxyAppImp*>(app.GetImp());
    assert(imp);
    return *imp;
}

// m_ui is declared last, so the thread starts only after the mutex, queue and records exist.
// Moving its declaration up would let RunUi touch members that are not yet constructed.
HeadlessProxyAppImp::HeadlessProxyAppImp(ProxyApp* app)
    : m_app(app)
    , m_ui([this] { RunUi(); })
{
}

// The flag is set under the lock before notifying, so RunUi cannot miss the wake. join waits for
// any item already running, but queued items are dropped.
HeadlessProxyAppImp::~HeadlessProxyAppImp()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_ui.join();
}

String HeadlessProxyAppImp::SubmissionUrl(
    String target, String source, const std::vector<std::pair<String, String>>& fields)
{
    String url = String(L"http://") + target + L"/?src=" + FormEncode(source);
    for (const auto& [name, value] : fields)
        url << L"&" << FormEncode(name) << L"=" << FormEncode(value);
    return url;
}

void HeadlessProxyAppImp::RunUi()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The predicate guards against spurious wakes. m_stopping is checked before the queue, so
        // a stop wins even while work is still waiting.
        m_changed.wait(lock, [this] { return m_stopping || !m_work.empty(); });
        if (m_stopping)
            break;
        std::function<void()> work = std::move(m_work.front());
        m_work.pop_front();
        // m_busy is set before unlocking, so Drain cannot see an empty queue and return while the
        // popped item is still running.
        m_busy = true;
        // The lock is released while the item runs because work calls Record and PostToUi, which
        // lock the same non-recursive mutex.
        lock.unlock();
        work();
        lock.lock();
        m_busy = false;
        // This notification wakes Drain once m_busy is false again.
        m_changed.notify_all();
    }
    // Messages never handled still belong to this binding.
    m_work.clear();
}

void HeadlessProxyAppImp::PostToUi(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    m_changed.notify_all();
}

template <typename Change>
void HeadlessProxyAppImp::Record(Change change)
{
    {
        std::lock_guard lock(m_mutex);
        change();
    }
    m_changed.notify_all();
}

void HeadlessProxyAppImp::Post_AppMessage(AppMessage* message)
{
    // The shared_ptr owns the message, because std::function needs a copyable lambda. The message
    // is deleted after it is handled, or when RunUi clears the queued item unrun.
    std::shared_ptr<AppMessage> owned(message);
    PostToUi([this, owned] { m_app->Handle_AppMessage(*owned); });
}

void HeadlessProxyAppImp::Navigate(String url)
{
    PostToUi([this, url] { Load(url); });
}

void HeadlessProxyAppImp::Load(String url)
{
    // Load itself runs unlocked. It records each step through Record, which locks the mutex and
    // notifies waiters.
    Record([&] { m_navigations.push_back(url); });
    // The web view's hook lets the please-wait animation through without asking.
    if (url.Find(L"splashscreen.htm") < 0 && !m_app->PageLoading(url))
        return;
    if (StartsWith(url, L"file://")) {
        const String path = url.Mid(7);
        if (std::optional<String> content = ReadFileText(path))
            Record([&] { m_pages.push_back({ url, path, *content }); });
    }
    // A made-up address fails to load; the web view reports that as the end of the
    // load too.
    m_app->WebPageHasLoaded();
}

bool HeadlessProxyAppImp::Drain(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // The predicate form returns the predicate's last value, so a time-out with work still pending
    // gives false.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_work.empty() && !m_busy; });
}

bool HeadlessProxyAppImp::WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    // Conditions may depend on things the binding never hears of (a pool going idle),
    // so besides waking on every record this looks again every few milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The condition runs unlocked because it may call the getters, which lock m_mutex. It is
        // checked before the deadline, so a condition that holds just at the deadline still
        // succeeds.
        lock.unlock();
        const bool holds = condition();
        lock.lock();
        if (holds)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        m_changed.wait_for(lock, std::chrono::milliseconds(5));
    }
}

std::optional<HeadlessProxyAppImp::Page> HeadlessProxyAppImp::Submit(
    String target, String source, const std::vector<std::pair<String, String>>& fields, String text, int timeoutMs)
{
    // The count is taken before navigating, so only pages shown in answer to this submission can
    // match, not an earlier page with the same text.
    const std::size_t shown = PageCount();
    Navigate(SubmissionUrl(target, source, fields));
    return WaitForPage(text, shown, timeoutMs);
}

std::optional<HeadlessProxyAppImp::Page> HeadlessProxyAppImp::WaitForPage(String text, std::size_t from, int timeoutMs)
{
    std::optional<Page> found;
    std::unique_lock lock(m_mutex);
    // found is set inside the predicate, and each wake rescans from `from`, so the earliest
    // matching page wins. On time-out, found stays empty.
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (std::size_t i = from; i < m_pages.size(); ++i) {
            if (m_pages[i].content.Find(text) >= 0) {
                found = m_pages[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

bool HeadlessProxyAppImp::AnswerAskBox(String decision, std::size_t from, int timeoutMs)
{
    // The question page is recognised by its text containing askbox_placeholder.htm, the same name
    // the answer is then submitted to.
    if (!WaitForPage(L"askbox_placeholder.htm", from, timeoutMs))
        return false;
    Navigate(SubmissionUrl(L"askbox_placeholder.htm", L"askbox.htm", { { L"Decision", decision } }));
    return true;
}

std::vector<HeadlessProxyAppImp::Page> HeadlessProxyAppImp::Pages() const
{
    std::lock_guard lock(m_mutex);
    return m_pages;
}

std::size_t HeadlessProxyAppImp::PageCount() const
{
    std::lock_guard lock(m_mutex);
    return m_pages.size();
}

std::vector<String> HeadlessProxyAppImp::Navigations() const
{
    std::lock_guard lock(m_mutex);
    return m_navigations;
}

std::vector<int> HeadlessProxyAppImp::DisabledTabs() const
{
    std::lock_guard lock(m_mutex);
    return m_disabledTabs;
}

std::vector<String> HeadlessProxyAppImp::TabLabels() const
{
    std::lock_guard lock(m_mutex);
    return m_tabLabels;
}

int HeadlessProxyAppImp::BrowserSizeQueries() const
{
    std::lock_guard lock(m_mutex);
    return m_browserSizeQueries;
}

int HeadlessProxyAppImp::GuiSkeletonsCreated() const
{
    std::lock_guard lock(m_mutex);
    return m_skeletons;
}

bool HeadlessProxyAppImp::QuitRequested() const
{
    std::lock_guard lock(m_mutex);
    return m_quitRequested;
}

// This is true only on the binding's own thread; both Navigate's Load and posted messages run
// there.
bool HeadlessProxyAppImp::OnUiThread() const { return std::this_thread::get_id() == m_ui.get_id(); }

void HeadlessProxyAppImp::SetBrowserSize(int width, int height)
{
    std::lock_guard lock(m_mutex);
    m_browserWidth = width;
    m_browserHeight = height;
}

void HeadlessProxyAppImp::SetInstanceAlreadyRunning(bool running)
{
    std::lock_guard lock(m_mutex);
    m_instanceRunning = running;
}

void HeadlessProxyAppImp::CreateGUISkeleton()
{
    Record([&] { ++m_skeletons; });
    UpdateTabButtonsText();
}

void HeadlessProxyAppImp::UpdateTabButtonsText()
{
    // TabNames is read on the calling thread; only the copied labels are stored under the lock.
    const VArray<String>& names = m_app->TabNames();
    std::vector<String> labels;
    for (unsigned long i = 0; i < names.Count(); ++i)
        labels.push_back(names[i]);
    Record([&] { m_tabLabels = std::move(labels); });
}

bool HeadlessProxyAppImp::InstanceAlreadyRunning()
{
    std::lock_guard lock(m_mutex);
    return m_instanceRunning;
}

void HeadlessProxyAppImp::GetBrowserSize(int* width, int* height)
{
    std::lock_guard lock(m_mutex);
    // Each call is counted so tests can check how often the application asks for the size;
    // SetBrowserSize may change the values from a test thread.
    ++m_browserSizeQueries;
    *width = m_browserWidth;
    *height = m_browserHeight;
}

void HeadlessProxyAppImp::RefreshBrowser() { }

bool HeadlessProxyAppImp::SupportsCSSGrid() { return false; }

// Unlike Navigate, the Show calls load on the caller's thread instead of posting to the UI thread.
void HeadlessProxyAppImp::ShowRemotePage(String url) { Load(url); }

void HeadlessProxyAppImp::ShowTemporaryPage(String path) { Load(String(L"file://") + path); }

void HeadlessProxyAppImp::ShowLocalPage(String pageName)
{
    // The local page's path is the application's LocalWebDir, the platform separator and the page
    // name.
    Load(String(L"file://") + m_app->LocalWebDir() + BaseFile::GetDirSeparator() + pageName);
}

String HeadlessProxyAppImp::GetFileSelection(String, String&, String) { return String(); }

void HeadlessProxyAppImp::QuitApplication()
{
    Record([&] { m_quitRequested = true; });
}

void HeadlessProxyAppImp::ShowWaitCursor(bool) { }

void HeadlessProxyAppImp::SetStartSize(unsigned width, unsigned height)
{
    m_startWidth = width;
    m_startHeight = height;
}

void HeadlessProxyAppImp::GetStartSize(unsigned& width, unsigned& height)
{
    width = m_startWidth;
    height = m_startHeight;
}

void HeadlessProxyAppImp::SetConstraints(unsigned minWidth, unsigned maxWidth, unsigned minHeight, unsigned maxHeight)
{
    // The array order is min width, max width, min height, max height.
    m_constraints[0] = minWidth;
    m_constraints[1] = maxWidth;
    m_constraints[2] = minHeight;
    m_constraints[3] = maxHeight;
}

void HeadlessProxyAppImp::GetConstraints(
    unsigned& minWidth, unsigned& maxWidth, unsigned& minHeight, unsigned& maxHeight)
{
    minWidth = m_constraints[0];
    maxWidth = m_constraints[1];
    minHeight = m_constraints[2];
    maxHeight = m_constraints[3];
}

void HeadlessProxyAppImp::RedisplayAll() { }

bool HeadlessProxyAppImp::IsMobileScreen() { return false; }

bool HeadlessProxyAppImp::InstalledFromAssets(String) { return false; }

void HeadlessProxyAppImp::HandoverToApp(String url)
{
    // Handovers share the navigation list under a "handover:" prefix so tests can tell them apart;
    // PageLoading is not asked about them.
    Record([&] { m_navigations.push_back(String(L"handover:") + url); });
}

void HeadlessProxyAppImp::ShowSystemSpeechSettings() { }

void HeadlessProxyAppImp::DisableTab(int value)
{
    // Each call appends, so a tab disabled twice appears twice.
    Record([&] { m_disabledTabs.push_back(value); });
}

} // namespace Orvex::Testing
