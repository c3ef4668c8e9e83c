/*
 * Forwards the browser's two callbacks to the application object: its answer to a navigation
 * decides whether the page loads, and each finished load is also traced.
 */
#include "frame/juce/AppBrowserWindow.h"

#include "frame/ProxyApp.h"
#include "frame/StartUpTrace.h"
#include "frame/juce/JuceStrings.h"

AppBrowserWindow::AppBrowserWindow(JUCEMainContentComponent* parent, Orvex::ProxyApp* app)
    : JUCEBrowsingChild(juce::String(), parent)
    , m_app(app)
{
}

bool AppBrowserWindow::pageAboutToLoad(const juce::String& url) { return m_app->PageLoading(ToOrvex(url)); }

void AppBrowserWindow::PageHasLoaded()
{
    Orvex::StartUpTrace::Mark("first page loaded");
    m_app->WebPageHasLoaded();
}
