#pragma once

#include "foundation/CritSection.h"
#include "foundation/Event.h"
#include "foundation/Map.h"
#include "foundation/ThreadPool.h"
#include "frame/ProxyAppImpInterface.h"
#include "frame/ProxyAppInterface.h"

#include <atomic>
#include <memory>

namespace Orvex {

class AppMessage;

// The base of the application logic and the process's single application object. It
// owns no window: everything it wants shown becomes an application message posted to
// the UI thread, where the UI binding carries it out. So any thread may show pages,
// disable tabs or post messages; worker threads may also ask questions and read the
// browser size, which wait for the UI thread. It also keeps the temporary-page
// counters, the text-reflow values and the application thread pool.
class ProxyApp : public ProxyAppInterface {
public:
    static constexpr unsigned long kPoolKeep = 10;

    // The UI binding is made by MakeImp, so the maker must be installed first.
    ProxyApp(String productName, String configName, String serverHost, bool secure,
        const char* poolName = "App Thread Pool");
    ~ProxyApp() override;

    // The process's application object, or null.
    static ProxyApp* Instance();

    void CreateGUISkeleton() override;
    bool InstanceAlreadyRunning() override;
    bool InstalledFromAssets(String webDir) override;
    virtual ProxyAppImpInterface* GetImp() const;
    virtual bool IsMobileScreen() const;
    virtual bool IsLowSpecProcessor() const;
    virtual void InformLowSpec();
    virtual void OnPause();
    virtual void OnResume();
    // UI thread: deletes the application object.
    virtual void DestroyApplication();
    // Marks the application as quitting: later posts are dropped and waiting questions
    // answer -1.
    virtual void OnQuit();
    // UI thread, after each layout of the window: measures the browser once a burst of
    // resizes has settled.
    virtual void OnWindowsResized();
    virtual void HandoverToApp(String url);
    virtual void ShowSystemSpeechSettings();
    virtual void GetConstraints(unsigned& minWidth, unsigned& maxWidth, unsigned& minHeight, unsigned& maxHeight);
    virtual void SetTabNames(VArray<String> names);
    virtual void DisableTab(int value);
    // UI thread: a tab button was pressed (1 Audio, 2 Help, 3 Office, 4 More).
    virtual void OnTabButton(int tab);
    virtual int GetDisabledTab() const;
    // Any thread; takes ownership of the message.
    virtual void Post_AppMessage(AppMessage* message);
    // UI thread: carries out one posted message.
    virtual void Handle_AppMessage(const AppMessage& message);
    virtual bool AppCanExit();
    // UI thread: the user or the system asks the program to end. Only when AppCanExit
    // agrees: OnQuit, then the UI binding quits. Answers whether it quits.
    bool RequestQuit();
    // UI thread: whether the web view may load `url`; form submissions are taken over by
    // the installed page-loading hook and answer false.
    virtual bool PageLoading(String url);
    // UI thread: the web view finished (or failed) loading a page.
    virtual void WebPageHasLoaded();
    virtual bool SupportsCSSGrid() const;
    virtual String CreateHtmlHeadForApp(String title) = 0;
    virtual String CreateHtmlTailForApp() = 0;
    virtual void AddAskBoxWaitEvents(SVArray<Event*>& events);
    virtual void HandleUnknownMessage(const AppMessage& message);

    void SetStartSize(unsigned width, unsigned height);
    void SetConstraints(unsigned minWidth, unsigned maxWidth, unsigned minHeight, unsigned maxHeight);
    // Worker threads only: waits for the UI thread to measure the browser.
    void GetBrowserSize(int& width, int& height);
    // Waits up to half a second for the page being loaded, then starts the next wait.
    void WaitForPreviousPageLoadFinished();
    void ShowTemporaryPage(String path);
    void ShowLocalPage(String pageName);
    // Worker threads only. Shows `text` (markup, so callers escape what users typed)
    // with an OK button, or Yes and No, and waits: 1 for OK or Yes, 0 for No, -1 when
    // the application is quitting.
    short AskBox(String text, bool okOnly);
    short MsgBox(String text);
    void SetAskBoxResult(bool answer);
    void TranslateAndDisplayMainTabs();
    bool Quitting();

    // The page file that form re-displays start from (the displayed page).
    String GetLastLocalHtmlPath() const;
    void SetDisplayedHtmlPath(String path);
    String GetLastLocalPageName() const;

    // The machine's identifier as the server keeps it beside a device code: the MD5
    // digest (32 lower-case hexadecimal characters) of the fixed device identifier. The
    // e-mail address does not enter into it. Any thread.
    static String GetEncryptedDeviceID2(String email);
    void SetTextWidths(double charWidth, int browserWidth);
    // Characters of text that fit across the browser less `margin` pixels on each side.
    int TextCharactersForScreenWidth(double margin);

    // Any thread. name = prefix + next number + extension; every 90th name of a prefix
    // first prunes that prefix to its newest 30 files.
    void CreateTempHtmlFileName(String prefix, String& name, String extension);
    // Writes html (cut after its first "</html>") as UTF-8 to the local web folder under
    // `name`, made from the prefix when empty; `path` is set even when writing fails,
    // which is logged.
    void CreateTempHtmlFile(String html, String prefix, String& name, String& path);
    // When `line` holds `marker`, appends one escaped option line per entry to `out`,
    // marking `selected` (or the first, when `selected` is empty) as selected.
    bool CheckForSelectionList(String line, String marker, const VArray<String>& options, String& out, String selected);

    ThreadPool& Pool() { return m_threadPool; }
    const String& ErrorColour() const { return m_errorColour; }
    void SetErrorColour(String colour) { m_errorColour = colour; }
    void SetStarted(bool started) { m_started = started; }

    // Who takes over navigations that carry a form submission (the form engine).
    using PageLoadingHook = bool (*)(String url);
    static void SetPageLoadingHook(PageLoadingHook hook);
    // Installed by the audio engine for its own message classes.
    using UnknownMessageHandler = bool (*)(const AppMessage& message);
    void SetUnknownMessageHandler(UnknownMessageHandler handler) { m_unknownMessageHandler = handler; }

private:
    static void ResizeTask(void* data, Event* quit);

    std::unique_ptr<ProxyAppImpInterface> m_imp;
    // Set by the start-up worker, read by the UI thread.
    std::atomic<bool> m_started { false };
    CritSection m_mapSection { "mapSection" };
    CritSection m_messageSection { "messageSection" };
    mutable CritSection m_section { "" };
    Map<int, String> m_tempFilesCountMap { "tempFilesCountMap" };
    Map<String, String> m_nativeStringsMap { "nativeStringsMap" };
    String m_errorColour { L"red" };
    int m_disabledTab = 0;
    String m_lastLocalPage;
    String m_displayedHtmlPath;
    bool m_askBoxAnswer = false;
    Event m_askBoxEvent { true };
    Event m_quitEvent { true };
    Event m_pageLoadedEvent { true };
    bool m_quitting = false;
    double m_charWidth = 10.0;
    int m_browserWidth = 400;
    int m_resizeCount = 0;
    ThreadPool m_threadPool;
    UnknownMessageHandler m_unknownMessageHandler = nullptr;
};

} // namespace Orvex
