/*
 * Relays clicks on the listed tab buttons to a plain function pointer, passing the registered
 * window along, and turns every resize of the content into a call to the window's DoResize. Both
 * entry points run inside GuardedCallback, labelled with the method's name.
 */
#include "frame/juce/JUCEMainContentComponent.h"

#include "frame/juce/GuardedCallback.h"
#include "frame/juce/JUCEMainAppWindow.h"

JUCEMainContentComponent::JUCEMainContentComponent(JUCEMainAppWindow* window)
    : m_window(window)
{
}

JUCEMainContentComponent::~JUCEMainContentComponent()
{
    // Detaches from every button still listed, so no button keeps calling this listener after it
    // is destroyed.
    for (juce::TextButton* button : m_buttons)
        button->removeListener(this);
}

void JUCEMainContentComponent::RegisterTabButtons(
    const std::vector<juce::TextButton*>& buttons, TabCallback callback, JUCEMainAppWindow* window)
{
    // Registering again replaces the whole set: the old buttons stop reporting before the new ones
    // start.
    for (juce::TextButton* button : m_buttons)
        button->removeListener(this);
    m_buttons = buttons;
    m_callback = callback;
    m_window = window;
    for (juce::TextButton* button : m_buttons)
        button->addListener(this);
}

void JUCEMainContentComponent::buttonClicked(juce::Button* button)
{
    // Capturing by reference is enough because the lambda finishes before buttonClicked returns;
    // with no callback registered, a click does nothing.
    GuardedCallback(L"JUCEMainContentComponent::buttonClicked", [&] {
        if (m_callback)
            m_callback(m_window, button);
    });
}

void JUCEMainContentComponent::resized()
{
    // Uses whichever window pointer was given last, at construction or in RegisterTabButtons.
    GuardedCallback(L"JUCEMainContentComponent::resized", [this] { m_window->DoResize(); });
}
