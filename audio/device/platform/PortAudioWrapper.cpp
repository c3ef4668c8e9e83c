#include "audio/device/platform/PortAudioWrapper.h"

#include "audio/device/DeviceThreadProbe.h"
#include "foundation/ErrorLog.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <portaudio.h>

#include <algorithm>
#include <mutex>

namespace Orvex {

namespace {

    // Rates tried after the preferred one, in this order, when a device refuses it.
    constexpr double kFallbackRates[] = { 44100, 32000, 24000, 22050, 16000, 11025, 8000 };
    // A device that reports more latency than this reports nonsense.
    constexpr double kMostLatencyMs = 5000;

    std::mutex s_instanceLock;
    PortAudioWrapper* s_instance = nullptr;
    int s_users = 0;

    // ALSA reports every plugin it cannot load while PortAudio probes the devices (jack,
    // oss, surround layouts of cards that have none); those reports are not errors of ours.
    void QuietAlsaReport(const char*, int, const char*, int, const char*, ...) { }

    void QuietJackReport(const char*) { }

    // PortAudio's JACK host API reports on standard error that no JACK server runs, which is
    // the normal case here. libjack comes in with PortAudio when it is installed at all, so
    // its report functions are looked up rather than linked.
    void QuietJack()
    {
        using SetReporter = void (*)(void (*)(const char*));
        for (const char* name : { "jack_set_error_function", "jack_set_info_function" }) {
            if (auto set = reinterpret_cast<SetReporter>(dlsym(RTLD_DEFAULT, name)))
                set(QuietJackReport);
        }
    }

    int CaptureStreamCallback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
        PaStreamCallbackFlags, void* data)
    {
        DeviceThreadProbe::Scope probe;
        auto& direction = *static_cast<PortAudioWrapper::Direction*>(data);
        // Acquire: the start's stores (the event among them) happen before this callback.
        if (direction.startPending.exchange(false, std::memory_order_acq_rel))
            direction.startSetter.SetSoon(direction.startEvent.get());
        if (direction.captureCallback && input)
            direction.captureCallback(direction.user, input, frames);
        return paContinue;
    }

    // How long the device will take to play the first frame of this buffer: PortAudio's
    // times for this callback where the host API gives them (ALSA asks the device, through
    // the sound server when there is one), else the latency the stream was opened with.
    double OutputLatencyMs(const PortAudioWrapper::Direction& direction, const PaStreamCallbackTimeInfo* time)
    {
        if (time && (time->outputBufferDacTime != 0 || time->currentTime != 0)) {
            const double ms = (time->outputBufferDacTime - time->currentTime) * 1000.0;
            if (ms >= 0 && ms < kMostLatencyMs)
                return ms;
        }
        return direction.openLatencyMs;
    }

    int OutputStreamCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
        PaStreamCallbackFlags, void* data)
    {
        DeviceThreadProbe::Scope probe;
        auto& direction = *static_cast<PortAudioWrapper::Direction*>(data);
        // Acquire: the start's stores (the event among them) happen before this callback.
        if (direction.startPending.exchange(false, std::memory_order_acq_rel))
            direction.startSetter.SetSoon(direction.startEvent.get());
        if (direction.outputCallback)
            direction.outputCallback(direction.user, output, frames, OutputLatencyMs(direction, time));
        else
            std::fill_n(static_cast<float*>(output), frames * static_cast<unsigned long>(direction.openChannels), 0.0f);
        return paContinue;
    }

    SafeItem<ErrorInfo> MakeError(const wchar_t* text, const String& name)
    {
        return SafeItem<ErrorInfo>(new ErrorInfo(String(text) + name));
    }

} // namespace

PortAudioWrapperInterface& CreatePortAudio()
{
    std::lock_guard lock(s_instanceLock);
    if (!s_instance)
        s_instance = new PortAudioWrapper();
    ++s_users;
    return *s_instance;
}

void DestroyPortAudio()
{
    std::lock_guard lock(s_instanceLock);
    if (s_users > 0 && --s_users == 0) {
        delete s_instance;
        s_instance = nullptr;
    }
}

PortAudioWrapper::PortAudioWrapper() { m_output.input = false; }

// PortAudio probes every device of the system when it starts, which takes a noticeable
// time: it starts with the first call that needs the devices, not with the program.
void PortAudioWrapper::EnsureContext()
{
    if (m_contextTried)
        return;
    m_contextTried = true;
    snd_lib_error_set_handler(QuietAlsaReport);
    QuietJack();
    const PaError result = Pa_Initialize();
    m_contextValid = result == paNoError;
    if (!m_contextValid) {
        ErrorInfo* error = new ErrorInfo(String(L"Audio devices unavailable: ") + FromUTF8(Pa_GetErrorText(result)));
        LogAndResetError(error);
    }
}

