/*
 * Runs the start and stop sequence of each device direction on the wrapper, and forwards the
 * wrapper's three static callbacks to the capture and output managers. A start opens the device,
 * asks the wrapper to start it and waits up to kStartTimeoutMs on a shared event; the direction is
 * marked running only if no error came back. A stop runs on a short-lived DeviceStopThread. That
 * thread waits for the direction's in-flight callback count, kept by CallbackScope, to reach zero
 * before it stops the device. The prepare callback stores the sample type and channel count that
 * the data callbacks read later.
 */
#include "audio/device/AudioManagerImp.h"

#include "foundation/Thread.h"

namespace Orvex {

namespace {

    // Waits, on a thread of its own named "LocalThread", until no callback of the device is
    // running, then stops and closes the device and waits for that to be confirmed.
    class DeviceStopThread final : public Thread {
    public:
        DeviceStopThread(PortAudioWrapperInterface& wrapper, bool input, const std::atomic<int>& callbacks)
            : Thread("LocalThread", new Event(true), false)
            , m_wrapper(wrapper)
            , m_input(input)
            , m_callbacks(callbacks)
        {
        }

        SafeItem<ErrorInfo> Error() const { return m_error; }

    private:
        ErrorInfo* OnSignalled(bool& stop) override
        {
            // Setting stop makes this a single pass. The loop polls every 10 ms, so it gives up
            // after 500 sleeps (5000 ms) even if a callback is still counted.
            stop = true;
            // A callback that never returns must not hold the stop for ever.
            for (int waited = 0; m_callbacks.load() != 0 && waited < AudioManagerImp::kStartTimeoutMs; waited += 10)
                MS_Sleep(10);
            // The final false makes the start call a stop. The event is shared, so the wrapper can
            // still set it after the wait below has given up.
            auto stopped = std::make_shared<Event>(true);
            if (m_input)
                m_wrapper.StartAudioInputHardware(stopped, m_error, false);
            else
                m_wrapper.StartAudioOutputHardware(stopped, m_error, false);
            SVArray<Event*, Event*> events;
            events.Add(stopped.get());
            // The outcome of the wait is not checked; only m_error, as filled by the wrapper, is
            // reported.
            WaitOnEvents(events, AudioManagerImp::kStartTimeoutMs);
            return nullptr;
        }

        PortAudioWrapperInterface& m_wrapper;
        bool m_input;
        // A reference into the imp. StopDirection awaits the thread before it returns, so the
        // referenced counter outlives the thread's use of it.
        const std::atomic<int>& m_callbacks;
        SafeItem<ErrorInfo> m_error;
    };

    // Counts a callback as running for the length of a scope.
    class CallbackScope {
    public:
        explicit CallbackScope(std::atomic<int>& counter)
            : m_counter(counter)
        {
            // The matching decrement runs on every exit of the scope, including the callbacks'
            // early returns.
            m_counter.fetch_add(1);
        }
        ~CallbackScope() { m_counter.fetch_sub(1); }

        CallbackScope(const CallbackScope&) = delete;
        CallbackScope& operator=(const CallbackScope&) = delete;

