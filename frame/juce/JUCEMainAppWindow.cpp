/*
 * Builds the main window: one text button per tab name, then, in a later step, the browser window,
 * both placed by TabLayout from the window's size. The buttons stay hidden until MakeVisible. On a
 * mobile screen the window is full-screen without title buttons. Tab clicks, closes and visibility
 * changes become the application's tab, quit, pause and resume calls; page and size requests reach
 * the browser window only once it exists.
 */
#include "frame/juce/JUCEMainAppWindow.h"

#include "frame/ProxyApp.h"
#include "frame/StartUpTrace.h"
#include "frame/juce/AppBrowserWindow.h"
#include "frame/juce/GuardedCallback.h"
#include "frame/juce/JUCEApp.h"
#include "frame/juce/JUCEMainContentComponent.h"
#include "frame/juce/JuceStrings.h"
#include "frame/juce/WindowRules.h"

namespace {

const juce::Colour kWindowBackground { 211, 211, 211 };

juce::Rectangle<int> ToRectangle(const WindowBounds& bounds)
{
    return { bounds.x, bounds.y, bounds.width, bounds.height };
}

} // namespace

JUCEMainAppWindow::JUCEMainAppWindow(JUCEApp* juceApp, Orvex::ProxyApp* app)
    : juce::DocumentWindow(juceApp->getApplicationName(), kWindowBackground, juce::DocumentWindow::allButtons, true)
    , m_juceApp(juceApp)
    , m_app(app)
    , m_content(std::make_unique<JUCEMainContentComponent>(this))
    , m_mobileScreen(app->IsMobileScreen())
{
    // Not owned: m_content is freed by this class, so the destructor detaches it with
    // clearContentComponent before the pointer frees it.
    setContentNonOwned(m_content.get(), false);
    if (m_mobileScreen) {
        setTitleBarButtonsRequired(0, false);
        setFullScreen(true);
        const juce::Rectangle<int> screen = juce::Desktop::getInstance().getDisplays().getTotalBounds(true);
        // On a mobile screen the start size becomes the total display area, replacing what the
        // application set.
        juceApp->SetStartSize(static_cast<unsigned>(screen.getWidth()), static_cast<unsigned>(screen.getHeight()));
    } else {
        setResizable(true, false);
        setTitleBarButtonsRequired(kTitleBarButtons, false);
    }
}

JUCEMainAppWindow::~JUCEMainAppWindow()
{
    // Buttons are detached and the content forgets the tab callback before the buttons are freed,
    // so nothing still refers to them.
    for (const auto& button : m_tabButtons)
        m_content->removeChildComponent(button.get());
    m_content->RegisterTabButtons({}, nullptr, this);
    m_tabButtons.clear();
    m_browserWindow.reset();
    clearContentComponent();
}

void JUCEMainAppWindow::CreateChildren()
{
    const Orvex::VArray<Orvex::String>& names = m_app->TabNames();
    std::vector<juce::TextButton*> buttons;
    for (unsigned long i = 0; i < names.Count(); ++i) {
        auto button = std::make_unique<juce::TextButton>(ToJuce(names[i]));
        button->setColour(juce::TextButton::buttonColourId, juce::Colours::black);
        button->setColour(juce::TextButton::textColourOffId, juce::Colours::white);
        button->setColour(juce::TextButton::textColourOnId, juce::Colours::white);
        m_content->addChildComponent(button.get());
        buttons.push_back(button.get());
        m_tabButtons.push_back(std::move(button));
    }
    m_content->RegisterTabButtons(buttons, &JUCEMainAppWindow::TabCallback, this);

    m_childrenCreated = true;
    // From here on RedisplayAll places the buttons; a mobile window is laid out at once.
    if (m_mobileScreen)
        RedisplayAll();
}

void JUCEMainAppWindow::CreateBrowserWindow()
{
    Orvex::StartUpTrace::Mark("web view helper starting");
    m_browserWindow = std::make_unique<AppBrowserWindow>(m_content.get(), m_app);
    Orvex::StartUpTrace::Mark("web view helper ready");
    m_browserWindow->setBackgroundColour(juce::Colours::white);
    // Laid out as the window is now; the application is told of sizes only when the user
    // changes them.
    const TabLayout layout(static_cast<int>(m_tabButtons.size()), getWidth(), getHeight(), m_mobileScreen);
    m_browserWindow->setBounds(ToRectangle(layout.browser));
    // Shown only if MakeVisible has already run; otherwise MakeVisible shows it.
    m_browserWindow->setVisible(m_madeVisible);
}

