#pragma once

#include "audio/device/AudioCaptureManagerInterface.h"
#include "audio/device/AudioOutputManagerInterface.h"
#include "foundation/ErrorInfo.h"
#include "foundation/Event.h"
#include "foundation/SafeItem.h"
#include "foundation/String.h"
#include "foundation/VArray.h"

#include <typeindex>

namespace Orvex {

// The platform part behind InOutDeviceManager: runs the start and stop sequences of the
// devices and forwards the device callbacks to the capture and output managers.
class AudioManagerImpInterface {
public:
    virtual ~AudioManagerImpInterface() = default;

    virtual void SetCaptureInterface(AudioCaptureManagerInterface* capture) = 0;
    virtual void SetOutputInterface(AudioOutputManagerInterface* output) = 0;
    virtual AudioCaptureManagerInterface* CaptureInterface() const = 0;
    virtual AudioOutputManagerInterface* OutputInterface() const = 0;

    // The name that stands for the system's default device.
    virtual String DefaultDeviceName() const = 0;
    virtual String SpeakerphoneName() const = 0;
    virtual bool InputDeviceStarted() = 0;
    virtual bool OutputDeviceStarted() = 0;
    virtual bool PreemptiveMicrophonePermissionGranted(bool& flag) = 0;
    virtual VArray<String> GetDevices(bool input) = 0;
    virtual void HardwareSetPreferredInputSamplingParameters(
        std::type_index type, double rate, double durationMs, int channels)
        = 0;
    virtual void HardwareSetPreferredOutputSamplingParameters(
        std::type_index type, double rate, double durationMs, int channels)
        = 0;
    // Start the microphone (micChannels > 0), then the speaker (spkChannels > 0); sets
    // `done` when finished, whatever the outcome.
    virtual void StartAudioHardware(
        Event* done, SafeItem<ErrorInfo>& error, String micName, int micChannels, String spkName, int spkChannels)
        = 0;
    // Stops the requested devices that run; sets `done` when finished.
    virtual void StopAudioHardware(Event* done, SafeItem<ErrorInfo>& error, bool input, bool output) = 0;
};

} // namespace Orvex
