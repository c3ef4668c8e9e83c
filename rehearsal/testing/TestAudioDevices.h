#pragma once

#include "audio/device/AudioManagerImpInterface.h"
#include "audio/device/InOutDeviceManager.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Orvex::Testing {

// Sound devices for the application tests that are not about devices: named microphones
// and speakers that start and stop at once and carry no sound. `outputStarts` counts the
// speaker's starts. The device page and the start-up's device check run on the virtual
// sound server in the device tests.
class TestAudioDevices final : public AudioManagerImpInterface {
public:
    using Names = std::vector<std::wstring>;

    TestAudioDevices(const Names& microphones, const Names& speakers, std::shared_ptr<std::atomic<int>> outputStarts)
        : m_outputStarts(std::move(outputStarts))
    {
        for (const std::wstring& name : microphones)
            m_microphones.Add(name.c_str());
        for (const std::wstring& name : speakers)
            m_speakers.Add(name.c_str());
    }

    // A factory of these for LimelitApp: one microphone and one speaker unless told.
    static InOutDeviceManager::ImpFactory Factory(std::shared_ptr<std::atomic<int>> outputStarts = nullptr,
        Names microphones = { L"Test Microphone" }, Names speakers = { L"Test Speaker" })
    {
        return [=] { return std::make_unique<TestAudioDevices>(microphones, speakers, outputStarts); };
    }

    void SetCaptureInterface(AudioCaptureManagerInterface* capture) override { m_capture = capture; }
    void SetOutputInterface(AudioOutputManagerInterface* output) override { m_output = output; }
    AudioCaptureManagerInterface* CaptureInterface() const override { return m_capture; }
    AudioOutputManagerInterface* OutputInterface() const override { return m_output; }
    String DefaultDeviceName() const override { return String(); }
    String SpeakerphoneName() const override { return String(); }
    bool InputDeviceStarted() override { return false; }
    bool OutputDeviceStarted() override { return false; }
    bool PreemptiveMicrophonePermissionGranted(bool& flag) override
    {
        flag = false;
        return true;
    }
    VArray<String> GetDevices(bool input) override { return input ? m_microphones : m_speakers; }
    void HardwareSetPreferredInputSamplingParameters(std::type_index, double, double, int) override { }
    void HardwareSetPreferredOutputSamplingParameters(std::type_index, double, double, int) override { }
    void StartAudioHardware(Event* done, SafeItem<ErrorInfo>&, String, int, String, int spkChannels) override
    {
        if (spkChannels > 0 && m_outputStarts)
            ++*m_outputStarts;
        done->Set();
    }
    void StopAudioHardware(Event* done, SafeItem<ErrorInfo>&, bool, bool) override { done->Set(); }

private:
    VArray<String> m_microphones;
    VArray<String> m_speakers;
    const std::shared_ptr<std::atomic<int>> m_outputStarts;
    AudioCaptureManagerInterface* m_capture = nullptr;
    AudioOutputManagerInterface* m_output = nullptr;
};

} // namespace Orvex::Testing
