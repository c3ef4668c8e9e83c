#pragma once

#include "frame/ProxyApp.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/ServerExchanges.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/audio/AudioManager.h"
#include "rehearsal/collection/CollectionScreens.h"
#include "rehearsal/collection/MixUpdateList.h"
#include "rehearsal/devices/AudioDevicesFormHandler.h"
#include "rehearsal/help/FaqHandler.h"
#include "rehearsal/help/HelpManager.h"
#include "rehearsal/help/ProblemFormHandler.h"
#include "rehearsal/jobs/JobScreens.h"
#include "rehearsal/language/Languages.h"
#include "rehearsal/mixing/MixerActionsFormHandler.h"
#include "rehearsal/mixing/MixerScreens.h"
#include "rehearsal/player/PlayerActionsFormHandler.h"
#include "rehearsal/player/PlayerScreens.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/productions/PersonnelEmailFormHandler.h"
#include "rehearsal/productions/ProductionCreationFormHandler.h"
#include "rehearsal/productions/ProductionScreens.h"
#include "rehearsal/productions/RoleChangeFormHandler.h"
#include "rehearsal/recording/RecordingActionsFormHandler.h"
#include "rehearsal/recording/RecordingScreens.h"
#include "rehearsal/registration/Registration.h"
#include "rehearsal/start/ActionFormHandler.h"
#include "rehearsal/start/HomeScreens.h"
#include "rehearsal/start/StartFormHandler.h"
#include "rehearsal/start/StartUp.h"
#include "rehearsal/voices/InstallVoicesFormHandler.h"
#include "rehearsal/voices/VoiceChoiceFormHandler.h"
#include "rehearsal/voices/VoiceManager.h"
#include "webforms/DisplayWaitTask.h"

// The rehearsal application's single application object: it sets up the window's
// geometry and tabs, makes the application's features in their order and gives them what
// they share, and answers the frame. Constructed and deleted on the UI thread; its start
// runs on the start-up worker and the application thread pool.
class LimelitApp final : public Orvex::ProxyApp, public AppServices {
public:
    static constexpr unsigned kMinWidth = 480;
    static constexpr unsigned kStartWidth = 640;
    static constexpr unsigned kMaxWidth = 900;
    static constexpr unsigned kMinHeight = 700;
    static constexpr unsigned kStartHeight = 950;
    static constexpr unsigned kMaxHeight = 1200;
    // Seconds allowed to connect to the server, and without a byte moving.
    static constexpr unsigned kConnectSeconds = 30;
    static constexpr unsigned kReceiveSeconds = 15;
    // The server unless the setting "Application" "ServerAddress" names another: the
    // local server that the run command starts.
    static constexpr const wchar_t* kDefaultServerAddress = L"https://localhost:8443";
    // The file in the user data folder that the run command copies the local server's
    // authority into, trusted unless the setting "Application" "ServerCAFile" names another.
    static constexpr const wchar_t* kLocalServerCaFileName = L"LocalServerCA.pem";

    // Over the audio devices `devices` makes (tests), or PortAudio's when it is empty.
    explicit LimelitApp(Orvex::InOutDeviceManager::ImpFactory devices = {});
    ~LimelitApp() override;

    // The frame's hooks.
    void OnInitialised(bool ok) override;
    void ClearTemporaryPages() override;
    std::unique_ptr<Orvex::ServerLink> CreateServerLink(
        Orvex::String productName, Orvex::String serverHost, bool secure) override;
    Orvex::String CreateHtmlHeadForApp(Orvex::String title) override { return Pages::Head(title); }
    Orvex::String CreateHtmlTailForApp() override { return Pages::Tail(); }
    void OnTabButton(int tab) override { m_homeScreens.OnTabButton(static_cast<Tab>(tab)); }
    void OnPause() override
    {
        m_audioManager.PauseRecording();
        m_audioManager.TakedownAudioOnPause();
    }
    void OnResume() override { m_audioManager.ReinstateAudioOnResume(); }
    // A line recording stops first.
    void OnQuit() override;
    // Refused, with a message, while recordings are being sent. Otherwise stops a line
    // recording, closes the thread pool, whose running tasks are told to quit, and agrees.
    bool AppCanExit() override;

