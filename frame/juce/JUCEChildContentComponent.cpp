/*
 * Keeps four slots, each a borrowed button with its callback, and listens to every button placed.
 * A click runs the callback of each slot holding that button, passing the owning child; a resize
 * reaches the owner only when the owner is a browsing child.
 */
#include "frame/juce/JUCEChildContentComponent.h"

#include "frame/juce/GuardedCallback.h"
#include "frame/juce/JUCEBrowsingChild.h"

JUCEChildContentComponent::JUCEChildContentComponent(JUCESimpleChild* owner)
    : m_owner(owner)
{
}

JUCEChildContentComponent::~JUCEChildContentComponent()
{
    // Listening stops here so that no button calls back into a deleted listener.
    for (const Slot& slot : m_slots) {
        if (slot.button)
            slot.button->removeListener(this);
    }
}

void JUCEChildContentComponent::SetButton(int slot, juce::Button* button, ButtonCallback callback)
{
    jassert(slot >= 0 && slot < kMaxButtons);
    Slot& target = m_slots[static_cast<std::size_t>(slot)];
    if (target.button)
        target.button->removeListener(this);
    target = { button, callback };
    if (button)
        button->addListener(this);
}

void JUCEChildContentComponent::buttonClicked(juce::Button* button)
{
    GuardedCallback(L"JUCEChildContentComponent::buttonClicked", [&] {
        for (const Slot& slot : m_slots) {
            if (slot.button == button && slot.callback)
                slot.callback(m_owner);
        }
    });
}

void JUCEChildContentComponent::resized()
{
    GuardedCallback(L"JUCEChildContentComponent::resized", [this] {
        if (auto* browsing = dynamic_cast<JUCEBrowsingChild*>(m_owner))
            browsing->DoResize();
    });
}
