#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

class JUCEBrowsingChild;

// The system web view of a browsing child window. Every navigation, whether asked by
// the program, a followed link or a submitted form, is offered to the owner before it
// happens; the end of every load, successful or not, is reported to the owner. The page
// stays loaded while the browser is hidden. Owned by its browsing child; JUCE calls it
// on the message thread.
class JUCERedirectingBrowser final : public juce::WebBrowserComponent {
public:
    explicit JUCERedirectingBrowser(JUCEBrowsingChild* owner);

    bool pageAboutToLoad(const juce::String& url) override;
    void pageFinishedLoading(const juce::String& url) override;
    // Reports the failed load as finished and shows no error page.
    bool pageLoadHadNetworkError(const juce::String& errorInfo) override;

private:
    JUCEBrowsingChild* m_owner;
};
