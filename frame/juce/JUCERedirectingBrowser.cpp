/*
 * Puts every navigation of the web view through ClassifyNavigation and, when the rule asks for it,
 * through the owning child's own decision. Both finished and failed loads are reported to the
 * owner through PageHasLoaded. Each callback runs inside GuardedCallback with its method's name.
 */
#include "frame/juce/JUCERedirectingBrowser.h"

#include "frame/juce/GuardedCallback.h"
#include "frame/juce/JUCEBrowsingChild.h"
#include "frame/juce/JuceStrings.h"
#include "frame/juce/WindowRules.h"

// Hiding the browser does not drop the page it has loaded.
JUCERedirectingBrowser::JUCERedirectingBrowser(JUCEBrowsingChild* owner)
    : juce::WebBrowserComponent(juce::WebBrowserComponent::Options {}.withKeepPageLoadedWhenBrowserIsHidden())
    , m_owner(owner)
{
}

bool JUCERedirectingBrowser::pageAboutToLoad(const juce::String& url)
{
    // A navigation the owner could not decide on is refused rather than half handled.
    bool allow = false;
    GuardedCallback(L"JUCERedirectingBrowser::pageAboutToLoad", [&] {
        switch (ClassifyNavigation(ToOrvex(url), m_owner->NavigationBlocked())) {
        case NavigationRule::kAllow:
            allow = true;
            break;
        case NavigationRule::kRefuse:
            allow = false;
            break;
        case NavigationRule::kAskOwner:
            // Only kAskOwner reaches the owner, and the owner's answer is passed straight on.
            allow = m_owner->pageAboutToLoad(url);
            break;
        }
    });
    return allow;
}

void JUCERedirectingBrowser::pageFinishedLoading(const juce::String&)
{
    GuardedCallback(L"JUCERedirectingBrowser::pageFinishedLoading", [this] { m_owner->PageHasLoaded(); });
}

bool JUCERedirectingBrowser::pageLoadHadNetworkError(const juce::String&)
{
    GuardedCallback(L"JUCERedirectingBrowser::pageLoadHadNetworkError", [this] { m_owner->PageHasLoaded(); });
    return false;
}
