#pragma once

#include "foundation/String.h"

namespace Orvex {

class AppMessage;
class ProxyApp;

// The UI binding: what the application logic needs from a window system. The JUCE
// binding drives the real window and web view; the headless binding of the tests runs
// the same message road without a window. Owned by the ProxyApp; every operation but
// Post_AppMessage runs on the UI thread.
class ProxyAppImpInterface {
public:
    virtual ~ProxyAppImpInterface() = default;

    virtual void CreateGUISkeleton() = 0;
    virtual void UpdateTabButtonsText() = 0;
    virtual bool InstanceAlreadyRunning() = 0;
    virtual void GetBrowserSize(int* width, int* height) = 0;
    virtual void RefreshBrowser() = 0;
    virtual bool SupportsCSSGrid() = 0;
    // Any thread. Takes ownership of the message and hands it to the UI thread.
    virtual void Post_AppMessage(AppMessage* message) = 0;
    virtual void ShowRemotePage(String url) = 0;
    virtual void ShowTemporaryPage(String path) = 0;
    virtual void ShowLocalPage(String pageName) = 0;
    // The full path of the chosen file, empty when the user cancels; sets `folder` to
    // the chosen file's folder.
    virtual String GetFileSelection(String title, String& folder, String wildcard) = 0;
    virtual void QuitApplication() = 0;
    virtual void ShowWaitCursor(bool show) = 0;
    virtual void SetStartSize(unsigned width, unsigned height) = 0;
    virtual void GetStartSize(unsigned& width, unsigned& height) = 0;
    virtual void SetConstraints(unsigned minWidth, unsigned maxWidth, unsigned minHeight, unsigned maxHeight) = 0;
    virtual void GetConstraints(unsigned& minWidth, unsigned& maxWidth, unsigned& minHeight, unsigned& maxHeight) = 0;
    virtual void RedisplayAll() = 0;
    virtual bool IsMobileScreen() = 0;
    virtual bool InstalledFromAssets(String webDir) = 0;
    virtual void HandoverToApp(String url) = 0;
    virtual void ShowSystemSpeechSettings() = 0;
    virtual void DisableTab(int value) = 0;

    bool LowSpec() const { return m_lowSpec; }
    void SetLowSpec(bool lowSpec) { m_lowSpec = lowSpec; }

private:
    bool m_lowSpec = false;
};

// Makes the UI binding for a new application object. The program installs the JUCE
// binding's maker before it creates the application; tests install the headless one.
using ProxyAppImpMaker = ProxyAppImpInterface* (*)(ProxyApp* app);
void SetImpMaker(ProxyAppImpMaker maker);
// The binding for `app`, made by the installed maker; the caller owns it.
ProxyAppImpInterface* MakeImp(ProxyApp* app);

} // namespace Orvex