PortAudioWrapper::~PortAudioWrapper()
{
    CloseStream(m_capture);
    CloseStream(m_output);
    if (m_contextValid)
        Pa_Terminate();
}

void PortAudioWrapper::RegisterCaptureCallback(CaptureCallback callback, void* user)
{
    m_capture.captureCallback = callback;
    m_capture.user = user;
}

void PortAudioWrapper::RegisterOutputCallback(OutputCallback callback, void* user)
{
    m_output.outputCallback = callback;
    m_output.user = user;
}

void PortAudioWrapper::RegisterPrepareCallback(PrepareCallback callback, void* user)
{
    m_prepare = callback;
    m_prepareUser = user;
}

VArray<String> PortAudioWrapper::GetMicrophones()
{
    ListDevices();
    return m_capture.names;
}

VArray<String> PortAudioWrapper::GetSpeakers()
{
    ListDevices();
    return m_output.names;
}

// The lists are made once: device indices stay valid only while PortAudio is not
// re-initialised, and the names are what the user's choice is stored as.
void PortAudioWrapper::ListDevices()
{
    EnsureContext();
    if (!m_contextValid || (!m_capture.names.IsEmpty() && !m_output.names.IsEmpty()))
        return;
    const PaHostApiIndex hostApi = Pa_GetDefaultHostApi();
    if (hostApi < 0)
        return;
    m_capture.names = {};
    m_capture.indices = {};
    m_output.names = {};
    m_output.indices = {};
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex index = 0; index < count; ++index) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        if (!info || info->hostApi != hostApi)
            continue;
        const String name = FromUTF8(info->name);
        for (Direction* direction : { &m_capture, &m_output }) {
            const int channels = direction->input ? info->maxInputChannels : info->maxOutputChannels;
            if (channels <= 0 || direction->names.Find(name) >= 0)
                continue;
            const unsigned long at = direction->names.AddWithSort(name);
            direction->indices.Insert(index, at);
        }
    }
}

void PortAudioWrapper::HardwareSetPreferredInputSamplingParameters(
    std::type_index, double rate, double durationMs, int channels)
{
    m_capture.preferredRate = rate;
    m_capture.preferredDurationMs = durationMs;
    m_capture.preferredChannels = channels;
}

void PortAudioWrapper::HardwareSetPreferredOutputSamplingParameters(
    std::type_index, double rate, double durationMs, int channels)
{
    m_output.preferredRate = rate;
    m_output.preferredDurationMs = durationMs;
    m_output.preferredChannels = channels;
}

void PortAudioWrapper::ChosenParameters(
    const Direction& direction, AudioBuffersFormat& fmt, double& rate, unsigned& frames, int& channels)
{
    rate = direction.openRate;
    frames = static_cast<unsigned>(rate * direction.preferredDurationMs / 1000.0);
    channels = direction.openChannels;
    fmt = channels == 2 ? TwoChannelsInterleaved : OneChannel;
}

void PortAudioWrapper::HardwareGetChosenInputSamplingParameters(
    AudioBuffersFormat& fmt, double& rate, unsigned& frames, int& channels, std::type_index)
{
    ChosenParameters(m_capture, fmt, rate, frames, channels);
}

void PortAudioWrapper::HardwareGetChosenOutputSamplingParameters(
    AudioBuffersFormat& fmt, double& rate, unsigned& frames, int& channels, std::type_index)
{
    ChosenParameters(m_output, fmt, rate, frames, channels);
}

NonSortableVArray<double> PortAudioWrapper::CandidateRates(double preferred)
{
    NonSortableVArray<double> rates;
    rates.Add(preferred);
    for (double rate : kFallbackRates) {
        if (rate != preferred)
            rates.Add(rate);
    }
    return rates;
}

SafeItem<ErrorInfo> PortAudioWrapper::InitAudioInputDevice(String name)
{
    return ChooseDevice(m_capture, name, L"Cannot find microphone ");
}

SafeItem<ErrorInfo> PortAudioWrapper::InitAudioOutputDevice(String name)
{
    return ChooseDevice(m_output, name, L"Cannot find headphone-speaker ");
}

SafeItem<ErrorInfo> PortAudioWrapper::ChooseDevice(Direction& direction, String name, const wchar_t* notFound)
{
    ListDevices();
    if (name.IsEmpty()) {
        // No choice made yet: the system's default device of that direction.
        const PaDeviceIndex index = !m_contextValid
            ? paNoDevice
            : (direction.input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice());
        const PaDeviceInfo* info = index == paNoDevice ? nullptr : Pa_GetDeviceInfo(index);
        if (!info)
            return MakeError(notFound, name);
        direction.chosenName = FromUTF8(info->name);
        direction.chosenIndex = index;
        return {};
    }
    const long at = direction.names.Find(name);
    if (at < 0)
        return MakeError(notFound, name);
    direction.chosenName = name;
    direction.chosenIndex = direction.indices[static_cast<unsigned long>(at)];
    return {};
}

