#pragma once

#include <juce_events/juce_events.h>

namespace Orvex {
class ProxyApp;
}

// Starts the application object's initialisation on a later turn of the message loop,
// so the window is on screen before any start-up work. Holds the application object
// without owning it; owned by the JUCEApp; message thread only.
class DeferredStarter final : public juce::AsyncUpdater {
public:
    explicit DeferredStarter(Orvex::ProxyApp* app);
    ~DeferredStarter() override;

    void handleAsyncUpdate() override;

private:
    Orvex::ProxyApp* m_app;
};
