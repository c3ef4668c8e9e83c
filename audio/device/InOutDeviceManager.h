#pragma once

#include "audio/device/AudioManagerImpInterface.h"

#include <functional>
#include <memory>

namespace Orvex {

// The audio devices as the capture and output managers see them: lists the microphones
// and speakers and starts or stops them. Every call is synchronous for its caller, who
// gets the outcome as an error item (empty on success).
//
// One device manager exists per process; the application owns it (derived as its own
// device manager) and keeps it for the life of the managers. Calls come from one thread
// at a time.
class InOutDeviceManager {
public:
    using ImpFactory = std::function<std::unique_ptr<AudioManagerImpInterface>()>;

    // Over PortAudio.
    InOutDeviceManager();
    // Over the imps `factory` makes, now and on resume (tests pass fakes); over
    // PortAudio when it is empty.
    explicit InOutDeviceManager(ImpFactory factory);
    virtual ~InOutDeviceManager();

    InOutDeviceManager(const InOutDeviceManager&) = delete;
    InOutDeviceManager& operator=(const InOutDeviceManager&) = delete;

    // The process's device manager, or null.
    static InOutDeviceManager* Instance();

    virtual void SendTurnOnSpeakerphoneMessage() = 0;

    void SetAudioCaptureManagerInterface(AudioCaptureManagerInterface* capture);
    void SetAudioOutputManagerInterface(AudioOutputManagerInterface* output);
    // Display names of the input (or output) devices, in ascending order.
    VArray<String> GetDevices(bool input);
    // Always true here, with `flag` false: no permission dialog is involved.
    bool PreemptiveMicrophonePermissionGranted(bool& flag);
    void HardwareSetPreferredInputSamplingParameters(
        std::type_index type, double rate, double durationMs, int channels);
    void HardwareSetPreferredOutputSamplingParameters(
        std::type_index type, double rate, double durationMs, int channels);

    // Blocks until the microphone delivers audio, fails, or 5 s have passed.
    SafeItem<ErrorInfo> StartAudioInputHardware(String micName, int channels);
    SafeItem<ErrorInfo> StopAudioInputHardware();
    // Starts the speaker, and the microphone first unless `micChannels` is 0.
    SafeItem<ErrorInfo> StartAudioOutputHardware(String spkName, int spkChannels, String micName, int micChannels);
    // Stops the speaker, and the microphone too when `capture` is given.
    SafeItem<ErrorInfo> StopAudioOutputHardware(AudioCaptureManagerInterface* capture);
    bool OutputDeviceStarted();
    bool InputDeviceStarted();
    // Replaces the imp with a new one bound to the two managers (after a pause).
    void CancelAudioManagerImpOnResume(AudioCaptureManagerInterface* capture, AudioOutputManagerInterface* output);

private:
    ImpFactory m_factory;
    std::unique_ptr<AudioManagerImpInterface> m_imp;
};

} // namespace Orvex
