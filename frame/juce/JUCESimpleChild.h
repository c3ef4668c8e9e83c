#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class JUCEChildContentComponent;
class JUCEMainContentComponent;
class JUCENoDragConstrainer;

// A window inside the main window's content that the user can neither move nor resize;
// only the program places it. Owns its content component and its constrainer; its
// owner (the main window) owns it. Message thread.
class JUCESimpleChild : public juce::ResizableWindow {
public:
    JUCESimpleChild(const juce::String& name, JUCEMainContentComponent* parent);
    ~JUCESimpleChild() override;

    JUCEChildContentComponent& ChildContent() const { return *m_childContent; }

private:
    JUCEChildContentComponent* m_childContent;
    std::unique_ptr<JUCENoDragConstrainer> m_constrainer;
};
