/*
 * Connects the application's settings and pages to the audio devices and to the line audio loop.
 * Construction fixes the deck's recording and playback formats and routes speech through the deck.
 * As the loop's client, this class starts takes and playbacks on the deck, names take files and
 * reads the player settings. It passes loop events to handlers that the application installs; each
 * handler is copied under m_lock and called outside it. Device checks list the connected devices,
 * store the chosen names, and show the device page when a choice is missing or the More tab asks
 * for it.
 */
#include "rehearsal/audio/AudioManager.h"

#include "foundation/ErrorLog.h"
#include "foundation/ParsableText.h"
#include "foundation/TextUtilities.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/audio/TakeStore.h"
#include "speech/platform/SpeechClass.h"
#include "storage/BaseFile.h"
#include "webforms/DisplayWaitTask.h"

#include <typeinfo>

using namespace Orvex;

namespace {

const wchar_t* const kCrLf = L"\r\n";

// Lines are recorded as 16 kHz mono 16-bit samples in 60 ms buffers and played as
// 48 kHz stereo float in buffers of the same length.
constexpr double kRecordingRate = 16000;
constexpr int kRecordingFrames = 960;
constexpr double kPlaybackRate = 48000;
constexpr int kPlaybackFrames = 2880;

} // namespace

// By the time this body runs, declaration order has built m_capture and m_output over m_devices,
// and m_deck over both. m_loop is built last.
AudioManager::AudioManager(AppServices& app, InOutDeviceManager::ImpFactory devices)
    : m_app(app)
    , m_devices(std::move(devices))
    , m_deck(&m_capture, &m_output, app.Pool())
    , m_loop(*this, app.Pool())
{
    // The type picks the sample format: one channel of short for recording, and two channels of
    // float for playback.
    m_deck.SetRecordingFormat(typeid(short), kRecordingRate, kRecordingFrames, 1);
    m_deck.SetPlaybackFormat(typeid(float), kPlaybackRate, kPlaybackFrames, 2);
    // Spoken names and test phrases come out of the chosen speaker like every other sound.
    SpeechClass::Shared().SetPlayback(&m_speech);
}

AudioManager::~AudioManager()
{
    // The loop is stopped before speech is detached, so its task no longer calls into the deck or
    // the handlers while members are being destroyed.
    m_loop.PauseRecording();
    SpeechClass::Shared().SetPlayback(nullptr);
}

void AudioManager::SetTakeStore(TakeStore* store)
{
    m_takeStore = store;
    m_deck.SetTakeStore(store);
}

void AudioManager::SetLoopEndedHandler(std::function<void(const String& error)> handler)
{
    std::lock_guard lock(m_lock);
    m_loopEnded = std::move(handler);
}

void AudioManager::SetLineNotPlayedHandler(std::function<void(const PlaybackLine& line, const String& error)> handler)
{
    std::lock_guard lock(m_lock);
    m_lineNotPlayed = std::move(handler);
}

void AudioManager::SetNameSpeaker(std::function<void(const String& name)> speaker)
{
    std::lock_guard lock(m_lock);
    m_nameSpeaker = std::move(speaker);
}

bool AudioManager::RequestSingleRecording(String path)
{
    // The loop stops any running take, keeping it, and remembers the path for the next take. This
    // always answers true.
    m_loop.RequestSingleRecording(path);
    return true;
}

String AudioManager::MakeNextLineFilepath()
{
    Settings& settings = m_app.AppSettings();
    int number = 0;
    settings.Get(Settings::kApplication, L"LineLabelNo", L"1") >> number;
    // A value read below 1 is taken as 1. The stored counter moves one past the number used.
    // Example: a stored "7" gives "7.wav" and stores "8".
    if (number < 1)
        number = 1;
    String next;
    next << number + 1;
    settings.Write(Settings::kApplication, L"LineLabelNo", next);
    TakeStore* store = m_takeStore;
    // Without a take store, the path begins with the separator alone. Example: folder F gives F,
    // the separator, then "7.wav".
    String path = store ? store->TakeFolder() : String();
    path << BaseFile::GetDirSeparator() << number << L".wav";
    std::lock_guard lock(m_lock);
    m_takes.Add(path);
    return path;
}

VArray<String> AudioManager::TakeList() const
{
    std::lock_guard lock(m_lock);
    return m_takes;
}

