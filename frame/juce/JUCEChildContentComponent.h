#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class JUCESimpleChild;

// The content of a child window: it lays out its owner's browser when resized and can
// carry up to four buttons, each with a callback of its own (this program gives none).
// Owned by its child window; message thread.
class JUCEChildContentComponent final : public juce::Component, public juce::Button::Listener {
public:
    static constexpr int kMaxButtons = 4;
    using ButtonCallback = void (*)(JUCESimpleChild* owner);

    explicit JUCEChildContentComponent(JUCESimpleChild* owner);
    ~JUCEChildContentComponent() override;

    // Slot 0 to 3; the button stays the caller's.
    void SetButton(int slot, juce::Button* button, ButtonCallback callback);

    void buttonClicked(juce::Button* button) override;
    void resized() override;

private:
    struct Slot {
        juce::Button* button = nullptr;
        ButtonCallback callback = nullptr;
    };

    JUCESimpleChild* m_owner;
    std::array<Slot, kMaxButtons> m_slots;
};
