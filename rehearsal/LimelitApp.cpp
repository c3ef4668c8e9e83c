#include "rehearsal/LimelitApp.h"

#include "audio/managers/AudioMessages.h"
#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "frame/AppMessage.h"
#include "net/HttpClient.h"
#include "net/SoapQueue.h"
#include "storage/BaseFile.h"
#include "webforms/WebFormHandler.h"

#include <array>
#include <filesystem>
#include <system_error>

using namespace Orvex;

LimelitApp::LimelitApp(InOutDeviceManager::ImpFactory devices)
    : ProxyApp(L"Cuemora", L"Cuemora", kDefaultServerAddress, true, "Cuemora main thread pool")
    , m_audioManager(*this, std::move(devices))
{
    SetUnknownMessageHandler(&HandleAudioMessage);
    SetMainTabNames();
    if (!IsMobileScreen()) {
        SetStartSize(kStartWidth, kStartHeight);
        SetConstraints(kMinWidth, kMaxWidth, kMinHeight, kMaxHeight);
    }
    SetErrorColour(L"Fuschia");
    m_audioManager.SetTakeStore(&m_dataManager);
    // The loop plays and records for the page of the production or job viewed. Its end is
    // shown in turn with the submissions, never beside one.
    m_audioManager.SetLoopEndedHandler([this](const String& error) {
        WebFormHandler::QueueWork([this, error] {
            if (m_settings.Get(Settings::kApplication, L"LastViewed", L"Production") != L"Job")
                m_mixerScreens.OnLoopEnded(error);
            else if (m_audioManager.RecordingTheScript())
                m_recordingScreens.OnLoopEnded(error);
            else
                m_playerScreens.OnLoopEnded(error);
        });
    });
    m_audioManager.SetLineNotPlayedHandler([this](const PlaybackLine& line, const String& error) {
        WebFormHandler::QueueWork([this, line, error] {
            m_playerScreens.SetMessage(NATIVE(L"A line could not be played and was passed over:") + L" "
                + HtmlEscape(line.character) + L" (" + HtmlEscape(error) + L")");
            m_playerScreens.ShowFullMixPlayerScreen();
        });
    });
    m_audioManager.SetNameSpeaker(
        [this](const String& name) { m_voiceManager.SpeakVoiceChoiceCharacterName(name, m_profile.NativeLanguage()); });
}

LimelitApp::~LimelitApp()
{
    // The loop keeps takes in the data manager and shows the recording pages, which go
    // before the audio controller does.
    m_audioManager.PauseRecording();
    m_audioManager.SetLoopEndedHandler(nullptr);
    m_audioManager.SetLineNotPlayedHandler(nullptr);
    m_audioManager.SetNameSpeaker(nullptr);
    StopTimer();
    DestroySoap();
    ClearTemporaryPages();
    WebFormHandler::ClearFormHandlers();
    // Tasks still running (the Audio tab's, a download's) use the features that go next.
    Pool().Close();
    SetUnknownMessageHandler(nullptr);
}

void LimelitApp::OnInitialised(bool ok)
{
    if (!ok) {
        Quit();
        return;
    }
    if (ErrorInfo* error = WebFormHandler::StartHandling()) {
        LogAndResetError(error);
        Quit();
        return;
    }
    SetStarted(true);
    m_voiceManager.SetSkippingVoices(m_settings.IsYes(Settings::kApplication, L"Skipping Voices", L"yes"));
    m_languages.Initialise();
    m_profile.Load(m_registration.Stage() > RegistrationStage::Language);
    TranslateAndDisplayMainTabs();
    DisableTab(static_cast<int>(Tab::None));
    if (!m_startUp.RunLoadingTask())
        Quit();
}

SoapQueue& LimelitApp::Exchanges() { return *m_exchanges->Queue(); }

void LimelitApp::Quit() { Post_AppMessage(new QuitAppMessage()); }

void LimelitApp::OnQuit()
{
    m_audioManager.PauseRecording();
    ProxyApp::OnQuit();
}

bool LimelitApp::AppCanExit()
{
    if (m_dataManager.Uploading()) {
        // The question waits for the user, which the UI thread must not.
        if (ErrorInfo* error = Pool().RunTask(L"QuitRefusedTask", &LimelitApp::QuitRefusedTask, this, nullptr))
            LogAndResetError(error);
        return false;
    }
    // A take in progress is thrown away and the loop ends before the program does.
    m_audioManager.PauseRecording();
    return ProxyApp::Pool().AppCanExit();
}

void LimelitApp::QuitRefusedTask(void* self, Event*)
{
    static_cast<LimelitApp*>(self)->MsgBox(HtmlEscape(NATIVE(
        L"Cuemora is sending your recordings to the server. Please wait until the upload has finished, then quit.")));
}

void LimelitApp::RefreshTabNames()
{
    SetMainTabNames();
    TranslateAndDisplayMainTabs();
}

void LimelitApp::SetMainTabNames()
{
    VArray<String> names;
    for (const wchar_t* name : { L"Audio", L"Help", L"Office", L"More" })
        names.Add(name);
    SetTabNames(names);
}

void LimelitApp::ClearTemporaryPages()
{
    static constexpr std::array kPagePrefixes { L"apphelp", L"displaywait", L"faqhelp", L"help", L"homescreen",
        L"opening", L"progress", L"tabchange", L"tmp" };
    for (const wchar_t* prefix : kPagePrefixes)
        ClearCachedTemporaries(prefix, L".htm", 0);
    ClearCachedTemporaries(L"http", L".dat", 0);
}

std::unique_ptr<ServerLink> LimelitApp::CreateServerLink(String productName, String serverHost, bool secure)
{
    auto exchanges = std::make_unique<ServerExchanges>(
        [this, productName, serverHost, secure] { return MakeHttpClient(productName, serverHost, secure); });
    m_exchanges = exchanges.get();
    return exchanges;
}

std::unique_ptr<HttpClient> LimelitApp::MakeHttpClient(const String& productName, const String& serverHost, bool secure)
{
    const String address = m_settings.Get(Settings::kApplication, L"ServerAddress", serverHost);
    const bool plain = address.Left(7).AsLower() == L"http://";
    auto client
        = std::make_unique<LimelitHttpClient>(productName, address, secure && !plain, kConnectSeconds, kReceiveSeconds);
    // A server whose certificate comes from an authority of its own (the local server of
    // the run command) names that authority's certificate here. Without the file, only
    // the system's authorities are trusted.
    const String caFile = m_settings.Get(
        Settings::kApplication, L"ServerCAFile", UserDataDir() + BaseFile::GetDirSeparator() + kLocalServerCaFileName);
    std::error_code ignored;
    if (std::filesystem::is_regular_file(ToUTF8(caFile), ignored))
        client->SetTrustedCaFile(caFile);
    return client;
}
