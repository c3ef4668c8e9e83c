/*
 * Holds a whole WAV image and converts it, buffer by buffer, into the output format.
 * SetSourceImage checks the header and counts frames; Initialise sizes the ring and converter and
 * fills the ring once; each ProcessData delivers held output, converts while the ring has room,
 * then flushes the converter and sets the file-ended event.
 */
#include "audio/managers/AudioFileSource.h"

#include "audio/wav/WavHeaders.h"
#include "foundation/ErrorLog.h"
#include "storage/FileBytes.h"

#include <algorithm>
#include <cstring>

namespace Orvex {

ErrorInfo* AudioFileSource::SetSourceFile(String path, Event* fileEnded)
{
    std::vector<unsigned char> image;
    ORVEX_TRY(ReadFileBytes(path, image));
    return SetSourceImage(std::move(image), fileEnded);
}

ErrorInfo* AudioFileSource::SetSourceImage(std::vector<unsigned char> image, Event* fileEnded)
{
    // State is cleared before the checks, so a rejected image leaves no file loaded, though the
    // new event is kept.
    m_fileEnded = fileEnded;
    m_image.clear();
    m_totalFrames = 0;
    if (image.size() < WAVEHeader::kBytes)
        return new ErrorInfo(L"The sound file is too short to be a WAV file");
    unsigned char headerBytes[WAVEHeader::kBytes];
    std::memcpy(headerBytes, image.data(), WAVEHeader::kBytes);
    const WAVEHeader header = WAVEHeader::Read(headerBytes);
    if ((header.channels != 1 && header.channels != 2) || (header.bitsPerSample != 16 && header.bitsPerSample != 32)
        || header.sampleRate == 0)
        return new ErrorInfo(L"The sound file is not a WAV file that can be played");
    m_channels = header.channels;
    m_rate = header.sampleRate;
    m_bits = header.bitsPerSample;
    // Only the samples the image really holds are played, whatever the header claims.
    const unsigned long available = static_cast<unsigned long>(image.size() - WAVEHeader::kBytes);
    const unsigned long dataBytes = std::min<unsigned long>(header.dataLength, available);
    // For 16-bit stereo a frame is 4 bytes, so 1000 data bytes give 250 frames; a trailing partial
    // frame is dropped.
    m_totalFrames = dataBytes / (m_bits / 8u * m_channels);
    m_image = std::move(image);
    return nullptr;
}

void AudioFileSource::Initialise(
    std::type_index outType, AudioBuffersFormat outFmt, double outRate, double outDurationMs)
{
    if (m_fileEnded)
        m_fileEnded->Reset();
    m_output.ring = &m_target;
    // Source frames per buffer match the output duration: 44100 Hz at 20 ms gives 882, and never
    // fewer than 1.
    m_sourceFramesPerBuffer = std::max(1ul, static_cast<unsigned long>(m_rate * outDurationMs / 1000.0));
    const unsigned long outFrames = static_cast<unsigned long>(outRate * outDurationMs / 1000.0);
    GetOwnLinkBuffers().SetProperties(
        static_cast<int>(1000.0 / outDurationMs), outFrames * BytesPerSample(outType) * (outFmt != OneChannel ? 2 : 1));
    m_framesConverted = 0;
    m_flushed = false;
    if (m_image.empty()) {
        // Nothing loaded: the output plays silence and reports the end at once.
        m_flushed = true;
        if (m_fileEnded)
            m_fileEnded->Set();
        return;
    }
    // 32-bit data is read as float and 16-bit as short, the two sizes SetSourceImage accepts.
    if (ErrorInfo* error = m_converter.InitSampling(m_bits == 32 ? std::type_index(typeid(float)) : typeid(short),
            outType, m_channels == 1 ? OneChannel : TwoChannelsInterleaved, m_rate, m_sourceFramesPerBuffer, outFmt,
            outRate, outDurationMs)) {
        LogAndResetError(error);
        // With zero frames, ProcessData goes straight to the flush and the end-of-file event.
        m_totalFrames = 0;
    }
    ProcessData();
}

void AudioFileSource::ProcessData()
{
    if (m_flushed && m_converter.PendingCount() == 0)
        return;
    RotatingFixedBuffers& own = GetOwnLinkBuffers();
    const unsigned long frameBytes = m_bits / 8u * m_channels;
    m_converter.DeliverPending(m_output);
    // Held output must be delivered before more is converted, so the loop also stops while
    // anything is pending.
    while (m_framesConverted < m_totalFrames && own.TestWrite() && m_converter.PendingCount() == 0) {
        // The last buffer may be short: 1000 frames at 882 a buffer converts 882, then 118.
        const unsigned long frames = std::min(m_totalFrames - m_framesConverted, m_sourceFramesPerBuffer);
        m_converter.DoSampleConversion(
            frames, m_image.data() + WAVEHeader::kBytes + m_framesConverted * frameBytes, nullptr, m_output);
        m_framesConverted += frames;
    }
    if (m_framesConverted < m_totalFrames)
        return;
    if (!m_flushed) {
        // The rate converter holds back the last frames of the file until it is drained.
        m_flushed = true;
        (void)m_converter.Flush(m_output);
    }
    // The event waits until the flushed output has all reached the ring, and is set only once.
    if (m_converter.PendingCount() == 0 && m_fileEnded && !EventSignalled(*m_fileEnded))
        m_fileEnded->Set();
}

} // namespace Orvex
