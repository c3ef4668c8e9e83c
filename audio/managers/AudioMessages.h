#pragma once

#include "frame/AppMessage.h"

namespace Orvex {

class Event;

// Audio work that must run on the UI thread. Nothing of the audio engine needs it on this
// platform; the messages exist for the device manager's speakerphone request.
class AudioMainThreadOperationMessage : public AppMessage {
public:
    explicit AudioMainThreadOperationMessage(String className)
        : AppMessage(className)
    {
    }
};

// Asks the UI thread to route sound to the speakerphone; `done` (borrowed) is set once
// the request has been dealt with.
class SpeakerPhoneInitMessage final : public AudioMainThreadOperationMessage {
public:
    explicit SpeakerPhoneInitMessage(Event* done)
        : AudioMainThreadOperationMessage(L"SpeakerPhoneInitMessage")
        , done(done)
    {
    }

    Event* const done;
};

// The application's message hook for audio, run on the UI thread for messages the frame
// does not know. There is no speakerphone to set up here: a speakerphone request is
// answered at once (its poster waits for it). Never consumes a message: returns false.
bool HandleAudioMessage(const AppMessage& message);

} // namespace Orvex
