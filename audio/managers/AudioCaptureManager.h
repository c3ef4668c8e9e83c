#pragma once

#include "audio/chain/ExternalPushLink.h"
#include "audio/convert/AudioBufferTarget.h"
#include "audio/convert/AudioStreamConverter.h"
#include "audio/device/AudioCaptureManagerInterface.h"
#include "audio/device/InOutDeviceManager.h"
#include "audio/managers/StreamFormat.h"

#include <atomic>
#include <functional>

namespace Orvex {

// The head of the capture chain: takes the microphone's buffers from the device layer,
// converts them to the format the application asked for (the enforced format) and pushes
// each completed buffer down the chain.
//
// The owner (the recording deck) configures and starts it from its control thread, on
// which the start also calls DeviceStarting before the device's first callback;
// AcceptIncomingData runs on the capture device's thread. Borrows the device manager,
// which must outlive it. DeviceStarting sizes the ring and the converter; after that
// AcceptIncomingData neither locks, allocates nor logs, as long as the links downstream
// keep up.
class AudioCaptureManager : public AudioCaptureManagerInterface, public ExternalPushLink {
public:
    // Called by DeviceStarting when the device starts, with the enforced type, rate,
    // frames, channels, format and buffer duration.
    using StartCallback = std::function<void(std::type_index, double, int, int, AudioBuffersFormat, double)>;

    explicit AudioCaptureManager(InOutDeviceManager& devices);
    ~AudioCaptureManager() override;

    int GetChannelCount() override { return m_enforced.channels; }
    String GetMicToUse() override { return m_micName; }
    virtual void SetMicToUse(String name) { m_micName = name; }
    void DeviceStarting(std::type_index type, double rate, int frames, int channels, AudioBuffersFormat fmt) override;
    bool AcceptIncomingData(const unsigned char* data, const unsigned char* data2, std::type_index type, int frames,
        int channels, int& offset) override;
    virtual SafeItem<ErrorInfo> StartAudioInputHardware();
    // Stops the microphone, then the links downstream.
    virtual SafeItem<ErrorInfo> StopAudioInputHardware();
    // Bytes of one enforced-format buffer.
    // The head of the chain does its work in AcceptIncomingData.
    void Process() override { }
    virtual unsigned long GetMicFixedBufferSize() { return GetOwnLinkBuffers().Size(); }

    // Format 0 is one channel, any other two; frames per buffer = rate × durationMs / 1000.
    void SetEnforcedCaptureParameters(AudioBuffersFormat fmt, std::type_index type, double rate, double durationMs);
    void SetStartCallback(StartCallback callback) { m_startCallback = std::move(callback); }
    VArray<String> GetMicrophones() { return m_devices.GetDevices(true); }
    bool PreemptiveMicrophonePermissionGranted(bool& flag)
    {
        return m_devices.PreemptiveMicrophonePermissionGranted(flag);
    }

    const StreamFormat& Enforced() const { return m_enforced; }
    // As the device reported it at its last start.
    const StreamFormat& Device() const { return m_device; }
    InOutDeviceManager& Devices() { return m_devices; }

private:
    // An error of DeviceStarting, logged from the control thread.
    void LogStartError();

    StreamFormat m_enforced;
    StreamFormat m_device = StreamFormat::OfDevice(typeid(float), 0, 0, 0, OneChannel);

    String m_micName;
    StartCallback m_startCallback;
    AudioStreamConverter m_converter;
    AudioBufferTargetOf<ExternalPushLink> m_target { *this };
    AudioStreamConverterOutput m_output;
    InOutDeviceManager& m_devices;
    // Made by DeviceStarting, taken and logged by the control thread after the device has
    // stopped, or before the next start.
    std::atomic<ErrorInfo*> m_startError { nullptr };
};

} // namespace Orvex
