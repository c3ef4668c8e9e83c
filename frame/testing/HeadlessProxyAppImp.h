#pragma once

#include "foundation/String.h"
#include "frame/ProxyAppImpInterface.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace Orvex::Testing {

constexpr int kHeadlessTimeoutMs = 5000;

// A UI binding without a window, for application tests. It runs the same road as the
// web view: posted messages are handled in order on a "UI thread" of its own, every
// page the application shows is first offered to ProxyApp::PageLoading exactly as the
// web view's navigation hook offers it, then "loaded" (its file read and recorded) and
// reported with WebPageHasLoaded. A test submits a form by navigating to the URL the
// web view would make of it. Install() before constructing the application; the
// application owns the binding. Test calls are for any thread.
class HeadlessProxyAppImp final : public ProxyAppImpInterface {
public:
    // One page the web view would show: the URL it was loaded from, the file path for
    // local files and the file's text.
    struct Page {
        String url;
        String path;
        String content;
    };

    // Makes every application constructed from now on use a headless binding.
    static void Install();
    // The binding of the application, which must have been made by Install's maker.
    static HeadlessProxyAppImp& Of(ProxyApp& app);

    explicit HeadlessProxyAppImp(ProxyApp* app);
    ~HeadlessProxyAppImp() override;

    // The form submission URL of a GET form with action "http://" + target: the web
    // view puts "/" before "?" and percent-encodes names and values.
    static String SubmissionUrl(String target, String source, const std::vector<std::pair<String, String>>& fields);

    // Offers the URL to the application on the UI thread as a navigation of the web
    // view and loads it when the application allows it.
    void Navigate(String url);
    // Waits for the UI thread to finish what has been posted so far; false on time-out.
    bool Drain(int timeoutMs = kHeadlessTimeoutMs);
    // Submits a form as the web view would (SubmissionUrl, then Navigate) and waits for a
    // page shown after it whose text contains `text`.
    std::optional<Page> Submit(String target, String source, const std::vector<std::pair<String, String>>& fields,
        String text, int timeoutMs = kHeadlessTimeoutMs);
    // Waits for a page shown after the first `from` pages whose text contains `text`.
    std::optional<Page> WaitForPage(String text, std::size_t from = 0, int timeoutMs = kHeadlessTimeoutMs);
    // Waits for the next question page after the first `from` pages and presses the
    // button labelled `decision`; false when no question came.
    bool AnswerAskBox(String decision, std::size_t from = 0, int timeoutMs = kHeadlessTimeoutMs);
    // Waits until `condition` holds (checked whenever the binding records something).
    bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kHeadlessTimeoutMs);

    std::vector<Page> Pages() const;
    std::size_t PageCount() const;
    std::vector<String> Navigations() const;
    std::vector<int> DisabledTabs() const;
    std::vector<String> TabLabels() const;
    int BrowserSizeQueries() const;
    int GuiSkeletonsCreated() const;
    bool QuitRequested() const;
    bool OnUiThread() const;
    void SetBrowserSize(int width, int height);
    void SetInstanceAlreadyRunning(bool running);

    void CreateGUISkeleton() override;
    void UpdateTabButtonsText() override;
    bool InstanceAlreadyRunning() override;
    void GetBrowserSize(int* width, int* height) override;
    void RefreshBrowser() override;
    bool SupportsCSSGrid() override;
    void Post_AppMessage(AppMessage* message) override;
    void ShowRemotePage(String url) override;
    void ShowTemporaryPage(String path) override;
    void ShowLocalPage(String pageName) override;
    String GetFileSelection(String title, String& folder, String wildcard) override;
    void QuitApplication() override;
    void ShowWaitCursor(bool show) override;
    void SetStartSize(unsigned width, unsigned height) override;
    void GetStartSize(unsigned& width, unsigned& height) override;
    void SetConstraints(unsigned minWidth, unsigned maxWidth, unsigned minHeight, unsigned maxHeight) override;
    void GetConstraints(unsigned& minWidth, unsigned& maxWidth, unsigned& minHeight, unsigned& maxHeight) override;
    void RedisplayAll() override;
    bool IsMobileScreen() override;
    bool InstalledFromAssets(String webDir) override;
    void HandoverToApp(String url) override;
    void ShowSystemSpeechSettings() override;
    void DisableTab(int value) override;

private:
    void RunUi();
    void PostToUi(std::function<void()> work);
    // UI thread: the web view's navigation of `url`.
    void Load(String url);
    template <typename Change>
    void Record(Change change);

    ProxyApp* m_app;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_work;
    bool m_stopping = false;
    bool m_busy = false;
    std::vector<Page> m_pages;
    std::vector<String> m_navigations;
    std::vector<int> m_disabledTabs;
    std::vector<String> m_tabLabels;
    int m_browserWidth = 414;
    int m_browserHeight = 875;
    int m_browserSizeQueries = 0;
    int m_skeletons = 0;
    bool m_quitRequested = false;
    bool m_instanceRunning = false;
    unsigned m_startWidth = 100;
    unsigned m_startHeight = 100;
    unsigned m_constraints[4] = { 100, 200, 100, 200 };
    std::thread m_ui;
};

} // namespace Orvex::Testing