    private:
        std::atomic<int>& m_counter;
    };

} // namespace

AudioManagerImp::AudioManagerImp()
    : m_wrapper(CreatePortAudio())
    , m_ownsWrapperShare(true)
{
    RegisterCallbacks();
}

AudioManagerImp::AudioManagerImp(PortAudioWrapperInterface& wrapper)
    : m_wrapper(wrapper)
    , m_ownsWrapperShare(false)
{
    RegisterCallbacks();
}

AudioManagerImp::~AudioManagerImp()
{
    // Unregistered before the wrapper share is released, so the wrapper no longer calls into this
    // imp.
    m_wrapper.RegisterCaptureCallback(nullptr, nullptr);
    m_wrapper.RegisterOutputCallback(nullptr, nullptr);
    m_wrapper.RegisterPrepareCallback(nullptr, nullptr);
    if (m_ownsWrapperShare)
        DestroyPortAudio();
}

void AudioManagerImp::RegisterCallbacks()
{
    m_wrapper.RegisterCaptureCallback(CaptureCallback, this);
    m_wrapper.RegisterOutputCallback(OutputCallback, this);
    m_wrapper.RegisterPrepareCallback(PrepareCallback, this);
}

bool AudioManagerImp::InputDeviceStarted()
{
    std::lock_guard lock(m_lock);
    return m_inputRunning;
}

bool AudioManagerImp::OutputDeviceStarted()
{
    std::lock_guard lock(m_lock);
    return m_outputRunning;
}

bool AudioManagerImp::PreemptiveMicrophonePermissionGranted(bool& flag)
{
    // No permission dialog on this platform: the microphone is always allowed.
    flag = false;
    return true;
}

VArray<String> AudioManagerImp::GetDevices(bool input)
{
    return input ? m_wrapper.GetMicrophones() : m_wrapper.GetSpeakers();
}

void AudioManagerImp::HardwareSetPreferredInputSamplingParameters(
    std::type_index type, double rate, double durationMs, int channels)
{
    m_wrapper.HardwareSetPreferredInputSamplingParameters(type, rate, durationMs, channels);
}

void AudioManagerImp::HardwareSetPreferredOutputSamplingParameters(
    std::type_index type, double rate, double durationMs, int channels)
{
    m_wrapper.HardwareSetPreferredOutputSamplingParameters(type, rate, durationMs, channels);
}

void AudioManagerImp::PrepareCallback(void* self, bool input)
{
    auto& imp = *static_cast<AudioManagerImp*>(self);
    const ChosenFormat chosen = imp.Chosen(input);
    if (input) {
        // Always float, the same type that Chosen asks of the wrapper, whatever type was preferred
        // earlier.
        imp.m_captureType = typeid(float);
        imp.m_captureChannels = chosen.channels;
        // Without a manager, the format is still stored for the data callbacks.
        if (imp.m_capture)
            imp.m_capture->DeviceStarting(typeid(float), chosen.rate, chosen.frames, chosen.channels, chosen.format);
    } else {
        imp.m_outputType = typeid(float);
        imp.m_outputChannels = chosen.channels;
        if (imp.m_output)
            imp.m_output->DeviceStarting(typeid(float), chosen.rate, chosen.frames, chosen.channels, chosen.format);
    }
}

void AudioManagerImp::CaptureCallback(void* self, const void* input, unsigned long frames)
{
    auto& imp = *static_cast<AudioManagerImp*>(self);
    // Counted before the null check, so a stop also waits for a callback that returns at once.
    CallbackScope scope(imp.m_captureCallbacks);
    if (!imp.m_capture)
        return;
    imp.m_capture->AcceptIncomingData(static_cast<const unsigned char*>(input), nullptr, imp.m_captureType,
        static_cast<int>(frames), imp.m_captureChannels, imp.m_captureOffset);
}

void AudioManagerImp::OutputCallback(void* self, void* output, unsigned long frames, double latencyMs)
{
    auto& imp = *static_cast<AudioManagerImp*>(self);
    CallbackScope scope(imp.m_outputCallbacks);
    // A request for zero frames writes nothing.
    if (frames == 0 || !imp.m_output)
        return;
    imp.m_output->WriteOutgoingData(static_cast<unsigned char*>(output), nullptr, imp.m_outputType,
        static_cast<int>(frames), imp.m_outputChannels, imp.m_outputOffset, latencyMs);
}

AudioManagerImp::ChosenFormat AudioManagerImp::Chosen(bool input)
{
    ChosenFormat chosen;
    unsigned frames = 0;
    if (input)
        m_wrapper.HardwareGetChosenInputSamplingParameters(
            chosen.format, chosen.rate, frames, chosen.channels, typeid(float));
    else
        m_wrapper.HardwareGetChosenOutputSamplingParameters(
            chosen.format, chosen.rate, frames, chosen.channels, typeid(float));
    // The wrapper reports frames as unsigned; they are converted to int for the managers.
    chosen.frames = static_cast<int>(frames);
    return chosen;
}

SafeItem<ErrorInfo> AudioManagerImp::StartDirection(bool input, const String& name)
{
    // Shared with the wrapper: after a time-out the device may still set it.
    auto started = std::make_shared<Event>(true);
    SafeItem<ErrorInfo> error = input ? m_wrapper.InitAudioInputDevice(name) : m_wrapper.InitAudioOutputDevice(name);
    // If opening fails, no start is attempted and the direction stays not running.
    if (error)
        return error;
    if (input)
        m_wrapper.StartAudioInputHardware(started, error, true);
    else
        m_wrapper.StartAudioOutputHardware(started, error, true);
    SVArray<Event*, Event*> events;
    events.Add(started.get());
    WaitOnEvents(events, kStartTimeoutMs);
    // The wait's result is not checked here; only error decides whether the direction is marked
    // running.
    if (!error)
        SetRunning(input, true);
    return error;
}

void AudioManagerImp::StartAudioHardware(
    Event* done, SafeItem<ErrorInfo>& error, String micName, int micChannels, String spkName, int spkChannels)
{
    error = {};
    if (micChannels > 0) {
        // For each capture start, the offset and the callback count restart from zero.
        m_captureOffset = 0;
        m_captureCallbacks.store(0);
        error = StartDirection(true, micName);
    }
    // The speaker starts only if the microphone started, or if the microphone was not asked for.
    if (spkChannels > 0 && !error) {
        m_outputOffset = 0;
        error = StartDirection(false, spkName);
        if (error && InputDeviceStarted()) {
            // A take needs both devices: the microphone is not left running alone.
            SafeItem<ErrorInfo> ignored;
            Event stopped(true);
            // Uses its own error and event, so the speaker's start error is what this call
            // returns.
            StopAudioHardware(&stopped, ignored, true, false);
        }
    }
    // Set on every path, so the caller's wait always ends.
    done->Set();
}

SafeItem<ErrorInfo> AudioManagerImp::StopDirection(bool input)
{
    // The thread lives on this stack and is awaited before return, so its references to the
    // wrapper and the counter stay valid.
    DeviceStopThread thread(m_wrapper, input, input ? m_captureCallbacks : m_outputCallbacks);
    // If the thread cannot start, the direction stays marked running.
    if (ErrorInfo* failed = thread.StartRunning())
        return SafeItem<ErrorInfo>(failed);
    thread.AwaitStoppedRunning();
    // Marked stopped even when the wrapper's stop reported an error.
    SetRunning(input, false);
    return thread.Error();
}

void AudioManagerImp::StopAudioHardware(Event* done, SafeItem<ErrorInfo>& error, bool input, bool output)
{
    error = {};
    if (input && InputDeviceStarted())
        error = StopDirection(true);
    if (output && OutputDeviceStarted()) {
        SafeItem<ErrorInfo> outputError = StopDirection(false);
        // Both directions are stopped. When both fail, the input's error is returned; the output's
        // error is returned only if the input stopped cleanly.
        if (!error)
            error = outputError;
    }
    done->Set();
}

void AudioManagerImp::SetRunning(bool input, bool running)
{
    // Guarded by the same mutex that InputDeviceStarted and OutputDeviceStarted take.
    std::lock_guard lock(m_lock);
    (input ? m_inputRunning : m_outputRunning) = running;
}

} // namespace Orvex
