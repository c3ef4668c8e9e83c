#pragma once

#include "audio/chain/InternalPushLink.h"
#include "audio/wav/WavFile.h"

#include <memory>
#include <typeindex>

namespace Orvex {

// The tail of the capture chain: collects every buffer that reaches it into an
// in-memory WAV image (16 bits a sample) and writes the take to a file when recording
// stops. Initialise runs on the owner's thread at each start of the device (before its
// first callback), ProcessData on the link's task, WriteFile on the owner's thread once
// the chain has stopped.
class AudioFileSink : public virtual ChainLink {
public:
    // Starts a new, empty take of `channels` channels at `rate`.
    virtual void Initialise(std::type_index type, double rate, int channels);
    // Appends the next buffer of the link's own ring to the take, if there is one.
    void ProcessData();
    // Fades in the audio the capture analyser kept before the voice, removes the end-trim
    // length from the end, normalises first when asked, writes the take to `path`. The
    // image is empty afterwards.
    [[nodiscard]] ErrorInfo* WriteFile(String path, bool normalise);
    // Milliseconds removed from the end of every take.
    void SetEndTrim(unsigned int ms) { m_endTrimMs = ms; }
    // The take so far; null before the first start.
    const WavFile* Take() const { return m_wav.get(); }

private:
    std::type_index m_sampleType = typeid(short);
    std::unique_ptr<WavFile> m_wav;
    unsigned int m_endTrimMs = 0;
};

// The file sink as a push link: each buffer pushed is moved into its ring and appended.
class AudioPushFileSink final : public AudioFileSink, public InternalPushLink {
public:
    explicit AudioPushFileSink(ThreadPool& pool)
        : InternalPushLink(pool)
    {
    }

    void Initialise(std::type_index type, double rate, int channels) override;
    void Process() override;
    // Stops the link's task, then appends the buffers it had not taken up yet: the
    // microphone has stopped by then, and the end of the take is not lost.
    void StopLinkedProcessing() override;
};

} // namespace Orvex