SafeItem<ErrorInfo> AudioManager::StartTake(
    const String& path, CaptureAnalyser::Callback opening, CaptureAnalyser::Callback trailing, void* user)
{
    // The analysis settings are reset for each take before both silence flags are set, so nothing
    // carries over from an earlier take.
    m_deck.ResetCaptureAnalysisSettings();
    m_deck.SetFlagOpeningSilence(LineAudioLoop::kOpeningSilenceMs, opening, user, true);
    m_deck.SetFlagTrailingSilence(LineAudioLoop::kTrailingSilenceMs, trailing, user);
    return m_deck.StartRecording(path);
}

SafeItem<ErrorInfo> AudioManager::StartPlayback(const String& path, Event* done)
{
    return m_deck.StartPlayback(path, done);
}

String AudioManager::BellPath() { return m_app.AppPages().LocalWebDir() + BaseFile::GetDirSeparator() + kBellFileName; }

bool AudioManager::AutoPlayback()
{
    // Any stored value other than "Auto" turns off the automatic playback of a fresh take. A
    // missing key counts as "Auto".
    return m_app.AppSettings().Get(Settings::kApplication, L"RecordingPlayback", L"Auto") == L"Auto";
}

void AudioManager::LoopEndedByItself(const String& error)
{
    // Because the handler is called outside m_lock, a handler that calls back into this object,
    // for instance to replace itself, does not block on the lock.
    std::function<void(const String&)> handler;
    {
        std::lock_guard lock(m_lock);
        handler = m_loopEnded;
    }
    if (handler)
        handler(error);
}

LineAudioLoop::Client::PlayerSettings AudioManager::ReadPlayerSettings()
{
    Settings& settings = m_app.AppSettings();
    // Only the exact value "Yes" turns a flag on, so a missing key leaves it off.
    auto yes = [&settings](const wchar_t* key) { return settings.Get(Settings::kApplication, key, String()) == L"Yes"; };
    PlayerSettings player;
    player.character = settings.Get(Settings::kApplication, L"PlayerCharacter", String());
    player.bell = yes(L"Bell");
    player.prompt = yes(L"Prompt");
    player.speakNames = yes(L"SpeakNames");
    player.speakBusiness = yes(L"SpeakBusiness");
    return player;
}

// Skips count lines using speakBusiness as read now: stage business counts toward n only when it
// is spoken.
void AudioManager::SkipCurrentFinalMixLines(int n) { m_loop.SkipFinalMixLines(n, ReadPlayerSettings().speakBusiness); }

void AudioManager::ReinstateFinalMixLines(int n)
{
    m_loop.ReinstateFinalMixLines(n, ReadPlayerSettings().speakBusiness);
}

bool AudioManager::CurrentLineForActor() { return m_loop.CurrentLineForActor(ReadPlayerSettings().character); }

void AudioManager::SpeakCharacterName(const String& name)
{
    std::function<void(const String&)> speaker;
    {
        std::lock_guard lock(m_lock);
        speaker = m_nameSpeaker;
    }
    if (!speaker)
        return;
    // The loop's two marker names are spoken as words in the native language instead of as the
    // markers themselves.
    if (name == LineAudioLoop::kStageManager)
        speaker(NATIVE(L"Stage Business"));
    else if (name == LineAudioLoop::kPrompt)
        speaker(NATIVE(L"Prompt"));
    else
        speaker(name);
}

String AudioManager::ListeningPath()
{
    // The capture is kept in memory and thrown away when listening stops: this file is
    // never written.
    TakeStore* store = m_takeStore;
    return (store ? store->TakeFolder() : String()) + BaseFile::GetDirSeparator() + L"listening.wav";
}

void AudioManager::LineNotPlayed(const PlaybackLine& line, const String& error)
{
    std::function<void(const PlaybackLine&, const String&)> handler;
    {
        std::lock_guard lock(m_lock);
        handler = m_lineNotPlayed;
    }
    if (handler)
        handler(line, error);
}

bool AudioManager::PreemptiveMicrophonePermissionGranted(bool& flag)
{
    LogToIDE(L"AudioManager :: PreemptiveMicrophonePermissionGranted 1");
    const bool granted = m_deck.PreemptiveMicrophonePermissionGranted(flag);
    LogToIDE(L"AudioManager :: PreemptiveMicrophonePermissionGranted 2");
    return granted;
}