bool PortAudioWrapper::TryOpen(Direction& direction, double rate, int channels, unsigned long frames)
{
    const PaDeviceInfo* info = Pa_GetDeviceInfo(direction.chosenIndex);
    if (!info)
        return false;
    PaStreamParameters parameters {};
    parameters.device = direction.chosenIndex;
    parameters.channelCount = channels;
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = direction.input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
    PaStream* stream = nullptr;
    const PaError result
        = Pa_OpenStream(&stream, direction.input ? &parameters : nullptr, direction.input ? nullptr : &parameters, rate,
            frames, paClipOff, direction.input ? CaptureStreamCallback : OutputStreamCallback, &direction);
    if (result != paNoError)
        return false;
    direction.stream = stream;
    direction.openRate = rate;
    direction.openChannels = channels;
    const PaStreamInfo* opened = Pa_GetStreamInfo(stream);
    direction.openLatencyMs = opened ? 1000.0 * (direction.input ? opened->inputLatency : opened->outputLatency) : 0;
    return true;
}

SafeItem<ErrorInfo> PortAudioWrapper::OpenDevice(Direction& direction)
{
    const long at = direction.chosenIndex < 0 ? -1 : direction.names.Find(direction.chosenName);
    if (at < 0)
        return MakeError(
            direction.input ? L"Cannot find microphone " : L"Cannot find speaker - headphones ", direction.chosenName);

    const NonSortableVArray<double> rates = CandidateRates(direction.preferredRate);
    const int otherChannels = direction.preferredChannels == 2 ? 1 : 2;
    for (int channels : { direction.preferredChannels, otherChannels }) {
        for (double rate : rates) {
            if (TryOpen(direction, rate, channels,
                    static_cast<unsigned long>(rate * direction.preferredDurationMs / 1000.0)))
                return {};
        }
    }
    // Last, the device's own rate and period. The buffers are read as one or two
    // channels, so a device that offers more is opened with two.
    const PaDeviceInfo* info = Pa_GetDeviceInfo(direction.chosenIndex);
    if (info) {
        const int channels = std::min(direction.input ? info->maxInputChannels : info->maxOutputChannels, 2);
        if (channels > 0 && TryOpen(direction, info->defaultSampleRate, channels, paFramesPerBufferUnspecified))
            return {};
    }
    return MakeError(direction.input ? L"Could not set up microphone " : L"Could not set up speaker-headphones ",
        direction.chosenName);
}

void PortAudioWrapper::StartAudioInputHardware(std::shared_ptr<Event> done, SafeItem<ErrorInfo>& error, bool start)
{
    Start(m_capture, std::move(done), error, start);
}

void PortAudioWrapper::StartAudioOutputHardware(std::shared_ptr<Event> done, SafeItem<ErrorInfo>& error, bool start)
{
    Start(m_output, std::move(done), error, start);
}

void PortAudioWrapper::Start(Direction& direction, std::shared_ptr<Event> done, SafeItem<ErrorInfo>& error, bool start)
{
    if (!start) {
        CloseStream(direction);
        done->Set();
        return;
    }
    // A stream still open from a start that was never stopped is closed first: its
    // callbacks must end before the start event is replaced.
    CloseStream(direction);
    done->Reset();
    direction.startEvent = done;
    direction.startPending.store(true, std::memory_order_release);
    error = OpenDevice(direction);
    if (!error) {
        // The stream is open and not started: no callback runs while the callee prepares,
        // and Pa_StartStream orders what it did before the first callback.
        if (m_prepare)
            m_prepare(m_prepareUser, direction.input);
        if (Pa_StartStream(direction.stream) != paNoError)
            error = SafeItem<ErrorInfo>(new ErrorInfo(L"Failed to start playback device"));
    }
    if (error) {
        CloseStream(direction);
        done->Set();
    }
}

void PortAudioWrapper::CloseStream(Direction& direction)
{
    if (direction.stream) {
        // Aborted: it returns once the last callback has ended, without waiting out the
        // buffers. A microphone has nothing to drain (whatever it still holds was heard
        // after the take was done). A speaker would not be drained either (PortAudio's
        // ALSA stop drops what the device and the sound server still hold, about a tenth
        // of a second), so the output manager reports a file done only once that time has
        // passed after its end; what is left then is silence, which a stop would only wait
        // out, some 40 ms between one line and the next.
        Pa_AbortStream(direction.stream);
        Pa_CloseStream(direction.stream);
        direction.stream = nullptr;
    }
    direction.startPending.store(false, std::memory_order_relaxed);
    // The last callback may have asked for the start event to be set: that must be done
    // before the event is let go.
    direction.startSetter.Flush();
    direction.startEvent.reset();
}

} // namespace Orvex
