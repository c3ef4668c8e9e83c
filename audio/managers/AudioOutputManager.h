#pragma once

#include "audio/chain/ExternalPullLink.h"
#include "audio/convert/AudioStreamConverter.h"
#include "audio/device/AudioOutputManagerInterface.h"
#include "audio/device/InOutDeviceManager.h"
#include "audio/managers/StreamFormat.h"

#include <functional>

namespace Orvex {

class AudioCaptureManagerInterface;

// The tail of the playback chain: fills the speaker's buffers from the chain, converted
// to the device's own format, at the chosen volume, with silence when nothing is ready.
// When the source has sent its whole file and the last sample has gone to the device, it
// sets the playback-done event.
//
// The owner (the recording deck) configures and starts it from its control thread;
// DeviceStarting, BeginRead and WriteOutgoingData run on the output device's thread,
// which alone touches the staging list. Borrows the device manager and the events.
class AudioOutputManager : public AudioOutputManagerInterface, public ExternalPullLink {
public:
    using StartCallback = std::function<void(std::type_index, double, int, int, AudioBuffersFormat, double)>;

    explicit AudioOutputManager(InOutDeviceManager& devices);
    ~AudioOutputManager() override;

    int GetChannelCount() override { return m_enforced.channels; }
    String GetSpkrToUse() override { return m_speakerName; }
    virtual void SetSpkrToUse(String name) { m_speakerName = name; }
    void DeviceStarting(std::type_index type, double rate, int frames, int channels, AudioBuffersFormat fmt) override;
    int WriteOutgoingData(
        unsigned char* dst, unsigned char* dst2, std::type_index type, int frames, int channels, int& offset) override;
    // Starts the speaker, with the microphone of `capture` when given.
    virtual SafeItem<ErrorInfo> StartAudioOutputHardware(AudioCaptureManagerInterface* capture);
    // Stops the links upstream, then the speaker (and the microphone of `capture`).
    virtual SafeItem<ErrorInfo> StopAudioOutputHardware(AudioCaptureManagerInterface* capture);
    // Bytes of one device-format buffer.
    // The tail of the chain does its work in WriteOutgoingData.
    void Process() override { }
    virtual unsigned long GetSpkrFixedBufferSize() { return GetOwnLinkBuffers().Size(); }
    // The chain's next buffer at the output volume, or null.
    unsigned char** BeginRead() override;

    void SetEnforcedOutputParameters(AudioBuffersFormat fmt, std::type_index type, double rate, double durationMs);
    void SetFileSourceEvents(Event* fileEnded, Event* playbackDone);
    // Returns the previous volume (percent).
    int SetOutputVolume(int percent);
    void SetStartCallback(StartCallback callback) { m_startCallback = std::move(callback); }
    // Zeros from frame `from` to the end of the device buffer.
    void WriteSilence(
        unsigned char* dst, unsigned char* dst2, std::type_index type, int frames, int channels, int from = 0);
    VArray<String> GetSpeakers() { return m_devices.GetDevices(false); }
    // After a pause: registers again with the device manager, volume back to 100.
    void ReinstateOnResume();

    const StreamFormat& Enforced() const { return m_enforced; }
    // As the device reported it at its last start.
    const StreamFormat& Device() const { return m_device; }
    InOutDeviceManager& Devices() { return m_devices; }

private:
    // Whether the source has sent everything and every buffer of it has been taken.
    bool SourceFinished();

    Event* m_fileEnded = nullptr;
    Event* m_playbackDone = nullptr;

    StreamFormat m_enforced;
    StreamFormat m_device = StreamFormat::OfDevice(typeid(float), 0, 0, 0, TwoChannelsInterleaved);

    String m_speakerName;
    std::atomic<int> m_volume { 100 };
    NonSortableVArray<SafeBuffer> m_staging;
    unsigned long m_stagingOffset = 0;
    // The converter's last frames were drained after the source ended.
    bool m_flushed = false;
    StartCallback m_startCallback;
    AudioStreamConverter m_converter;
    AudioStreamConverterOutput m_output;
    InOutDeviceManager& m_devices;
};

} // namespace Orvex