void AudioManager::SetRecordingTheScript(bool recording)
{
    // The value in memory changes even when the settings write fails.
    m_recordingTheScript = recording;
    m_app.AppSettings().WriteYesNo(Settings::kApplication, L"RecordingScript", recording);
}

bool AudioManager::TestForAudioDevices(::DeviceCheckOrigin origin)
{
    m_origin = origin;
    // The wait page shows while the deck lists the devices. It is stopped, and waited for, before
    // any box or page appears.
    DisplayWaitTask& waitPage = m_app.WaitPage();
    waitPage.SetOverridableMsge(NATIVE(L"Getting audio devices"));
    const VArray<String> microphones = m_deck.GetMicrophones();
    const VArray<String> speakers = m_deck.GetSpeakers();
    waitPage.ForceStopRunning();
    waitPage.AwaitStoppedRunning();
    // Microphones are checked first. Either empty list ends the program after its box.
    if (microphones.IsEmpty()) {
        m_app.MsgBox(NATIVE(L"Problem finding any connected microphone device. Cuemora needs to use a microphone."));
        m_app.Quit();
        return false;
    }
    if (speakers.IsEmpty()) {
        m_app.MsgBox(
            NATIVE(L"Problem finding any connected audio output device. Cuemora needs a speaker or headphones."));
        m_app.Quit();
        return false;
    }
    const String microphone = m_app.AppSettings().Get(Settings::kApplication, L"AudioInputDevice", String());
    const String speaker = m_app.AppSettings().Get(Settings::kApplication, L"AudioOutputDevice", String());
    // From the More tab the page always shows, with the stored choices selected. Otherwise it
    // shows only when either name was never stored. Stored names are not compared with the
    // connected lists.
    if (origin == ::DeviceCheckOrigin::MoreTab || microphone.IsEmpty() || speaker.IsEmpty()) {
        ShowDevicePage(microphones, speakers, microphone, speaker);
        return false;
    }
    SetAudioDeviceNames(microphone, speaker);
    return true;
}

void AudioManager::ShowAudioDeviceScreen(::DeviceCheckOrigin origin)
{
    m_origin = origin;
    const VArray<String> microphones = m_deck.GetMicrophones();
    const VArray<String> speakers = m_deck.GetSpeakers();
    const String microphone = m_app.AppSettings().Get(Settings::kApplication, L"AudioInputDevice", String());
    const String speaker = m_app.AppSettings().Get(Settings::kApplication, L"AudioOutputDevice", String());
    // Unlike TestForAudioDevices, this shows no box and does not quit when a list is empty.
    if (origin != ::DeviceCheckOrigin::MoreTab && !microphone.IsEmpty() && !speaker.IsEmpty())
        return;
    ShowDevicePage(microphones, speakers, microphone, speaker);
}

void AudioManager::ShowDevicePage(
    const VArray<String>& microphones, const VArray<String>& speakers, String microphone, String speaker)
{
    Pages& pages = m_app.AppPages();
    ParsableText lines(pages.ReadTemplate(pages.PageName(L"audiodevices")));
    lines.lineMode = true;
    String page;
    page.SetBufferIncrementSize(4096);
    String line;
    // Each template line is copied, followed by the options when it is the Microphones or the
    // Speakers select. AddSelectionList answers whether the line matched, so a line is tried as
    // Speakers only when it is not Microphones.
    while (lines.GetNextElem(&line)) {
        page << line << kCrLf;
        if (!pages.AddSelectionList(line, L"name=\"Microphones\"", microphones, page, microphone))
            pages.AddSelectionList(line, L"name=\"Speakers\"", speakers, page, speaker);
    }
    // An empty template yields an empty page, and then nothing is shown.
    if (page.IsEmpty())
        return;
    pages.ShowHtml(L"tmp", page);
}

void AudioManager::SetAudioDeviceNames(String microphone, String speaker)
{
    // The write results are not checked: the managers get the names either way, and use them when
    // the devices next start.
    m_app.AppSettings().Write(Settings::kApplication, L"AudioInputDevice", microphone);
    m_app.AppSettings().Write(Settings::kApplication, L"AudioOutputDevice", speaker);
    m_capture.SetMicToUse(microphone);
    m_output.SetSpkrToUse(speaker);
}
