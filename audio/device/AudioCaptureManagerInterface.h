#pragma once

#include "audio/convert/AudioBuffersFormat.h"
#include "foundation/String.h"

#include <typeindex>

namespace Orvex {

// What the device layer calls on the capture side: the capture manager receives the
// microphone's buffers through it. DeviceStarting runs on the control thread at each
// start, before the device's first callback; AcceptIncomingData runs on the capture
// device's callback thread and must not block.
class AudioCaptureManagerInterface {
public:
    virtual ~AudioCaptureManagerInterface() = default;

    virtual int GetChannelCount() = 0;
    // The microphone chosen by the user; empty for the device layer's default device.
    virtual String GetMicToUse() = 0;
    // A start, once the device is open, with the device's own sample type, rate, frames
    // per callback and channels.
    virtual void DeviceStarting(std::type_index type, double rate, int frames, int channels, AudioBuffersFormat fmt)
        = 0;
    // One device buffer of `frames` interleaved frames (`data2` is null on this platform).
    virtual bool AcceptIncomingData(const unsigned char* data, const unsigned char* data2, std::type_index type,
        int frames, int channels, int& offset)
        = 0;
};

} // namespace Orvex
