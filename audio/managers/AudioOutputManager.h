#pragma once

#include "audio/chain/ExternalPullLink.h"
#include "audio/chain/FlagEvent.h"
#include "audio/convert/AudioBufferTarget.h"
#include "audio/convert/AudioStreamConverter.h"
#include "audio/device/AudioOutputManagerInterface.h"
#include "audio/device/DeferredEventSetter.h"
#include "audio/device/InOutDeviceManager.h"
#include "audio/managers/StreamFormat.h"

#include <atomic>
#include <functional>

namespace Orvex {

class AudioCaptureManagerInterface;

// The tail of the playback chain: fills the speaker's buffers from the chain, converted
// to the device's own format, at the chosen volume, with silence when nothing is ready.
// When the source has sent its whole file and the last sample has gone to the device, it
// has the playback-done event set once the device has had the time to play that sample
// (by a thread of its own: the device thread does not lock). Stopping the device drops
// what it still holds, so the owner may stop it as soon as the event is set without
// cutting the end of the file; a stop before that sets the event at once.
//
// The owner (the recording deck) configures and starts it from its control thread, on
// which the start also calls DeviceStarting before the device's first callback; BeginRead
// and WriteOutgoingData run on the output device's thread, which alone touches the
// staging ring while the device runs. The staging ring and the converter are sized in
// DeviceStarting; after that WriteOutgoingData neither locks, allocates nor logs.
// Borrows the device manager and the events.
class AudioOutputManager : public AudioOutputManagerInterface, public ExternalPullLink {
public:
    using StartCallback = std::function<void(std::type_index, double, int, int, AudioBuffersFormat, double)>;

    explicit AudioOutputManager(InOutDeviceManager& devices);
    ~AudioOutputManager() override;

    int GetChannelCount() override { return m_enforced.channels; }
    String GetSpkrToUse() override { return m_speakerName; }
    virtual void SetSpkrToUse(String name) { m_speakerName = name; }
    void DeviceStarting(std::type_index type, double rate, int frames, int channels, AudioBuffersFormat fmt) override;
    int WriteOutgoingData(unsigned char* dst, unsigned char* dst2, std::type_index type, int frames, int channels,
        int& offset, double latencyMs) override;
    // Starts the speaker, with the microphone of `capture` when given.
    virtual SafeItem<ErrorInfo> StartAudioOutputHardware(AudioCaptureManagerInterface* capture);
    // Stops the speaker (and the microphone of `capture`), then the links upstream, which
    // the speaker's callbacks feed on until it has stopped.
    virtual SafeItem<ErrorInfo> StopAudioOutputHardware(AudioCaptureManagerInterface* capture);
    // Stops the links upstream; once it returns, the playback-done event has been set if
    // its setting was asked for, without waiting for the device to have played the end.
    // From the owner's thread once nothing reads any more.
    void StopLinkedProcessing() override;
    // Bytes of one device-format buffer.
    // The tail of the chain does its work in WriteOutgoingData.
    void Process() override { }
    virtual unsigned long GetSpkrFixedBufferSize() { return GetOwnLinkBuffers().Size(); }
    // The chain's next buffer at the output volume, or null.
    unsigned char** BeginRead() override;

    void SetEnforcedOutputParameters(AudioBuffersFormat fmt, std::type_index type, double rate, double durationMs);
    // `fileEnded` is read on the device thread, which may not lock: hence a FlagEvent.
    void SetFileSourceEvents(FlagEvent* fileEnded, Event* playbackDone);
    // Whether the end of the playback has gone to the device since the last start; the
    // playback-done event is set once the device has played it. For the device thread, or
    // once it is idle.
    bool PlaybackDoneReported() const { return m_doneReported; }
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
    // An error of DeviceStarting, logged from the control thread.
    void LogStartError();

    FlagEvent* m_fileEnded = nullptr;
    Event* m_playbackDone = nullptr;
    DeferredEventSetter m_doneSetter;
    // Device thread while it runs; cleared by DeviceStarting.
    bool m_doneReported = false;
    // Frames the device has been given since the last sound: the silence that completes
    // the file's last buffers, then the silence written when nothing is ready.
    long m_framesSinceSound = 0;
    // Made by DeviceStarting, taken and logged by the control thread after the device has
    // stopped, or before the next start.
    std::atomic<ErrorInfo*> m_startError { nullptr };

    StreamFormat m_enforced;
    StreamFormat m_device = StreamFormat::OfDevice(typeid(float), 0, 0, 0, TwoChannelsInterleaved);

    String m_speakerName;
    std::atomic<int> m_volume { 100 };
    // The converted audio in the device's format, written and read by the device thread:
    // buffers move in and out of it by exchange, so once sized it allocates nothing.
    RotatingFixedBuffers m_staging;
    AudioBufferTargetOf<RotatingFixedBuffers> m_stagingTarget { m_staging };
    // Bytes of the ring's readable buffer already played.
    unsigned long m_stagingOffset = 0;
    // The converter's last frames were drained after the source ended.
    bool m_flushed = false;
    StartCallback m_startCallback;
    AudioStreamConverter m_converter;
    AudioStreamConverterOutput m_output;
    InOutDeviceManager& m_devices;
};

} // namespace Orvex
