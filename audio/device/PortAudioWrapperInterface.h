#pragma once

#include "audio/convert/AudioBuffersFormat.h"
#include "foundation/ErrorInfo.h"
#include "foundation/Event.h"
#include "foundation/SafeItem.h"
#include "foundation/String.h"
#include "foundation/VArray.h"

#include <memory>
#include <typeindex>

namespace Orvex {

// The process's audio devices: one microphone and one speaker, each opened at a format
// the device accepts and started or stopped on request. Device buffers reach the
// registered callbacks on the devices' own threads.
//
// The wrapper is shared by the device layer (CreatePortAudio / DestroyPortAudio count
// its users). Every call but the callbacks comes from one control thread at a time.
class PortAudioWrapperInterface {
public:
    using CaptureCallback = void (*)(void* user, const void* input, unsigned long frames);
    // `latencyMs` is how long the device will take from now to play the first frame of
    // `output`.
    using OutputCallback = void (*)(void* user, void* output, unsigned long frames, double latencyMs);
    // Called by a start on the control thread once the device is open at its chosen
    // format and before its first callback, so that buffers are sized there and not on
    // the device thread. `input` tells which device.
    using PrepareCallback = void (*)(void* user, bool input);

    virtual ~PortAudioWrapperInterface() = default;

    virtual void RegisterCaptureCallback(CaptureCallback callback, void* user) = 0;
    virtual void RegisterOutputCallback(OutputCallback callback, void* user) = 0;
    virtual void RegisterPrepareCallback(PrepareCallback callback, void* user) = 0;
    // Device names in ascending order; the devices are listed once.
    virtual VArray<String> GetMicrophones() = 0;
    virtual VArray<String> GetSpeakers() = 0;

    virtual void HardwareSetPreferredInputSamplingParameters(
        std::type_index type, double rate, double durationMs, int channels)
        = 0;
    // The open microphone's rate and channels, and the frames of one preferred-duration
    // buffer at that rate.
    virtual void HardwareGetChosenInputSamplingParameters(
        AudioBuffersFormat& fmt, double& rate, unsigned& frames, int& channels, std::type_index type)
        = 0;
    virtual void HardwareSetPreferredOutputSamplingParameters(
        std::type_index type, double rate, double durationMs, int channels)
        = 0;
    virtual void HardwareGetChosenOutputSamplingParameters(
        AudioBuffersFormat& fmt, double& rate, unsigned& frames, int& channels, std::type_index type)
        = 0;

    // Chooses the device by name; an empty name is the system's default device.
    virtual SafeItem<ErrorInfo> InitAudioInputDevice(String name) = 0;
    virtual SafeItem<ErrorInfo> InitAudioOutputDevice(String name) = 0;
    // Opens and starts (`start` true) or stops and closes the chosen device; a start calls
    // the prepare callback between the two. `done` is set at once on an error or a stop,
    // and by the first device callback after a successful start; the wrapper keeps a
    // share of it until the device is closed, so a caller that gave up waiting may drop
    // its own.
    virtual void StartAudioInputHardware(std::shared_ptr<Event> done, SafeItem<ErrorInfo>& error, bool start) = 0;
    virtual void StartAudioOutputHardware(std::shared_ptr<Event> done, SafeItem<ErrorInfo>& error, bool start) = 0;
};

// The process's one wrapper, made on first use; each call counts one user.
PortAudioWrapperInterface& CreatePortAudio();
// Drops one user; the last one deletes the wrapper.
void DestroyPortAudio();

} // namespace Orvex
