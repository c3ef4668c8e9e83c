#pragma once

#include "frame/ProxyApp.h"
#include "net/ServerOperations.h"
#include "rehearsal/ActionFormHandler.h"
#include "rehearsal/LaterScreenFormHandlers.h"
#include "rehearsal/StartFormHandler.h"
#include "rehearsal/audio/AudioDevicesFormHandler.h"
#include "rehearsal/audio/AudioManager.h"
#include "rehearsal/help/FaqHandler.h"
#include "rehearsal/help/HelpManager.h"
#include "rehearsal/help/ProblemFormHandler.h"
#include "rehearsal/language/HardCodedLanguageData.h"
#include "rehearsal/registration/DeviceCodeFormHandler.h"
#include "rehearsal/registration/NativeFormHandler.h"
#include "rehearsal/registration/PersonalFormHandler.h"
#include "rehearsal/registration/RegisterFormHandler.h"
#include "rehearsal/registration/TandCFormHandler.h"
#include "rehearsal/registration/TitleFormHandler.h"
#include "rehearsal/voices/InstallVoicesFormHandler.h"
#include "rehearsal/voices/VoiceChoiceFormHandler.h"
#include "rehearsal/voices/VoiceManager.h"
#include "webforms/DisplayWaitTask.h"

#include <atomic>
#include <mutex>

// The rehearsal application's single application object: it sets up the window's
// geometry and tabs, owns every page's form handler and decides which screen comes
// first. Constructed and deleted on the UI thread; its start runs on the start-up
// worker and the application thread pool.
class LimelitApp : public Orvex::ProxyApp {
public:
    static constexpr unsigned kMinWidth = 480;
    static constexpr unsigned kStartWidth = 640;
    static constexpr unsigned kMaxWidth = 900;
    static constexpr unsigned kMinHeight = 700;
    static constexpr unsigned kStartHeight = 950;
    static constexpr unsigned kMaxHeight = 1200;
    // Characters of the page font per pixel of browser width, for the text reflow.
    static constexpr double kCharacterWidth = 7.640833333333332;
    // Pages are reflowed with this margin, in pixels, on each side.
    static constexpr double kReflowMargin = 50;
    // Seconds allowed to connect to the server, and without a byte moving.
    static constexpr unsigned kConnectSeconds = 30;
    static constexpr unsigned kReceiveSeconds = 15;
    // The server unless the setting "Application" "ServerAddress" names another: the
    // local server that the run command starts.
    static constexpr const wchar_t* kDefaultServerAddress = L"https://localhost:8443";
    // The file in the user data folder that the run command copies the local server's
    // authority into, trusted unless the setting "Application" "ServerCAFile" names another.
    static constexpr const wchar_t* kLocalServerCaFileName = L"LocalServerCA.pem";
    // The product's web site, named in page footers.
    static constexpr const wchar_t* kWebSite = L"https://cuemora.app";

    // Registration stages ("Application" "Opening Screen"): a restart shows the page of
    // the stage reached.
    static constexpr int kStageLanguage = 0;
    static constexpr int kStageTitle = 1;
    static constexpr int kStageEmail = 2;
    static constexpr int kStageDeviceCode = 3;
    static constexpr int kStagePersonal = 4;
    static constexpr int kStageTerms = 5;
    static constexpr int kStageRegistered = 6;

    // Over the audio devices `devices` makes (tests), or PortAudio's when it is empty.
    explicit LimelitApp(Orvex::InOutDeviceManager::ImpFactory devices = {});
    ~LimelitApp() override;

    void OnInitialised(bool ok) override;
    void ClearTemporaryPages() override;
    Orvex::SoapQueue* CreateSoapQueue() override;
    Orvex::HttpClient* CreateHttpClient(Orvex::String productName, Orvex::String serverHost, bool secure) override;
    Orvex::String CreateHtmlHeadForApp(Orvex::String title) override;
    Orvex::String CreateHtmlTailForApp() override;

