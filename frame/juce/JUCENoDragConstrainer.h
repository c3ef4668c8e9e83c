#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps a child window where the program put it: any drag or stretch by the user is
// turned back into the bounds the window had. Owned by its window; message thread.
class JUCENoDragConstrainer final : public juce::ComponentBoundsConstrainer {
public:
    void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
        const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft, bool isStretchingBottom,
        bool isStretchingRight) override;
};
