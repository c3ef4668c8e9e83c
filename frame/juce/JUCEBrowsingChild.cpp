#include "frame/juce/JUCEBrowsingChild.h"

#include "frame/juce/JUCEChildContentComponent.h"
#include "frame/juce/JUCERedirectingBrowser.h"

namespace {

constexpr int kInitialBrowserSize = 100;

} // namespace

JUCEBrowsingChild::JUCEBrowsingChild(const juce::String& name, JUCEMainContentComponent* parent)
    : JUCESimpleChild(name, parent)
    , m_browser(std::make_unique<JUCERedirectingBrowser>(this))
{
    // A placeholder size until the first resize lays the browser out.
    m_browser->setBounds(m_margin, m_margin, kInitialBrowserSize, kInitialBrowserSize);
    ChildContent().addAndMakeVisible(m_browser.get());
}

JUCEBrowsingChild::~JUCEBrowsingChild() = default;

void JUCEBrowsingChild::ShowTemporaryPage(const juce::String& path) { m_browser->goToURL("file://" + path); }

void JUCEBrowsingChild::ShowLocalPage(const juce::String& folder, const juce::String& page)
{
    m_browser->goToURL("file://" + folder + juce::File::getSeparatorString() + page);
}

void JUCEBrowsingChild::ShowRemotePage(const juce::String& url) { m_browser->goToURL(url); }

void JUCEBrowsingChild::GetBrowserSize(int* width, int* height) const
{
    *width = m_browser->getWidth();
    *height = m_browser->getHeight();
}

void JUCEBrowsingChild::RefreshBrowser() { m_browser->refresh(); }

void JUCEBrowsingChild::DoResize()
{
    // The content is laid out while this window is still being built.
    if (!m_browser)
        return;
    const juce::Component& content = ChildContent();
    // Example: margin 0 and content 800 by 600 give the browser the bounds 0, 0, 800, 600.
    m_browser->setBounds(m_margin, m_margin, content.getWidth() - 2 * m_margin, content.getHeight() - 2 * m_margin);
}

bool JUCEBrowsingChild::pageAboutToLoad(const juce::String&) { return true; }

void JUCEBrowsingChild::PageHasLoaded() { }