    void OnTabButton(int tab) override;
    void OnPause() override;
    void OnResume() override;
    // Closes the thread pool, whose running tasks are told to quit, and agrees.
    bool AppCanExit() override { return Pool().AppCanExit(); }

    void SetMainTabNames();
    void ShowStartScreen();
    // The Office tab's screen: for a user with neither productions nor jobs, the
    // what-to-do page; the tabs are active from then on.
    void ShowBestScreenForCurrentProject();
    // The what-to-do page of a role: 1 director, 2 actor, 3 both, 4 crew, else the choice.
    void ShowWhatToDoNextScreen(int role);
    // The More tab's page.
    void ShowCustomiseScreen();
    void ShowProblemReport();
    HelpManager& Help() { return m_helpManager; }
    AudioManager& Audio() { return m_audioManager; }
    // The device page; from the More tab with `origin` AudioManager::kFromMoreTab.
    void ShowAudioDevicesScreen(int origin) { m_audioManager.ShowAudioDeviceScreen(origin); }
    // Notes that the mix of the production with code `mixName` was obtained now: its line
    // of the mix-update list (kept as the list "MixUpdateInfo") becomes the code, the
    // local date and the time.
    void MarkMixObtained(Orvex::String mixName);
    Orvex::VArray<Orvex::String> MixUpdates() const;
    // Start-up may go on: the microphone permission was granted before or is now.
    bool PreemptiveMicrophonePermissionGranted(bool& flag);
    VoiceManager& Voices() { return m_voiceManager; }
    // Whether the native language has voices and a choice: otherwise the voice page or
    // the voices-needed page is shown and the answer is false.
    bool VoicesInstalled();
    bool TabsActive() const { return m_tabsActive.load(); }
    // Reads a page of the local web folder, fills in `values` (when given), reflows its
    // text for the browser's width and shows it as the displayed page.
    void ShowFormattedLocalPage(Orvex::String pageName, const Orvex::Map<Orvex::String, Orvex::String>* values);
    void ShowFormattedHtml(Orvex::String html, const Orvex::Map<Orvex::String, Orvex::String>* values);
    // The text of `html`'s reflowable paragraphs broken into lines for the browser's
    // width, less kReflowMargin pixels on each side.
    Orvex::String ReflowForScreen(Orvex::String html);

    Orvex::String NativeLanguage() const;
    // Sets the native language (an English language name) and stores it in the settings;
    // a failed write is logged.
    void SetNativeLanguage(Orvex::String language);

    // The user profile: the name, and the e-mail address and device code that go with
    // every server request. Any thread.
    Orvex::String UserName() const;
    Orvex::String UserEmail() const;
    Orvex::String DeviceId() const;
    // Sets the user name and stores it; a failed write is logged and the name kept as it
    // was.
    void StoreUserProfile(Orvex::String name);
    // The user name as stored ("UserDetails" "Name").
    void ReadUserProfileFromRegistry();

    // The messages built into the program for the native language (English for a
    // language without its own).
    const HardCodedLanguageData& BuiltInMessages() const;
    // The English name of the language the language page's pressed button names.
    Orvex::String EnglishTranslationOfLanguageChoice(Orvex::String choice) const;
    // The name of the language `englishName` as written in `language`.
    Orvex::String LanguageChoiceTranslationOfEnglish(Orvex::String englishName, Orvex::String language) const;

    // The value of `name` among a form's values, or an empty text.
    static Orvex::String ValueOf(const Orvex::Map<Orvex::String, Orvex::String>& values, const wchar_t* name);
    // base + "_" + native language + ".htm".
    Orvex::String PageName(const wchar_t* base) const;
    void SetOpeningScreen(int stage);
    int OpeningScreen();
    // Shows the local page filled with `values` (when given) as the registration's
    // current page.
    void ShowOpeningPage(Orvex::String pageName, const Orvex::Map<Orvex::String, Orvex::String>* values);
    // Stores the address (a failed write is logged and the address kept as it was).
    void SetUserEmail(Orvex::String email);
    // Stores the device code; empty forgets it.
    void SetDeviceId(Orvex::String deviceId);
    Orvex::ServerIdentity Identity() const;
    DisplayWaitTask& WaitPage() { return m_displayWait; }

