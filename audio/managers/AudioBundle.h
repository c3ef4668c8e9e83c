#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/SafeItem.h"

namespace Orvex {

class AudioCaptureManager;
class AudioOutputManager;

// Starts and stops a capture manager, an output manager, or both together (then the
// output manager starts the microphone with the speaker). Borrows the managers.
class AudioBundle {
public:
    void AddCaptureIface(AudioCaptureManager* capture) { m_capture = capture; }
    void AddOutputIface(AudioOutputManager* output) { m_output = output; }

    // Blocks until the devices run or fail; an empty item on success.
    SafeItem<ErrorInfo> StartAudio();
    SafeItem<ErrorInfo> StopAudio();

private:
    AudioCaptureManager* m_capture = nullptr;
    AudioOutputManager* m_output = nullptr;
};

} // namespace Orvex
