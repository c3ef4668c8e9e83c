#pragma once

#include "audio/device/AudioManagerImpInterface.h"
#include "audio/device/PortAudioWrapperInterface.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace Orvex {

// Starts and stops the microphone and the speaker through the device wrapper, each start
// confirmed by the device's first callback or given up after 5 s, and passes every device
// buffer to the capture or output manager. Each start reports the device's format to the
// manager (DeviceStarting) on the control thread, once the device is open and before
// its first callback.
//
// The control calls come from one thread at a time (the application's audio loop); the
// callbacks run on the devices' threads. Stopping waits until no callback of that device
// is running. Replace an imp only while its devices are stopped.
class AudioManagerImp final : public AudioManagerImpInterface {
public:
    static constexpr int kStartTimeoutMs = 5000;

    // Over the process's PortAudio wrapper.
    AudioManagerImp();
    // Over a given wrapper, which must outlive the imp (tests pass a fake).
    explicit AudioManagerImp(PortAudioWrapperInterface& wrapper);
    ~AudioManagerImp() override;

    AudioManagerImp(const AudioManagerImp&) = delete;
    AudioManagerImp& operator=(const AudioManagerImp&) = delete;

    void SetCaptureInterface(AudioCaptureManagerInterface* capture) override { m_capture = capture; }
    void SetOutputInterface(AudioOutputManagerInterface* output) override { m_output = output; }
    AudioCaptureManagerInterface* CaptureInterface() const override { return m_capture; }
    AudioOutputManagerInterface* OutputInterface() const override { return m_output; }

    String DefaultDeviceName() const override { return L"DEVICE_DEFAULT"; }
    String SpeakerphoneName() const override { return L"SPEAKERPHONE"; }
    bool InputDeviceStarted() override;
    bool OutputDeviceStarted() override;
    bool PreemptiveMicrophonePermissionGranted(bool& flag) override;
    VArray<String> GetDevices(bool input) override;
    void HardwareSetPreferredInputSamplingParameters(
        std::type_index type, double rate, double durationMs, int channels) override;
    void HardwareSetPreferredOutputSamplingParameters(
        std::type_index type, double rate, double durationMs, int channels) override;
    void StartAudioHardware(Event* done, SafeItem<ErrorInfo>& error, String micName, int micChannels, String spkName,
        int spkChannels) override;
    void StopAudioHardware(Event* done, SafeItem<ErrorInfo>& error, bool input, bool output) override;

    // Callbacks of each direction running right now.
    int CaptureCallbacksRunning() const { return m_captureCallbacks.load(); }
    int OutputCallbacksRunning() const { return m_outputCallbacks.load(); }

private:
    // A device's format as the wrapper opened it.
    struct ChosenFormat {
        AudioBuffersFormat format = OneChannel;
        double rate = 0;
        int frames = 0;
        int channels = 0;
    };

    ChosenFormat Chosen(bool input);
    static void PrepareCallback(void* self, bool input);
    static void CaptureCallback(void* self, const void* input, unsigned long frames);
    static void OutputCallback(void* self, void* output, unsigned long frames, double latencyMs);
    void RegisterCallbacks();
    SafeItem<ErrorInfo> StartDirection(bool input, const String& name);
    SafeItem<ErrorInfo> StopDirection(bool input);
    void SetRunning(bool input, bool running);

    PortAudioWrapperInterface& m_wrapper;
    bool m_ownsWrapperShare;
    AudioCaptureManagerInterface* m_capture = nullptr;
    AudioOutputManagerInterface* m_output = nullptr;

    // Set by each start before the device's first callback, read by the callbacks.
    std::type_index m_captureType = typeid(float);
    int m_captureChannels = 0;
    std::type_index m_outputType = typeid(float);
    int m_outputChannels = 0;
    int m_captureOffset = 0;
    int m_outputOffset = 0;

    std::mutex m_lock;
    bool m_inputRunning = false;
    bool m_outputRunning = false;
    std::atomic<int> m_captureCallbacks { 0 };
    std::atomic<int> m_outputCallbacks { 0 };
};

} // namespace Orvex
