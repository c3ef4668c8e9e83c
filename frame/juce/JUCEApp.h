#pragma once

#include "frame/ProxyApp.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <mutex>

class JUCEMainAppWindow;
class JUCEMessageListener;

namespace Orvex {
class AppMessage;
}

// The JUCE application: JUCE drives the process's life through it. It owns the main
// window, the message listener and the application object, and keeps the window's start
// size and size limits for the UI binding. There is one per process (Get() answers it);
// everything runs on the JUCE message thread except PostMessage, which any thread may
// call.
class JUCEApp final : public juce::JUCEApplication {
public:
    using AppMaker = Orvex::ProxyApp* (*)();

    // `makeApp` makes the application object, which this object then owns.
    explicit JUCEApp(AppMaker makeApp);
    ~JUCEApp() override;

    // The process's JUCE application, or null before it is made and after it is gone.
    static JUCEApp* Get();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void suspended() override;
    void resumed() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    // Makes the main window with its tabs, shows it and starts listening for application
    // messages; the browser window comes after, while the start-up worker runs.
    void CreateGUISkeleton();
    void UpdateTabButtonsText();
    void DisableTab(int value);
    void GetBrowserSize(int* width, int* height);
    void RefreshBrowser();
    void RedisplayAll();
    void ShowRemotePage(juce::String url);
    void ShowTemporaryPage(juce::String path);
    void ShowLocalPage(juce::String pageName);
    // Any thread. Takes ownership; a message posted while no listener exists is deleted.
    void PostMessage(Orvex::AppMessage* message);

    // Un-minimises the main window and brings it to the front.
    void BringToFront();
    // A termination request from outside (SIGTERM, SIGINT) cannot be refused: the
    // application gets its quit step and the program ends.
    void QuitOnSignal();

    void SetStartSize(unsigned width, unsigned height);
    void GetStartSize(unsigned& width, unsigned& height) const;
    void SetConstraints(unsigned minWidth, unsigned maxWidth, unsigned minHeight, unsigned maxHeight);
    void GetConstraints(unsigned& minWidth, unsigned& maxWidth, unsigned& minHeight, unsigned& maxHeight) const;

private:
    // The application object deletes itself through DestroyApplication.
    struct AppDestroyer {
        void operator()(Orvex::ProxyApp* app) const { app->DestroyApplication(); }
    };

    void WatchQuitSignals();
    void StopWatchingQuitSignals();

    AppMaker m_makeApp;
    std::unique_ptr<JUCEMainAppWindow> m_mainWindow;
    std::mutex m_listenerMutex;
    std::unique_ptr<JUCEMessageListener> m_messageListener;
    std::unique_ptr<Orvex::ProxyApp, AppDestroyer> m_app;
    bool m_suspended = false;
    unsigned m_startWidth = 100;
    unsigned m_startHeight = 100;
    unsigned m_minWidth = 100;
    unsigned m_maxWidth = 200;
    unsigned m_minHeight = 100;
    unsigned m_maxHeight = 200;
    int m_quitSignalFd = -1;
};
