/*
 * Forwards each device call to an imp made by the factory and registers itself as the process's
 * one manager. The constructor claims the registration with a compare-exchange, and the destructor
 * releases it only if it still holds it. Each start or stop builds its own Event and error item,
 * hands both to the imp, and returns the error item the imp filled in. On resume the imp is
 * replaced and bound again to the capture and output managers.
 */
#include "audio/device/InOutDeviceManager.h"

#include "audio/device/AudioManagerImp.h"

#include <atomic>
#include <cassert>

namespace Orvex {

namespace {

    std::atomic<InOutDeviceManager*> s_instance { nullptr };

} // namespace

InOutDeviceManager::InOutDeviceManager()
    : InOutDeviceManager(ImpFactory())
{
}

InOutDeviceManager::InOutDeviceManager(ImpFactory factory)
    : m_factory(factory ? std::move(factory) : [] { return std::make_unique<AudioManagerImp>(); })
    , m_imp(m_factory())
{
    InOutDeviceManager* expected = nullptr;
    // This succeeds only while no manager is registered. A second manager leaves the first one
    // registered, and the assert catches that only in debug builds.
    const bool first = s_instance.compare_exchange_strong(expected, this);
    assert(first && "one device manager per process");
    (void)first;
}

InOutDeviceManager::~InOutDeviceManager()
{
    InOutDeviceManager* self = this;
    // This clears the registration only if it points at this object, so a second manager that
    // never registered cannot erase the first one's.
    s_instance.compare_exchange_strong(self, nullptr);
}

InOutDeviceManager* InOutDeviceManager::Instance() { return s_instance.load(); }

void InOutDeviceManager::SetAudioCaptureManagerInterface(AudioCaptureManagerInterface* capture)
{
    m_imp->SetCaptureInterface(capture);
}

void InOutDeviceManager::SetAudioOutputManagerInterface(AudioOutputManagerInterface* output)
{
    m_imp->SetOutputInterface(output);
}

VArray<String> InOutDeviceManager::GetDevices(bool input) { return m_imp->GetDevices(input); }

bool InOutDeviceManager::PreemptiveMicrophonePermissionGranted(bool& flag)
{
    return m_imp->PreemptiveMicrophonePermissionGranted(flag);
}

void InOutDeviceManager::HardwareSetPreferredInputSamplingParameters(
    std::type_index type, double rate, double durationMs, int channels)
{
    m_imp->HardwareSetPreferredInputSamplingParameters(type, rate, durationMs, channels);
}

void InOutDeviceManager::HardwareSetPreferredOutputSamplingParameters(
    std::type_index type, double rate, double durationMs, int channels)
{
    m_imp->HardwareSetPreferredOutputSamplingParameters(type, rate, durationMs, channels);
}

SafeItem<ErrorInfo> InOutDeviceManager::StartAudioInputHardware(String micName, int channels)
{
    Event done(true);
    SafeItem<ErrorInfo> error;
    // An input-only start gives an empty speaker name and 0 speaker channels.
    m_imp->StartAudioHardware(&done, error, micName, channels, String(), 0);
    return error;
}

SafeItem<ErrorInfo> InOutDeviceManager::StopAudioInputHardware()
{
    Event done(true);
    SafeItem<ErrorInfo> error;
    // Here the first flag is always true and the second false. StopAudioOutputHardware instead
    // sets the first from whether `capture` is given, and the second to true.
    m_imp->StopAudioHardware(&done, error, true, false);
    return error;
}

SafeItem<ErrorInfo> InOutDeviceManager::StartAudioOutputHardware(
    String spkName, int spkChannels, String micName, int micChannels)
{
    Event done(true);
    SafeItem<ErrorInfo> error;
    m_imp->StartAudioHardware(&done, error, micName, micChannels, spkName, spkChannels);
    return error;
}

SafeItem<ErrorInfo> InOutDeviceManager::StopAudioOutputHardware(AudioCaptureManagerInterface* capture)
{
    Event done(true);
    SafeItem<ErrorInfo> error;
    m_imp->StopAudioHardware(&done, error, capture != nullptr, true);
    return error;
}

bool InOutDeviceManager::OutputDeviceStarted() { return m_imp->OutputDeviceStarted(); }

bool InOutDeviceManager::InputDeviceStarted() { return m_imp->InputDeviceStarted(); }

void InOutDeviceManager::CancelAudioManagerImpOnResume(
    AudioCaptureManagerInterface* capture, AudioOutputManagerInterface* output)
{
    // The old imp is destroyed before the factory runs, so two imps never exist at once.
    m_imp.reset();
    m_imp = m_factory();
    // A new imp knows no managers until both interfaces are set on it again.
    m_imp->SetCaptureInterface(capture);
    m_imp->SetOutputInterface(output);
}

} // namespace Orvex
