#include "audio/managers/AudioCaptureManager.h"

#include "foundation/ErrorLog.h"

namespace Orvex {

AudioCaptureManager::AudioCaptureManager(InOutDeviceManager& devices)
    : m_devices(devices)
{
    m_output.link = &m_target;
    m_devices.SetAudioCaptureManagerInterface(this);
}

AudioCaptureManager::~AudioCaptureManager()
{
    m_devices.SetAudioCaptureManagerInterface(nullptr);
    LogStartError();
}

void AudioCaptureManager::LogStartError()
{
    // Acquire: pairs with the release in DeviceStarting, so the whole error is seen.
    if (ErrorInfo* error = m_startError.exchange(nullptr, std::memory_order_acquire))
        LogAndResetError(error);
}

void AudioCaptureManager::SetEnforcedCaptureParameters(
    AudioBuffersFormat fmt, std::type_index type, double rate, double durationMs)
{
    m_enforced = StreamFormat::Enforced(fmt, type, rate, durationMs);
    m_devices.HardwareSetPreferredInputSamplingParameters(type, rate, durationMs, m_enforced.channels);
}

void AudioCaptureManager::DeviceStarting(
    std::type_index type, double rate, int frames, int channels, AudioBuffersFormat fmt)
{
    m_device = StreamFormat::OfDevice(type, rate, frames, channels, fmt);
    // A second of buffers, so that the links downstream may fall behind for a while.
    GetOwnLinkBuffers().SetProperties(static_cast<int>(1000.0 / m_enforced.durationMs), m_enforced.BufferBytes());
    if (ErrorInfo* error = m_converter.InitSampling(type, m_enforced.type, fmt, rate,
            static_cast<unsigned long>(frames > 0 ? frames : 1), m_enforced.format, m_enforced.rate,
            m_enforced.durationMs)) {
        // Release: the error's contents go with the pointer. The control thread empties
        // the slot before each start, so it holds nothing here.
        m_startError.store(error, std::memory_order_release);
    }
    if (m_startCallback)
        m_startCallback(m_enforced.type, m_enforced.rate, m_enforced.frames, m_enforced.channels, m_enforced.format,
            m_enforced.durationMs);
}

bool AudioCaptureManager::AcceptIncomingData(
    const unsigned char* data, const unsigned char* data2, std::type_index, int frames, int, int&)
{
    if (frames > 0)
        m_converter.DoSampleConversion(static_cast<unsigned long>(frames), data, data2, m_output);
    return true;
}

SafeItem<ErrorInfo> AudioCaptureManager::StartAudioInputHardware()
{
    LogStartError();
    // The links' tasks run before the first buffer: the device thread must not start them.
    StartLinkedProcessing();
    SafeItem<ErrorInfo> error = m_devices.StartAudioInputHardware(GetMicToUse(), m_enforced.channels);
    if (error)
        StopLinkedProcessing();
    return error;
}

SafeItem<ErrorInfo> AudioCaptureManager::StopAudioInputHardware()
{
    SafeItem<ErrorInfo> error = m_devices.StopAudioInputHardware();
    StopLinkedProcessing();
    LogStartError();
    return error;
}

} // namespace Orvex
