#pragma once

#include "frame/juce/JUCESimpleChild.h"

#include <memory>

class JUCERedirectingBrowser;

// A child window that holds one web browser filling it (less a margin) and decides
// which navigations of that browser go ahead. Owns the browser. Message thread.
class JUCEBrowsingChild : public JUCESimpleChild {
public:
    JUCEBrowsingChild(const juce::String& name, JUCEMainContentComponent* parent);
    ~JUCEBrowsingChild() override;

    void ShowTemporaryPage(const juce::String& path);
    virtual void ShowLocalPage(const juce::String& folder, const juce::String& page);
    virtual void ShowRemotePage(const juce::String& url);
    void GetBrowserSize(int* width, int* height) const;
    void RefreshBrowser();
    void DoResize();

    // Asked by the browser before it loads `url`; true lets it load.
    virtual bool pageAboutToLoad(const juce::String& url);
    // Told by the browser when a page has finished loading or has failed to load.
    virtual void PageHasLoaded();

    bool NavigationBlocked() const { return m_navigationBlocked; }

private:
    int m_margin = 0;
    bool m_navigationBlocked = false;
    std::unique_ptr<JUCERedirectingBrowser> m_browser;
};
