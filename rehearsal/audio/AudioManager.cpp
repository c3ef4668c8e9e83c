#include "rehearsal/audio/AudioManager.h"

#include "audio/managers/AudioMessages.h"
#include "foundation/ErrorLog.h"
#include "foundation/ParsableText.h"
#include "foundation/TextUtilities.h"
#include "frame/AppMessage.h"
#include "rehearsal/LimelitApp.h"
#include "speech/platform/SpeechClass.h"
#include "storage/AppConfig.h"
#include "storage/BaseFile.h"
#include "webforms/WebFormHandler.h"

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

AudioManager::AudioManager(LimelitApp* app, InOutDeviceManager::ImpFactory devices)
    : m_app(app)
    , m_devices(std::move(devices))
    , m_deck(&m_capture, &m_output, app->Pool())
{
    app->SetUnknownMessageHandler(&HandleAudioMessage);
    m_deck.SetRecordingFormat(typeid(short), kRecordingRate, kRecordingFrames, 1);
    m_deck.SetPlaybackFormat(typeid(float), kPlaybackRate, kPlaybackFrames, 2);
    // Spoken names and test phrases come out of the chosen speaker like every other sound.
    SpeechClass::Shared().SetPlayback(&m_speech);
}

AudioManager::~AudioManager()
{
    SpeechClass::Shared().SetPlayback(nullptr);
    m_app->SetUnknownMessageHandler(nullptr);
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
    m_recordingTheScript = recording;
    delete m_app->Config()->WriteProfileStr(L"Application", L"RecordingScript", recording ? L"yes" : L"no");
}

bool AudioManager::TestForAudioDevices(int origin)
{
    m_origin = origin;
    m_app->WaitPage().SetOverridableMsge(NATIVE(L"Getting audio devices"));
    const VArray<String> microphones = m_deck.GetMicrophones();
    const VArray<String> speakers = m_deck.GetSpeakers();
    m_app->WaitPage().ForceStopRunning();
    m_app->WaitPage().AwaitStoppedRunning();
    if (microphones.IsEmpty()) {
        m_app->MsgBox(NATIVE(L"Problem finding any connected microphone device. Cuemora needs to use a microphone."));
        m_app->Post_AppMessage(new QuitAppMessage());
        return false;
    }
    if (speakers.IsEmpty()) {
        m_app->MsgBox(
            NATIVE(L"Problem finding any connected audio output device. Cuemora needs a speaker or headphones."));
        m_app->Post_AppMessage(new QuitAppMessage());
        return false;
    }
    const String microphone = m_app->Config()->GetString(L"Application", L"AudioInputDevice", String());
    const String speaker = m_app->Config()->GetString(L"Application", L"AudioOutputDevice", String());
    if (origin == kFromMoreTab || microphone.IsEmpty() || speaker.IsEmpty()) {
        ShowDevicePage(microphones, speakers, microphone, speaker);
        return false;
    }
    SetAudioDeviceNames(microphone, speaker);
    return true;
}

void AudioManager::ShowAudioDeviceScreen(int origin)
{
    m_origin = origin;
    const VArray<String> microphones = m_deck.GetMicrophones();
    const VArray<String> speakers = m_deck.GetSpeakers();
    const String microphone = m_app->Config()->GetString(L"Application", L"AudioInputDevice", String());
    const String speaker = m_app->Config()->GetString(L"Application", L"AudioOutputDevice", String());
    if (origin != kFromMoreTab && !microphone.IsEmpty() && !speaker.IsEmpty())
        return;
    ShowDevicePage(microphones, speakers, microphone, speaker);
}

void AudioManager::ShowDevicePage(
    const VArray<String>& microphones, const VArray<String>& speakers, String microphone, String speaker)
{
    const String path = m_app->LocalWebDir() + BaseFile::GetDirSeparator() + m_app->PageName(L"audiodevices");
    ParsableText lines(WebFormHandler::ReadHtmlFromAbsolutePath(path));
    lines.lineMode = true;
    String page;
    page.SetBufferIncrementSize(4096);
    String line;
    while (lines.GetNextElem(&line)) {
        page << line << kCrLf;
        if (!m_app->CheckForSelectionList(line, L"name=\"Microphones\"", microphones, page, microphone))
            m_app->CheckForSelectionList(line, L"name=\"Speakers\"", speakers, page, speaker);
    }
    if (page.IsEmpty())
        return;
    WebFormHandler::RequestDisplayTemporaryWebpage(L"tmp", page, true);
}

void AudioManager::SetAudioDeviceNames(String microphone, String speaker)
{
    delete m_app->Config()->WriteProfileStr(L"Application", L"AudioInputDevice", microphone);
    delete m_app->Config()->WriteProfileStr(L"Application", L"AudioOutputDevice", speaker);
    m_capture.SetMicToUse(microphone);
    m_output.SetSpkrToUse(speaker);
}
