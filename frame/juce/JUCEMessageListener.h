#pragma once

#include <juce_events/juce_events.h>

namespace Orvex {
class AppMessage;
class ProxyApp;
}

// Carries application messages from any thread to the message thread, in posting
// order, and hands each to the application object there. A message that is never
// delivered (the listener went first) is still deleted with its JUCE envelope. Owned
// by the JUCEApp; Post from any thread, handleMessage on the message thread.
class JUCEMessageListener final : public juce::MessageListener {
public:
    explicit JUCEMessageListener(Orvex::ProxyApp* app);

    // Takes ownership of the message.
    void Post(Orvex::AppMessage* message);
    void handleMessage(const juce::Message& message) override;

private:
    Orvex::ProxyApp* m_app;
};
