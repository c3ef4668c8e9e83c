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
}

void AudioCaptureManager::SetEnforcedCaptureParameters(
    AudioBuffersFormat fmt, std::type_index type, double rate, double durationMs)
{
    m_enforcedFormat = fmt;
    m_enforcedType = type;
    m_enforcedRate = rate;
    m_enforcedDurationMs = durationMs;
    m_enforcedChannels = fmt == OneChannel ? 1 : 2;
    m_enforcedFrames = static_cast<int>(rate * durationMs / 1000.0);
    m_devices.HardwareSetPreferredInputSamplingParameters(type, rate, durationMs, m_enforcedChannels);
}

void AudioCaptureManager::DeviceStarting(
    std::type_index type, double rate, int frames, int channels, AudioBuffersFormat fmt)
{
    m_deviceType = type;
    m_deviceRate = rate;
    m_deviceFrames = frames;
    m_deviceChannels = channels;
    m_deviceFormat = fmt;
    m_deviceDurationMs = rate > 0 ? frames / rate * 1000.0 : 0;

    // A second of buffers, so that the links downstream may fall behind for a while.
    GetOwnLinkBuffers().SetProperties(static_cast<int>(1000.0 / m_enforcedDurationMs),
        static_cast<unsigned long>(m_enforcedFrames) * static_cast<unsigned long>(m_enforcedChannels)
            * BytesPerSample(m_enforcedType));
    if (ErrorInfo* error = m_converter.InitSampling(type, m_enforcedType, fmt, rate,
            static_cast<unsigned long>(frames > 0 ? frames : 1), m_enforcedFormat, m_enforcedRate, m_enforcedDurationMs))
        LogAndResetError(error);
    if (m_startCallback)
        m_startCallback(m_enforcedType, m_enforcedRate, m_enforcedFrames, m_enforcedChannels, m_enforcedFormat,
            m_enforcedDurationMs);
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
    return m_devices.StartAudioInputHardware(GetMicToUse(), m_enforcedChannels);
}

SafeItem<ErrorInfo> AudioCaptureManager::StopAudioInputHardware()
{
    SafeItem<ErrorInfo> error = m_devices.StopAudioInputHardware();
    StopLinkedProcessing();
    return error;
}

} // namespace Orvex
