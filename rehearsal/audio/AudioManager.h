#pragma once

#include "audio/deck/RecordingDeck.h"
#include "audio/managers/AudioCaptureManager.h"
#include "audio/managers/AudioOutputManager.h"
#include "rehearsal/app/DeviceCheckOrigin.h"
#include "rehearsal/audio/CuemoraAudioDeviceManager.h"
#include "speech/DeckSpeechPlayback.h"

#include <atomic>

class AppServices;

// The application's audio controller: owns the device manager, the capture and output
// managers and the recording deck over them, through which speech plays too. It checks
// for devices at start-up, shows the device page and hands the chosen devices to the
// managers. Owned by the application, which it must not outlive.
class AudioManager {
public:
    // Over PortAudio when `devices` is empty, else over the imps it makes (tests).
    AudioManager(AppServices& app, Orvex::InOutDeviceManager::ImpFactory devices);
    ~AudioManager();

    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    Orvex::RecordingDeck& Deck() { return m_deck; }

    void TakedownAudioOnPause() { m_deck.TakedownAudioOnPause(); }
    void ReinstateAudioOnResume() { m_deck.ReinstateAudioOnResume(); }
    bool PreemptiveMicrophonePermissionGranted(bool& flag);
    void DebuggingHook() { }

    // Whether the member records lines in the current job; stored in the settings.
    void SetRecordingTheScript(bool recording);
    bool RecordingTheScript() const { return m_recordingTheScript; }

    // At start-up: true when both devices are chosen and start-up
    // may go on. False when the device page is shown (always from the More tab), or when
    // a microphone or a speaker is missing, which is said in a box before the program
    // quits.
    bool TestForAudioDevices(DeviceCheckOrigin origin);
    // The device page with the connected devices, the chosen ones selected; at start-up
    // only when a choice is missing.
    void ShowAudioDeviceScreen(DeviceCheckOrigin origin);
    // Stores the two names and hands them to the managers, which open them at the next
    // start of the devices.
    void SetAudioDeviceNames(Orvex::String microphone, Orvex::String speaker);
    // The origin of the last device check or device page.
    ::DeviceCheckOrigin DeviceCheckOrigin() const { return m_origin; }

private:
    // The device page with these devices listed and the chosen ones selected.
    void ShowDevicePage(const Orvex::VArray<Orvex::String>& microphones, const Orvex::VArray<Orvex::String>& speakers,
        Orvex::String microphone, Orvex::String speaker);

    AppServices& m_app;
    std::atomic<::DeviceCheckOrigin> m_origin { ::DeviceCheckOrigin::StartUp };
    std::atomic<bool> m_recordingTheScript { false };
    CuemoraAudioDeviceManager m_devices;
    Orvex::AudioCaptureManager m_capture { m_devices };
    Orvex::AudioOutputManager m_output { m_devices };
    Orvex::RecordingDeck m_deck;
    Orvex::DeckSpeechPlayback m_speech { m_deck };
};
