#include "frame/juce/JUCESimpleChild.h"

#include "frame/juce/JUCEChildContentComponent.h"
#include "frame/juce/JUCEMainContentComponent.h"
#include "frame/juce/JUCENoDragConstrainer.h"

JUCESimpleChild::JUCESimpleChild(const juce::String& name, JUCEMainContentComponent* parent)
    : juce::ResizableWindow(name, false)
    , m_childContent(new JUCEChildContentComponent(this))
    , m_constrainer(std::make_unique<JUCENoDragConstrainer>())
{
    // The window takes ownership of its content.
    setContentOwned(m_childContent, false);
    setConstrainer(m_constrainer.get());
    // Shown with the main window (MakeVisible), not before.
    parent->addChildComponent(this);
}

JUCESimpleChild::~JUCESimpleChild()
{
    // The constrainer goes before the window's own destructor runs.
    setConstrainer(nullptr);
}
