#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class JUCEMainAppWindow;

// The main window's content: holds the tab buttons and the browser window, passes tab
// presses to the window's tab callback and lays the window out again when resized.
// Owned by the main window; the buttons it lists belong to the window. Message thread.
class JUCEMainContentComponent final : public juce::Component, public juce::Button::Listener {
public:
    using TabCallback = void (*)(JUCEMainAppWindow* window, juce::Button* button);

    explicit JUCEMainContentComponent(JUCEMainAppWindow* window);
    ~JUCEMainContentComponent() override;

    // Listens to each button and calls `callback` with `window` when one is clicked.
    void RegisterTabButtons(
        const std::vector<juce::TextButton*>& buttons, TabCallback callback, JUCEMainAppWindow* window);

    void buttonClicked(juce::Button* button) override;
    void resized() override;

private:
    JUCEMainAppWindow* m_window;
    std::vector<juce::TextButton*> m_buttons;
    TabCallback m_callback = nullptr;
};
