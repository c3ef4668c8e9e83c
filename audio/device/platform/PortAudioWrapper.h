#pragma once

#include "audio/device/DeferredEventSetter.h"
#include "audio/device/PortAudioWrapperInterface.h"

#include <atomic>
#include <mutex>

typedef void PaStream;

namespace Orvex {

// The device wrapper over PortAudio: lists the devices of the system's default host API
// (ALSA on Linux, which reaches PulseAudio or PipeWire through its pulse plugin), opens a
// device with the first format it accepts and turns PortAudio's stream callbacks into the
// registered callbacks. See PortAudioWrapperInterface for the threads.
class PortAudioWrapper final : public PortAudioWrapperInterface {
public:
    PortAudioWrapper();
    ~PortAudioWrapper() override;

    void RegisterCaptureCallback(CaptureCallback callback, void* user) override;
    void RegisterOutputCallback(OutputCallback callback, void* user) override;
    void RegisterPrepareCallback(PrepareCallback callback, void* user) override;
    VArray<String> GetMicrophones() override;
    VArray<String> GetSpeakers() override;
    void HardwareSetPreferredInputSamplingParameters(
        std::type_index type, double rate, double durationMs, int channels) override;
    void HardwareGetChosenInputSamplingParameters(
        AudioBuffersFormat& fmt, double& rate, unsigned& frames, int& channels, std::type_index type) override;
    void HardwareSetPreferredOutputSamplingParameters(
        std::type_index type, double rate, double durationMs, int channels) override;
    void HardwareGetChosenOutputSamplingParameters(
        AudioBuffersFormat& fmt, double& rate, unsigned& frames, int& channels, std::type_index type) override;
    SafeItem<ErrorInfo> InitAudioInputDevice(String name) override;
    // The rates tried in turn when a device is opened: the preferred one, then 44100,
    // 32000, 24000, 22050, 16000, 11025 and 8000 without the preferred one.
    static NonSortableVArray<double> CandidateRates(double preferred);
    SafeItem<ErrorInfo> InitAudioOutputDevice(String name) override;
    void StartAudioInputHardware(std::shared_ptr<Event> done, SafeItem<ErrorInfo>& error, bool start) override;
    void StartAudioOutputHardware(std::shared_ptr<Event> done, SafeItem<ErrorInfo>& error, bool start) override;

    // One direction: the device chosen, the format asked for and the open stream.
    struct Direction {
        bool input = true;
        VArray<String> names;
        NonSortableVArray<int> indices;
        String chosenName;
        int chosenIndex = -1;
        double preferredRate = 48000.0;
        double preferredDurationMs = 60.0;
        int preferredChannels = 2;
        PaStream* stream = nullptr;
        double openRate = 0;
        int openChannels = 0;
        // The stream's latency as PortAudio gave it when it was opened.
        double openLatencyMs = 0;
        // Set by a start, cleared by the first callback, which then has `startEvent` set
        // through `startSetter`: the callback itself must not lock.
        std::atomic<bool> startPending { false };
        std::shared_ptr<Event> startEvent;
        DeferredEventSetter startSetter;
        void* user = nullptr;
        CaptureCallback captureCallback = nullptr;
        OutputCallback outputCallback = nullptr;
    };

private:
    void EnsureContext();
    void ListDevices();
    SafeItem<ErrorInfo> ChooseDevice(Direction& direction, String name, const wchar_t* notFound);
    SafeItem<ErrorInfo> OpenDevice(Direction& direction);
    bool TryOpen(Direction& direction, double rate, int channels, unsigned long frames);
    void Start(Direction& direction, std::shared_ptr<Event> done, SafeItem<ErrorInfo>& error, bool start);
    void CloseStream(Direction& direction);
    static void ChosenParameters(
        const Direction& direction, AudioBuffersFormat& fmt, double& rate, unsigned& frames, int& channels);

    bool m_contextTried = false;
    bool m_contextValid = false;
    PrepareCallback m_prepare = nullptr;
    void* m_prepareUser = nullptr;
    Direction m_capture;
    Direction m_output;
};

} // namespace Orvex