    // What the features share.
    Settings& AppSettings() override { return m_settings; }
    UserProfile& Profile() override { return m_profile; }
    Pages& AppPages() override { return m_pages; }
    Orvex::SoapQueue& Exchanges() override;
    Orvex::ThreadPool& Pool() override { return ProxyApp::Pool(); }
    AudioManager& Audio() override { return m_audioManager; }
    DisplayWaitTask& WaitPage() override { return m_displayWait; }
    short MsgBox(Orvex::String text) override { return ProxyApp::MsgBox(text); }
    short AskBox(Orvex::String text) override { return ProxyApp::AskBox(text, false); }
    void Quit() override;
    void OpenInBrowser(Orvex::String url) override { HandoverToApp(url); }
    void ShowSystemSpeechSettings() override { ProxyApp::ShowSystemSpeechSettings(); }
    void RefreshTabNames() override;
    void MarkMixObtained(Orvex::String productionCode) override { m_mixUpdates.MarkMixObtained(productionCode); }
    void ShowStartScreen() override { m_homeScreens.ShowStartScreen(); }
    void ShowBestScreenForCurrentProject() override { m_homeScreens.ShowBestScreenForCurrentProject(); }
    void ShowWhatToDoNextScreen(WhatToDoRole role) override { m_homeScreens.ShowWhatToDoNextScreen(role); }
    void ShowCustomiseScreen() override { m_homeScreens.ShowCustomiseScreen(); }
    void ShowOfficeReport() override { m_homeScreens.ShowOfficeReport(); }
    void ShowRecordingsProgressReportScreen() override { m_collectionScreens.ShowRecordingsProgressReportScreen(); }
    void ShowTab(Tab tab) override { m_homeScreens.OnTabButton(tab); }
    void DoAllEssentialStartup(StartUpChecks checks) override { m_startUp.DoAllEssentialStartup(checks); }

    // The features, for tests.
    Languages& InterfaceLanguages() { return m_languages; }
    Registration& FirstRun() { return m_registration; }
    HelpManager& Help() { return m_helpManager; }
    VoiceManager& Voices() { return m_voiceManager; }
    MixUpdateList& MixUpdates() { return m_mixUpdates; }
    HomeScreens& Home() { return m_homeScreens; }
    DataManager& Data() { return m_dataManager; }
    ProductionScreens& ProductionPages() { return m_productionScreens; }
    // Null before start-up has made it.
    const Orvex::HttpClient* Client() const { return m_exchanges ? m_exchanges->Client() : nullptr; }

private:
    void SetMainTabNames();
    static void QuitRefusedTask(void* self, Orvex::Event* quit);
    std::unique_ptr<Orvex::HttpClient> MakeHttpClient(
        const Orvex::String& productName, const Orvex::String& serverHost, bool secure);

    // Made and owned by the frame's start-up; set on the start-up worker before any
    // feature runs.
    ServerExchanges* m_exchanges = nullptr;
    Settings m_settings { *this };
    UserProfile m_profile { m_settings };
    Pages m_pages { *this, m_profile };
    Languages m_languages { *this };
    // The speech service starts before the audio controller routes speech to the deck,
    // and ends after it.
    VoiceManager m_voiceManager { *this, m_languages };
    AudioManager m_audioManager;
    DisplayWaitTask m_displayWait;
    Registration m_registration { *this, m_languages };
    HelpManager m_helpManager { *this };
    FaqHandler m_faqHandler { m_helpManager };
    ProblemFormHandler m_problemFormHandler { *this };
    VoiceChoiceFormHandler m_voiceChoiceFormHandler { *this, m_voiceManager };
    InstallVoicesFormHandler m_installVoicesFormHandler { *this };
    AudioDevicesFormHandler m_audioDevicesFormHandler { *this };
    MixUpdateList m_mixUpdates { m_settings };
    DataManager m_dataManager { *this };
    ProductionScreens m_productionScreens { *this, m_dataManager, m_helpManager };
    JobScreens m_jobScreens { *this, m_dataManager, m_helpManager, m_mixUpdates };
    PlayerScreens m_playerScreens { *this, m_dataManager, m_helpManager };
    RecordingScreens m_recordingScreens { *this, m_dataManager, m_helpManager, m_playerScreens };
    CollectionScreens m_collectionScreens { *this, m_dataManager };
    MixerScreens m_mixerScreens { *this, m_dataManager, m_helpManager };
    HomeScreens m_homeScreens { *this, m_helpManager, m_dataManager, m_productionScreens, m_jobScreens,
        m_recordingScreens, m_mixerScreens };
    StartUp m_startUp { *this, m_registration, m_languages, m_helpManager, m_voiceManager, m_mixUpdates,
        m_dataManager };
    StartFormHandler m_startFormHandler { *this };
    ActionFormHandler m_actionFormHandler { *this, m_helpManager, m_voiceManager, m_registration, m_dataManager,
        m_productionScreens, m_jobScreens, m_playerScreens };
    ProductionCreationFormHandler m_productionCreationFormHandler { *this, m_dataManager, m_productionScreens,
        m_helpManager };
    RoleChangeFormHandler m_roleChangeFormHandler { m_dataManager, m_productionScreens };
    PersonnelEmailFormHandler m_personnelEmailFormHandler { *this, m_dataManager, m_productionScreens };
    RecordingActionsFormHandler m_recordingActionsFormHandler { *this, m_dataManager, m_recordingScreens };
    MixerActionsFormHandler m_mixerActionsFormHandler { *this, m_dataManager, m_mixerScreens };
    PlayerActionsFormHandler m_playerActionsFormHandler { *this, m_dataManager, m_voiceManager, m_playerScreens };
};