void JUCEMainAppWindow::MakeVisible()
{
    // Set first, so visibilityChanged, raised by setVisible, already counts the window as shown.
    m_madeVisible = true;
    setVisible(true);
    if (m_browserWindow)
        m_browserWindow->setVisible(true);
    for (const auto& button : m_tabButtons)
        m_content->addAndMakeVisible(button.get());
    if (!m_mobileScreen) {
        unsigned startWidth = 0;
        unsigned startHeight = 0;
        m_juceApp->GetStartSize(startWidth, startHeight);
        // Centres the window at the start size kept by the JUCE application: 100 by 100 unless the
        // application set another.
        centreWithSize(static_cast<int>(startWidth), static_cast<int>(startHeight));
    }
}

void JUCEMainAppWindow::RedisplayAll()
{
    // Before CreateChildren there are no buttons to place and the application is not told of a
    // resize.
    if (!m_childrenCreated)
        return;
    const TabLayout layout(static_cast<int>(m_tabButtons.size()), getWidth(), getHeight(), m_mobileScreen);
    for (std::size_t i = 0; i < m_tabButtons.size(); ++i)
        m_tabButtons[i]->setBounds(ToRectangle(layout.Button(static_cast<int>(i))));
    if (m_browserWindow)
        m_browserWindow->setBounds(ToRectangle(layout.browser));
    // Told after every layout, including the one CreateChildren runs on a mobile screen.
    m_app->OnWindowsResized();
}

void JUCEMainAppWindow::DoResize() { RedisplayAll(); }

void JUCEMainAppWindow::UpdateTabButtonsText()
{
    const Orvex::VArray<Orvex::String>& names = m_app->TabNames();
    // Only as many buttons as both lists hold are renamed; extra buttons keep their text.
    for (std::size_t i = 0; i < m_tabButtons.size() && i < names.Count(); ++i)
        m_tabButtons[i]->setButtonText(ToJuce(names[static_cast<unsigned long>(i)]));
}

void JUCEMainAppWindow::DisableTab(int value)
{
    for (std::size_t i = 0; i < m_tabButtons.size(); ++i)
        m_tabButtons[i]->setEnabled(TabEnabled(value, static_cast<int>(i)));
}

void JUCEMainAppWindow::GetBrowserSize(int* width, int* height) const
{
    if (m_browserWindow) {
        m_browserWindow->GetBrowserSize(width, height);
    } else {
        *width = 0;
        *height = 0;
    }
}

void JUCEMainAppWindow::RefreshBrowser()
{
    if (m_browserWindow)
        m_browserWindow->RefreshBrowser();
}

void JUCEMainAppWindow::ShowRemotePage(const juce::String& url)
{
    if (m_browserWindow)
        m_browserWindow->ShowRemotePage(url);
}

void JUCEMainAppWindow::ShowTemporaryPage(const juce::String& path)
{
    if (m_browserWindow)
        m_browserWindow->ShowTemporaryPage(path);
}

void JUCEMainAppWindow::ShowLocalPage(const juce::String& pageName)
{
    // The page is looked up in the application's local web folder as it stands at the time of the
    // call.
    if (m_browserWindow)
        m_browserWindow->ShowLocalPage(ToJuce(m_app->LocalWebDir()), pageName);
}

void JUCEMainAppWindow::TabCallback(JUCEMainAppWindow* window, juce::Button* button)
{
    // A button that is not in the list is ignored.
    for (std::size_t i = 0; i < window->m_tabButtons.size(); ++i) {
        if (window->m_tabButtons[i].get() != button)
            continue;
        // Tabs are numbered from 1, so the first button is tab 1.
        const int tab = static_cast<int>(i) + 1;
        // Disabled at once, so a second click cannot arrive before the application has
        // answered the first.
        window->DisableTab(tab);
        window->m_app->OnTabButton(tab);
        return;
    }
}

void JUCEMainAppWindow::closeButtonPressed()
{
    // Takes the same path as a system quit request, so the application may still refuse it.
    GuardedCallback(
        L"JUCEMainAppWindow::closeButtonPressed", [] { juce::JUCEApplication::getInstance()->systemRequestedQuit(); });
}

void JUCEMainAppWindow::visibilityChanged()
{
    juce::DocumentWindow::visibilityChanged();
    // Before it is first shown the window is hidden, not paused.
    if (m_mobileScreen || !m_madeVisible)
        return;
    // Only a real change flips m_paused, so repeated visibility events call OnPause or OnResume
    // once each way.
    GuardedCallback(L"JUCEMainAppWindow::visibilityChanged", [this] {
        const bool showing = isShowing();
        if (showing && m_paused) {
            m_paused = false;
            m_app->OnResume();
        } else if (!showing && !m_paused) {
            m_paused = true;
            m_app->OnPause();
        }
    });
}
