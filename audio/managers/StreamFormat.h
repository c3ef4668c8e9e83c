#pragma once

#include "audio/convert/AudioBuffersFormat.h"

#include <typeindex>

namespace Orvex {

// The form of the buffers on one side of a capture or output manager: the format the
// application asked for (enforced) or the one the device reported.
struct StreamFormat {
    AudioBuffersFormat format = TwoChannelsInterleaved;
    std::type_index type = typeid(float);
    double rate = 48000.0;
    int frames = 2880;
    int channels = 2;
    double durationMs = 60.0;

    // Channels and frames follow from the layout, the rate and the buffer duration.
    static StreamFormat Enforced(AudioBuffersFormat format, std::type_index type, double rate, double durationMs)
    {
        return { format, type, rate, static_cast<int>(rate * durationMs / 1000.0), format == OneChannel ? 1 : 2,
            durationMs };
    }
    // The buffer duration follows from the frames and the rate.
    static StreamFormat OfDevice(std::type_index type, double rate, int frames, int channels, AudioBuffersFormat format)
    {
        return { format, type, rate, frames, channels, rate > 0 ? frames / rate * 1000.0 : 0 };
    }

    unsigned long BufferBytes() const
    {
        return static_cast<unsigned long>(frames) * static_cast<unsigned long>(channels) * BytesPerSample(type);
    }
};

} // namespace Orvex
