#pragma once

#include "frame/ProxyAppImpInterface.h"
#include "frame/juce/SingleInstance.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace Orvex {
class ProxyApp;
}

// The UI binding over JUCE: every request of the application object becomes an
// operation of the JUCEApp, its main window or the system. Made by the maker that the
// process entry installs and owned by the application object. Post_AppMessage and
// GetFileSelection are for any thread; everything else runs on the message thread, but
// InstanceAlreadyRunning, whose answer is kept from the first call.
class JUCEProxyApp final : public Orvex::ProxyAppImpInterface {
public:
    static constexpr const wchar_t* kVoicesHelpUrl = L"https://cuemora.app/help/voices";

    explicit JUCEProxyApp(Orvex::ProxyApp* app);
    ~JUCEProxyApp() override;

    // Makes every application object made from now on use this binding.
    static void Install();

    void CreateGUISkeleton() override;
    void UpdateTabButtonsText() override;
    bool InstanceAlreadyRunning() override;
    void GetBrowserSize(int* width, int* height) override;
    void RefreshBrowser() override;
    bool SupportsCSSGrid() override;
    void Post_AppMessage(Orvex::AppMessage* message) override;
    void ShowRemotePage(Orvex::String url) override;
    void ShowTemporaryPage(Orvex::String path) override;
    void ShowLocalPage(Orvex::String pageName) override;
    // Worker threads only: waits for the dialog on the message thread; an empty answer
    // also when the program quits meanwhile.
    Orvex::String GetFileSelection(Orvex::String title, Orvex::String& folder, Orvex::String wildcard) override;
    void QuitApplication() override;
    void ShowWaitCursor(bool show) override;
    void SetStartSize(unsigned width, unsigned height) override;
    void GetStartSize(unsigned& width, unsigned& height) override;
    void SetConstraints(unsigned minWidth, unsigned maxWidth, unsigned minHeight, unsigned maxHeight) override;
    void GetConstraints(unsigned& minWidth, unsigned& maxWidth, unsigned& minHeight, unsigned& maxHeight) override;
    void RedisplayAll() override;
    bool IsMobileScreen() override;
    bool InstalledFromAssets(Orvex::String webDir) override;
    void HandoverToApp(Orvex::String url) override;
    void ShowSystemSpeechSettings() override;
    void DisableTab(int value) override;

private:
    struct DialogAnswer;

    Orvex::ProxyApp* m_app;
    Orvex::SingleInstance m_instance;
    // The open file dialog; message thread only.
    std::unique_ptr<juce::FileChooser> m_fileChooser;
    // Workers waiting for a file dialog, which the destructor lets go and waits out.
    std::mutex m_dialogMutex;
    std::condition_variable m_dialogChanged;
    int m_dialogWaits = 0;
    bool m_closing = false;
};