    // The translations of `language`'s program texts; English has none to load.
    [[nodiscard]] Orvex::ErrorInfo* LoadNativeLanguageTranslations(Orvex::String language);
    // Empties the translation table and, unless the language is English, reads the
    // language's two tables from the "ResStrings" folder.
    void LoadResourceStrings(Orvex::String language);
    [[nodiscard]] Orvex::ErrorInfo* GetPersonalDetailsHtml(Orvex::String& html, bool customising);
    [[nodiscard]] Orvex::ErrorInfo* ShowPersonalDetailsScreen(bool customising);
    // The personal-details page as the registration's current page; the error of
    // reading the details, with the text the user sees.
    [[nodiscard]] Orvex::ErrorInfo* ShowPersonalDetailsOpening();
    // What the program needs before its first screen once the user is registered; ends
    // with the start screen, or with the device page when no devices are chosen yet.
    // `skipChecks` (from the device page) skips the permission and device checks.
    void DoAllEssentialStartup(bool skipChecks);

private:
    // The application's loading task: the please-wait page, then the page of the
    // registration stage reached, or the essential start-up.
    static void LoadingTask(void* self, Orvex::Event* quit);

    // Puts the translated files of `language` in place from its archive in the downloads
    // folder, fetching the archive from the server first when it is missing or damaged.
    [[nodiscard]] Orvex::ErrorInfo* FetchTranslations(Orvex::String language);

    // Writes a setting; a failure is logged. Answers whether it was written.
    bool WriteSetting(const wchar_t* section, const wchar_t* key, Orvex::String value);

    VoiceManager m_voiceManager { this };
    NativeFormHandler m_nativeFormHandler;
    TitleFormHandler m_titleFormHandler;
    RegisterFormHandler m_registerFormHandler;
    DeviceCodeFormHandler m_deviceCodeFormHandler;
    PersonalFormHandler m_personalFormHandler;
    TandCFormHandler m_tandcFormHandler;
    ActionFormHandler m_actionFormHandler;
    FaqHandler m_faqHandler;
    StartFormHandler m_startFormHandler;
    ProblemFormHandler m_problemFormHandler;
    VoiceChoiceFormHandler m_voiceChoiceFormHandler;
    InstallVoicesFormHandler m_installVoicesFormHandler;
    AudioDevicesFormHandler m_audioDevicesFormHandler;
    ProductionCreationFormHandler m_productionCreationFormHandler;
    RoleChangeFormHandler m_roleChangeFormHandler;
    RecordingActionsFormHandler m_recordingActionsFormHandler;
    MixerActionsFormHandler m_mixerActionsFormHandler;
    PersonnelEmailFormHandler m_personnelEmailFormHandler;
    PlayerActionsFormHandler m_playerActionsFormHandler;
    HelpManager m_helpManager { this };
    AudioManager m_audioManager;
    DisplayWaitTask m_displayWait;
    std::atomic<bool> m_tabsActive { false };
    Orvex::Map<Orvex::String, Orvex::String> m_nativeStrings { "nativeStringsMap" };
    HardCodedLanguageData::LanguagesMap m_hardCodedLanguages { "hardCodedLanguagesDataMap" };

    mutable std::mutex m_mixUpdatesLock;
    Orvex::VArray<Orvex::String> m_mixUpdates;

    mutable std::mutex m_profileLock;
    Orvex::String m_nativeLanguage { L"English" };
    Orvex::String m_userName;
    Orvex::String m_email;
    Orvex::String m_deviceId;
};
