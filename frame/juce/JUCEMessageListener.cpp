#include "frame/juce/JUCEMessageListener.h"

#include "frame/AppMessage.h"
#include "frame/ProxyApp.h"
#include "frame/juce/GuardedCallback.h"

#include <memory>
#include <utility>

namespace {

// The JUCE message that owns one application message for its trip to the message
// thread; JUCE deletes the envelope, and with it the content, after delivery or when
// delivery is impossible.
class AppMessageEnvelope final : public juce::Message {
public:
    explicit AppMessageEnvelope(std::unique_ptr<Orvex::AppMessage> content)
        : m_content(std::move(content))
    {
    }

    const Orvex::AppMessage& Content() const { return *m_content; }

private:
    std::unique_ptr<Orvex::AppMessage> m_content;
};

} // namespace

JUCEMessageListener::JUCEMessageListener(Orvex::ProxyApp* app)
    : m_app(app)
{
}

void JUCEMessageListener::Post(Orvex::AppMessage* message)
{
    std::unique_ptr<Orvex::AppMessage> owned(message);
    // JUCE's message queue takes ownership of the envelope.
    postMessage(new AppMessageEnvelope(std::move(owned)));
}

void JUCEMessageListener::handleMessage(const juce::Message& message)
{
    GuardedCallback(L"JUCEMessageListener::handleMessage", [&] {
        if (auto* envelope = dynamic_cast<const AppMessageEnvelope*>(&message))
            m_app->Handle_AppMessage(envelope->Content());
    });
}
