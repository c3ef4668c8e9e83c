#pragma once

namespace Orvex {

// Told by the speech bridge when it starts synthesising an utterance and when it has
// handed the utterance's samples to the playback. Nothing waits on these notifications;
// this default only writes them to the development log. Called on the speech thread.
class SpeechClassDelegate {
public:
    virtual ~SpeechClassDelegate() = default;

    virtual void DidStartSpeechUtterance();
    virtual void DidFinishSpeechUtterance();
};

} // namespace Orvex
