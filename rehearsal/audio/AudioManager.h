#pragma once

#include "audio/managers/AudioCaptureManager.h"
#include "audio/managers/AudioOutputManager.h"
#include "rehearsal/app/DeviceCheckOrigin.h"
#include "rehearsal/audio/CuemoraAudioDeviceManager.h"
#include "rehearsal/audio/CuemoraRecordingDeck.h"
#include "rehearsal/audio/LineAudioLoop.h"
#include "speech/DeckSpeechPlayback.h"

#include <atomic>
#include <functional>
#include <mutex>

class AppServices;

// The application's audio controller: owns the device manager, the capture and output
// managers and the recording deck over them, through which speech plays too, and the
// line audio loop that records a member's lines and plays them back. It checks for
// devices at start-up, shows the device page and hands the chosen devices to the
// managers. Owned by the application, which it must not outlive; the loop is stopped
// before anything it uses goes.
class AudioManager final : private LineAudioLoop::Client {
public:
    // Over PortAudio when `devices` is empty, else over the imps it makes (tests).
    AudioManager(AppServices& app, Orvex::InOutDeviceManager::ImpFactory devices);
    ~AudioManager();

    // The bell that rings before each line, in the local web folder.
    static constexpr const wchar_t* kBellFileName = L"percussion glockenspiel3.wav";

    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    Orvex::RecordingDeck& Deck() { return m_deck; }

    // Where takes go; borrowed, set once by the application before any recording.
    void SetTakeStore(TakeStore* store);
    // Called on the loop's thread when the loop ended by itself: a single recording is
    // done, a scene was played to its end, or a take could not be started or saved
    // (`error`, else empty).
    void SetLoopEndedHandler(std::function<void(const Orvex::String& error)> handler);
    // Called on the loop's thread when a line of a rehearsed scene could not be played.
    void SetLineNotPlayedHandler(std::function<void(const PlaybackLine& line, const Orvex::String& error)> handler);
    // Speaks a character's name in the chosen prompt voice and returns once it is spoken.
    void SetNameSpeaker(std::function<void(const Orvex::String& name)> speaker);

    void TakedownAudioOnPause() { m_deck.TakedownAudioOnPause(); }
    void ReinstateAudioOnResume() { m_deck.ReinstateAudioOnResume(); }
    bool PreemptiveMicrophonePermissionGranted(bool& flag);
    void DebuggingHook() { }

    // Whether the member records lines in the current job; stored in the settings.
    void SetRecordingTheScript(bool recording);
    bool RecordingTheScript() const { return m_recordingTheScript; }

    // The line audio loop (it runs on the application's pool).
    void KickOffLineAudioLoop(bool playerMode) { (void)m_loop.KickOffLineAudioLoop(playerMode); }
    bool RecordingLoopActive() const { return m_loop.RecordingLoopActive(); }
    // The loop runs for playback only.
    bool PlayerModeActive() const { return m_loop.PlayerMode(); }
    // Stops the loop, throwing away a take in progress, and waits for it (at most 5 s).
    void PauseRecording() { m_loop.PauseRecording(); }
    // The next take re-records `path`, and the loop ends once it is saved.
    bool RequestSingleRecording(Orvex::String path);
    // The take file for the next new line, numbered by "LineLabelNo", which moves on.
    Orvex::String MakeNextLineFilepath();
    // Every take started since the program started, in order.
    Orvex::VArray<Orvex::String> TakeList() const;
    Orvex::String CurrentTakePath() const { return m_loop.CurrentTakePath(); }
    void PlaySingleRecording(Orvex::String path) { m_loop.PlaySingleRecording(path); }
    void PlayAllRecording(const Orvex::VArray<Orvex::String>& paths) { m_loop.PlayAllRecording(paths); }
    bool PlayingAll() const { return m_loop.PlayingAll(); }
    void InterruptAnyPlayback() { m_loop.InterruptAnyPlayback(); }

    // Rehearsing a scene with the player: the lines of the selection from the start, or
    // from where the loop stopped. The skips and the history read the player's settings.
    void PlayAllFinalMix(std::vector<PlaybackLine> lines) { m_loop.PlayAllFinalMix(std::move(lines)); }
    void ResumePlayAllFinalMix() { m_loop.ResumePlayAllFinalMix(); }
    void SkipCurrentFinalMixLines(int n);
    void ReinstateFinalMixLines(int n);
    void ReplayInterruptedLine() { m_loop.ReplayInterruptedLine(); }
    bool CurrentLineForActor();
    void MakeCurrentLineImmediatelySpeakable() { m_loop.MakeCurrentLineImmediatelySpeakable(); }
    bool RehearsalUnfinished() const { return m_loop.RehearsalUnfinished(); }
    std::vector<PlaybackLine> PendingLines() const { return m_loop.PendingLines(); }
    std::vector<PlaybackLine> PlayedLines() const { return m_loop.PlayedLines(); }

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
    // The loop's client.
    Orvex::SafeItem<Orvex::ErrorInfo> StartTake(const Orvex::String& path, Orvex::CaptureAnalyser::Callback opening,
        Orvex::CaptureAnalyser::Callback trailing, void* user) override;
    Orvex::SafeItem<Orvex::ErrorInfo> StartPlayback(const Orvex::String& path, Orvex::Event* done) override;
    Orvex::SafeItem<Orvex::ErrorInfo> StopRunning(bool discard) override { return m_deck.StopRunning(discard); }
    Orvex::String BellPath() override;
    bool AutoPlayback() override;
    Orvex::String NextTakePath() override { return MakeNextLineFilepath(); }
    void LoopEndedByItself(const Orvex::String& error) override;
    PlayerSettings ReadPlayerSettings() override;
    void SpeakCharacterName(const Orvex::String& name) override;
    Orvex::String ListeningPath() override;
    void LineNotPlayed(const PlaybackLine& line, const Orvex::String& error) override;

    // The device page with these devices listed and the chosen ones selected.
    void ShowDevicePage(const Orvex::VArray<Orvex::String>& microphones, const Orvex::VArray<Orvex::String>& speakers,
        Orvex::String microphone, Orvex::String speaker);

    AppServices& m_app;
    std::atomic<::DeviceCheckOrigin> m_origin { ::DeviceCheckOrigin::StartUp };
    std::atomic<bool> m_recordingTheScript { false };
    CuemoraAudioDeviceManager m_devices;
    Orvex::AudioCaptureManager m_capture { m_devices };
    Orvex::AudioOutputManager m_output { m_devices };
    CuemoraRecordingDeck m_deck;
    Orvex::DeckSpeechPlayback m_speech { m_deck };
    std::atomic<TakeStore*> m_takeStore { nullptr };
    mutable std::mutex m_lock;
    Orvex::VArray<Orvex::String> m_takes;
    std::function<void(const Orvex::String&)> m_loopEnded;
    std::function<void(const PlaybackLine&, const Orvex::String&)> m_lineNotPlayed;
    std::function<void(const Orvex::String&)> m_nameSpeaker;
    // Last, so that it is stopped first.
    LineAudioLoop m_loop;
};
