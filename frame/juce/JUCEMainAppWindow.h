#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class AppBrowserWindow;
class JUCEApp;
class JUCEMainContentComponent;

namespace Orvex {
class ProxyApp;
}

// The program's one top-level window: a row of tab buttons across the top and the
// browser window below them. Owns its content component, the tab buttons and the
// browser window; the application object is borrowed. Owned by the JUCEApp; message
// thread only.
class JUCEMainAppWindow final : public juce::DocumentWindow {
public:
    static constexpr int kTitleBarButtons = juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton;

    JUCEMainAppWindow(JUCEApp* juceApp, Orvex::ProxyApp* app);
    ~JUCEMainAppWindow() override;

    // Makes one tab button per tab name.
    void CreateChildren();
    // Shows the window with its children, centred at the start size.
    void MakeVisible();
    // Makes the browser window below the tab buttons. Its web view starts a helper
    // process and waits for it, the longest step of the program's start.
    void CreateBrowserWindow();
    void RedisplayAll();
    void DoResize();
    void UpdateTabButtonsText();
    void DisableTab(int value);
    void GetBrowserSize(int* width, int* height) const;
    void RefreshBrowser();
    void ShowRemotePage(const juce::String& url);
    void ShowTemporaryPage(const juce::String& path);
    void ShowLocalPage(const juce::String& pageName);

    static void TabCallback(JUCEMainAppWindow* window, juce::Button* button);

    void closeButtonPressed() override;
    void visibilityChanged() override;

private:
    JUCEApp* m_juceApp;
    Orvex::ProxyApp* m_app;
    std::unique_ptr<JUCEMainContentComponent> m_content;
    std::unique_ptr<AppBrowserWindow> m_browserWindow;
    bool m_childrenCreated = false;
    bool m_madeVisible = false;
    bool m_paused = false;
    bool m_mobileScreen = false;
    std::vector<std::unique_ptr<juce::TextButton>> m_tabButtons;
};
