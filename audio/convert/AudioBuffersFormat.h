#pragma once

#include <typeindex>

namespace Orvex {

// The channel layout of an audio buffer. Every value but OneChannel counts as two
// channels.
enum AudioBuffersFormat : int {
    OneChannel = 0,
    // All frames of the first channel, then all frames of the second, in one buffer.
    TwoChannelBlocks = 1,
    // Left, right, left, right ... frame by frame.
    TwoChannelsInterleaved = 2,
    // The first channel in one buffer and the second in another.
    TwoChannelBuffers = 3,
};

inline unsigned ChannelsOf(AudioBuffersFormat format) { return format == OneChannel ? 1 : 2; }

// Bytes of one sample of the types audio buffers carry: short 2, int and float 4,
// double 8.
inline unsigned long BytesPerSample(std::type_index type)
{
    if (type == typeid(short))
        return 2;
    return type == typeid(double) ? 8 : 4;
}

} // namespace Orvex
