#pragma once

#include "frame/juce/JUCEBrowsingChild.h"

namespace Orvex {
class ProxyApp;
}

// The browser window of the main window: every navigation is offered to the
// application object (which takes form submissions over) and every finished load is
// reported to it. Owned by the main window; the application object is borrowed.
// Message thread.
class AppBrowserWindow final : public JUCEBrowsingChild {
public:
    AppBrowserWindow(JUCEMainContentComponent* parent, Orvex::ProxyApp* app);

    bool pageAboutToLoad(const juce::String& url) override;
    void PageHasLoaded() override;

private:
    Orvex::ProxyApp* m_app;
};
