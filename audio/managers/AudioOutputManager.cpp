#include "audio/managers/AudioOutputManager.h"

#include "audio/device/AudioCaptureManagerInterface.h"
#include "foundation/ErrorLog.h"

#include <algorithm>
#include <cstring>

namespace Orvex {

namespace {

    template <typename Sample>
    void Scale(unsigned char* buffer, unsigned long bytes, int percent)
    {
        auto* samples = reinterpret_cast<Sample*>(buffer);
        const unsigned long count = bytes / sizeof(Sample);
        for (unsigned long i = 0; i < count; ++i) {
            if constexpr (std::is_floating_point_v<Sample>)
                samples[i] = static_cast<Sample>(samples[i] * (percent / 100.0));
            else
                samples[i] = static_cast<Sample>(static_cast<long long>(samples[i]) * percent / 100);
        }
    }

    // The frame of `bytes` that holds their last sound, or -1 when they are silent
    // throughout. Silence is all-zero bytes in each of the four sample types.
    long LastSoundFrame(const unsigned char* data, unsigned long bytes, unsigned long frameBytes)
    {
        unsigned long end = bytes;
        while (end > 0 && data[end - 1] == 0)
            --end;
        return end == 0 ? -1 : static_cast<long>((end - 1) / frameBytes);
    }

} // namespace

AudioOutputManager::AudioOutputManager(InOutDeviceManager& devices)
    : m_devices(devices)
{
    m_output.ring = &m_stagingTarget;
    m_devices.SetAudioOutputManagerInterface(this);
}

AudioOutputManager::~AudioOutputManager()
{
    m_devices.SetAudioOutputManagerInterface(nullptr);
    LogStartError();
}

void AudioOutputManager::SetEnforcedOutputParameters(
    AudioBuffersFormat fmt, std::type_index type, double rate, double durationMs)
{
    m_enforced = StreamFormat::Enforced(fmt, type, rate, durationMs);
    m_devices.HardwareSetPreferredOutputSamplingParameters(type, rate, durationMs, m_enforced.channels);
}

void AudioOutputManager::SetFileSourceEvents(FlagEvent* fileEnded, Event* playbackDone)
{
    m_fileEnded = fileEnded;
    m_playbackDone = playbackDone;
}

int AudioOutputManager::SetOutputVolume(int percent) { return m_volume.exchange(percent); }

void AudioOutputManager::ReinstateOnResume()
{
    m_devices.SetAudioOutputManagerInterface(this);
    m_volume.store(100);
}

SafeItem<ErrorInfo> AudioOutputManager::StartAudioOutputHardware(AudioCaptureManagerInterface* capture)
{
    LogStartError();
    if (m_playbackDone)
        m_playbackDone->Reset();
    // The device is stopped: nothing else touches the staging ring now; DeviceStarting
    // empties it.
    m_stagingOffset = 0;
    // The links' tasks run before the first request: the device thread must not start them.
    StartLinkedProcessing();
    SafeItem<ErrorInfo> error = m_devices.StartAudioOutputHardware(GetSpkrToUse(), m_enforced.channels,
        capture ? capture->GetMicToUse() : String(), capture ? capture->GetChannelCount() : 0);
    if (error)
        StopLinkedProcessing();
    return error;
}

SafeItem<ErrorInfo> AudioOutputManager::StopAudioOutputHardware(AudioCaptureManagerInterface* capture)
{
    // The speaker goes first: until its last callback has returned it still asks the
    // source for data, and a request after the source's task has stopped would start the
    // task again from the device thread and leave it running on a stopped chain.
    SafeItem<ErrorInfo> error = m_devices.StopAudioOutputHardware(capture);
    StopLinkedProcessing();
    LogStartError();
    return error;
}

void AudioOutputManager::StopLinkedProcessing()
{
    ExternalPullLink::StopLinkedProcessing();
    m_doneSetter.Flush();
}

void AudioOutputManager::LogStartError()
{
    // Acquire: pairs with the release in DeviceStarting, so the whole error is seen.
    if (ErrorInfo* error = m_startError.exchange(nullptr, std::memory_order_acquire))
        LogAndResetError(error);
}

void AudioOutputManager::DeviceStarting(
    std::type_index type, double rate, int frames, int channels, AudioBuffersFormat fmt)
{
    m_device = StreamFormat::OfDevice(type, rate, frames, channels, fmt);
    m_flushed = false;
    m_doneReported = false;
    m_framesSinceSound = 0;

    GetOwnLinkBuffers().SetProperties(
        m_device.durationMs > 0 ? static_cast<int>(1000.0 / m_device.durationMs) : 0, m_device.BufferBytes());
    if (ErrorInfo* error = m_converter.InitSampling(m_enforced.type, type, m_enforced.format, m_enforced.rate,
            static_cast<unsigned long>(m_enforced.frames), fmt, rate, m_device.durationMs)) {
        // Release: the error's contents go with the pointer. The control thread empties
        // the slot before each start, so it holds nothing here.
        m_startError.store(error, std::memory_order_release);
    }
    // Room for a second of device buffers, and for what one chain buffer makes on top:
    // WriteOutgoingData takes no chain buffer while converted ones wait for room.
    const int stagingCount = (m_device.durationMs > 0 ? static_cast<int>(1000.0 / m_device.durationMs) : 0) + 4;
    m_staging.SetProperties(stagingCount, m_converter.OutputBufferBytes());
    m_stagingOffset = 0;
    if (m_startCallback)
        m_startCallback(m_enforced.type, m_enforced.rate, m_enforced.frames, m_enforced.channels, m_enforced.format,
            m_enforced.durationMs);
}

unsigned char** AudioOutputManager::BeginRead()
{
    unsigned char** slot = ExternalPullLink::BeginRead();
    const int volume = m_volume.load(std::memory_order_relaxed);
    if (slot && *slot && volume != 100) {
        const unsigned long bytes = GetPrevLinkBuffers()->Size();
        if (m_enforced.type == typeid(float))
            Scale<float>(*slot, bytes, volume);
        else if (m_enforced.type == typeid(double))
            Scale<double>(*slot, bytes, volume);
        else if (m_enforced.type == typeid(short))
            Scale<short>(*slot, bytes, volume);
        else
            Scale<int>(*slot, bytes, volume);
    }
    return slot;
}

bool AudioOutputManager::SourceFinished()
{
    // The source publishes its last buffer before it sets the event, so the event is read
    // first: once it is set, an empty ring means the last buffer has been taken.
    if (!m_fileEnded || !m_fileEnded->IsSet())
        return false;
    RotatingFixedBuffers* prev = GetPrevLinkBuffers();
    return !prev || !prev->TestRead();
}

int AudioOutputManager::WriteOutgoingData(
    unsigned char* dst, unsigned char* dst2, std::type_index type, int frames, int channels, int&, double latencyMs)
{
    // Buffers that found the staging ring full go first. While any wait, no chain buffer
    // is taken, so the converter's list of waiting buffers never grows past its reserve.
    m_converter.DeliverPending(m_output);
    if (GetPrecedingLink()) {
        while (m_converter.PendingCount() == 0) {
            unsigned char** slot = BeginRead();
            if (!slot)
                break;
            m_converter.DoSampleConversion(static_cast<unsigned long>(m_enforced.frames), *slot, nullptr, m_output);
            EndRead();
        }
    }
    const bool finished = SourceFinished();
    if (finished && !m_flushed) {
        // The rate converter holds back the last few milliseconds of the file.
        m_flushed = true;
        (void)m_converter.Flush(m_output);
    }

    const unsigned long frameBytes = static_cast<unsigned long>(channels) * BytesPerSample(type);
    const unsigned long wanted = static_cast<unsigned long>(frames) * frameBytes;
    unsigned long copied = 0;
    const unsigned long itemBytes = m_staging.Size();
    while (copied < wanted) {
        unsigned char** item = m_staging.BeginRead();
        if (!item)
            break;
        const unsigned long available = itemBytes - m_stagingOffset;
        const unsigned long take = std::min(available, wanted - copied);
        std::memcpy(dst + copied, *item + m_stagingOffset, take);
        if (dst2)
            std::memcpy(dst2 + copied, *item + m_stagingOffset, take);
        copied += take;
        m_stagingOffset += take;
        if (m_stagingOffset >= itemBytes) {
            m_staging.EndRead();
            m_stagingOffset = 0;
        }
    }
    const int framesCopied = static_cast<int>(copied / frameBytes);
    const long lastSound = LastSoundFrame(dst, copied, frameBytes);
    if (copied < wanted) {
        WriteSilence(dst, dst2, type, frames, channels, framesCopied);
        if (finished && m_flushed && m_converter.PendingCount() == 0 && !m_doneReported) {
            m_doneReported = true;
            // The device, and the sound server behind it, still hold the end of the file,
            // and a stop would drop it: the playback is done once the device has played the
            // file's last sound, in this buffer or before the silence since. The silence
            // that completes the last buffers need not be waited for.
            if (m_playbackDone) {
                const long endFrame = lastSound >= 0 ? lastSound + 1 : -m_framesSinceSound;
                const double endMs = m_device.rate > 0 ? static_cast<double>(endFrame) * 1000.0 / m_device.rate : 0;
                m_doneSetter.SetAfter(m_playbackDone, latencyMs + endMs);
            }
        }
    }
    m_framesSinceSound = lastSound >= 0 ? frames - (lastSound + 1) : m_framesSinceSound + frames;
    return framesCopied;
}

void AudioOutputManager::WriteSilence(
    unsigned char* dst, unsigned char* dst2, std::type_index type, int frames, int channels, int from)
{
    const unsigned long frameBytes = static_cast<unsigned long>(channels) * BytesPerSample(type);
    const unsigned long start = static_cast<unsigned long>(from) * frameBytes;
    const unsigned long end = static_cast<unsigned long>(frames) * frameBytes;
    if (end <= start)
        return;
    std::memset(dst + start, 0, end - start);
    if (dst2)
        std::memset(dst2 + start, 0, end - start);
}

} // namespace Orvex
