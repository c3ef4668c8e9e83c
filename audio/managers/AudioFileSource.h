#pragma once

#include "audio/chain/InternalPullLink.h"
#include "audio/convert/AudioBufferTarget.h"
#include "audio/convert/AudioStreamConverter.h"
#include "foundation/Event.h"

#include <typeindex>
#include <vector>

namespace Orvex {

// The head of the playback chain: holds a whole WAV file (16-bit or 32-bit float PCM,
// one or two channels, canonical 44-byte header) in memory and converts it, buffer by
// buffer, into the format the output wants. When the whole file has gone into the ring
// it sets the file-ended event.
//
// SetSourceFile / SetSourceImage are for the owner's thread while playback is stopped;
// Initialise runs on the owner's thread at each start of the device (before its first
// callback), ProcessData on the link's task (and once from Initialise).
class AudioFileSource : public virtual ChainLink {
public:
    // Reads the file at `path` whole; `fileEnded` (borrowed) is set once all of it has
    // been converted. An unreadable file, or one whose header does not describe PCM audio
    // this source can play, is an error and leaves no file loaded.
    [[nodiscard]] ErrorInfo* SetSourceFile(String path, Event* fileEnded);
    // The same for a WAV image already in memory.
    [[nodiscard]] ErrorInfo* SetSourceImage(std::vector<unsigned char> image, Event* fileEnded);
    // Prepares the conversion to the output format and fills the ring once.
    void Initialise(std::type_index outType, AudioBuffersFormat outFmt, double outRate, double outDurationMs);
    // Converts as much of the file as the ring has room for.
    void ProcessData();

    unsigned long TotalFrames() const { return m_totalFrames; }
    unsigned long FramesConverted() const { return m_framesConverted; }

private:
    Event* m_fileEnded = nullptr;
    std::vector<unsigned char> m_image;
    unsigned short m_channels = 0;
    unsigned int m_rate = 0;
    unsigned short m_bits = 0;
    unsigned long m_totalFrames = 0;
    unsigned long m_sourceFramesPerBuffer = 0;
    unsigned long m_framesConverted = 0;
    bool m_flushed = false;
    AudioStreamConverter m_converter;
    AudioBufferTargetOf<RotatingFixedBuffers> m_target { GetOwnLinkBuffers() };
    AudioStreamConverterOutput m_output;
};

// The file source as a pull link: each request from the output converts more of the file
// on the link's task.
class AudioPullFileSource final : public AudioFileSource, public InternalPullLink {
public:
    explicit AudioPullFileSource(ThreadPool& pool)
        : InternalPullLink(pool)
    {
    }

    void Process() override { ProcessData(); }
};

} // namespace Orvex
