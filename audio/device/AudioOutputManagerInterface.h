#pragma once

#include "audio/convert/AudioBuffersFormat.h"
#include "foundation/String.h"

#include <typeindex>

namespace Orvex {

// What the device layer calls on the output side: the output manager fills the
// speaker's buffers through it. DeviceStarting runs on the control thread at each start,
// once the device is open and before its first callback; WriteOutgoingData runs on the
// output device's callback thread and must not block.
class AudioOutputManagerInterface {
public:
    virtual ~AudioOutputManagerInterface() = default;

    virtual int GetChannelCount() = 0;
    // The speaker chosen by the user; empty for the device layer's default device.
    virtual String GetSpkrToUse() = 0;
    virtual void DeviceStarting(std::type_index type, double rate, int frames, int channels, AudioBuffersFormat fmt)
        = 0;
    // Fills `frames` interleaved frames of `dst` (`dst2` is null on this platform), with
    // silence where nothing is ready; returns the frames of real audio. The device will
    // play the first of them `latencyMs` milliseconds from now.
    virtual int WriteOutgoingData(unsigned char* dst, unsigned char* dst2, std::type_index type, int frames,
        int channels, int& offset, double latencyMs)
        = 0;
};

} // namespace Orvex
