#include "rehearsal/LimelitApp.h"

#include "foundation/Base64.h"
#include "foundation/ErrorLog.h"
#include "foundation/PortableTime.h"
#include "foundation/TextUtilities.h"
#include "frame/AppMessage.h"
#include "net/HttpClient.h"
#include "net/SoapQueue.h"
#include "rehearsal/language/TextComposite.h"
#include "storage/AppConfig.h"
#include "storage/Archives.h"
#include "storage/BaseFile.h"
#include "storage/ReadableFile.h"
#include "webforms/HtmlParser.h"
#include "webforms/WebFormHandler.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

using namespace Orvex;

namespace {

const wchar_t* const kCrLf = L"\r\n";

} // namespace

LimelitApp::LimelitApp(InOutDeviceManager::ImpFactory devices)
    : ProxyApp(L"Cuemora", L"Cuemora", kDefaultServerAddress, true, "Cuemora main thread pool")
    , m_nativeFormHandler(this)
    , m_titleFormHandler(this)
    , m_registerFormHandler(this)
    , m_deviceCodeFormHandler(this)
    , m_personalFormHandler(this)
    , m_tandcFormHandler(this)
    , m_actionFormHandler(this)
    , m_faqHandler(this)
    , m_startFormHandler(this)
    , m_problemFormHandler(this)
    , m_voiceChoiceFormHandler(this)
    , m_installVoicesFormHandler(this)
    , m_audioDevicesFormHandler(this)
    , m_audioManager(this, std::move(devices))
{
    SetMainTabNames();
    if (!IsMobileScreen()) {
        SetStartSize(kStartWidth, kStartHeight);
        SetConstraints(kMinWidth, kMaxWidth, kMinHeight, kMaxHeight);
    }
    SetErrorColour(L"Fuschia");
}

LimelitApp::~LimelitApp()
{
    StopTimer();
    DestroySoap();
    ClearTemporaryPages();
    WebFormHandler::ClearFormHandlers();
    if (NativeStrings() == &m_nativeStrings)
        SetNativeStrings(nullptr);
}

void LimelitApp::OnInitialised(bool ok)
{
    if (!ok) {
        Post_AppMessage(new QuitAppMessage());
        return;
    }
    if (ErrorInfo* error = WebFormHandler::StartHandling()) {
        LogAndResetError(error);
        Post_AppMessage(new QuitAppMessage());
        return;
    }
    SetStarted(true);
    int stage = 0;
    Config()->GetString(L"Application", L"Opening Screen", L"0") >> stage;
    m_voiceManager.SetSkippingVoices(Config()->GetString(L"Application", L"Skipping Voices", L"yes") == L"yes");
    HardCodedLanguageData::InitHardCodedLanguagesData(m_hardCodedLanguages);
    {
        std::lock_guard lock(m_profileLock);
        if (stage > 0)
            m_nativeLanguage = Config()->GetString(L"Application", L"Native", m_nativeLanguage);
        m_email = Config()->GetString(L"UserDetails", L"Email", String());
        m_deviceId = Config()->GetString(L"UserDetails", L"DeviceID", String());
    }
    ReadUserProfileFromRegistry();
    TranslateAndDisplayMainTabs();
    DisableTab(0);
    if (ErrorInfo* error = Pool().RunTask(L"AppLoadingTaskTask", &LimelitApp::LoadingTask, this, nullptr)) {
        LogAndResetError(error);
        Post_AppMessage(new QuitAppMessage());
    }
}

void LimelitApp::LoadingTask(void* self, Event*)
{
    auto& app = *static_cast<LimelitApp*>(self);
    const int stage = app.OpeningScreen();
    app.m_displayWait.StartRunningCountdown(L"Cuemora");
    if (stage > kStageDeviceCode) {
        if (ErrorInfo* error = app.LoadNativeLanguageTranslations(app.NativeLanguage())) {
            app.m_displayWait.ForceStopRunning();
            app.MsgBox(error->Text());
            LogAndResetError(error);
            app.Post_AppMessage(new QuitAppMessage());
            return;
        }
    }
    Map<String, String> values("values");
    String page;
    switch (stage) {
    case kStageLanguage:
        page = L"native.htm";
        break;
    case kStageTitle:
        page = app.PageName(L"title");
        break;
    case kStageEmail:
        page = app.PageName(L"register1");
        if (!app.UserEmail().IsEmpty())
            values.Add(L"Email", app.UserEmail());
        break;
    case kStageDeviceCode:
        page = app.PageName(L"devicecode");
        break;
    case kStagePersonal:
        app.m_displayWait.StopRunningCountdown();
        if (ErrorInfo* error = app.ShowPersonalDetailsScreen(false)) {
            // The server cannot be reached: the page shows what this machine knows, and
            // its form tries the server again.
            LogAndResetError(error);
            values.Add(L"Email", app.UserEmail());
            values.Add(L"Name", app.UserName());
            values.Add(L"Customising", L"no");
            app.ShowOpeningPage(app.PageName(L"personal"), &values);
        }
        return;
    case kStageTerms:
        page = app.PageName(L"tandc");
        break;
    default:
        app.DoAllEssentialStartup(false);
        return;
    }
    const String html = WebFormHandler::MakeUpWebPage(values, app.LocalWebDir() + BaseFile::GetDirSeparator() + page);
    app.m_displayWait.StopAndDisplayScreen(html);
    app.m_displayWait.AwaitStoppedRunning();
}

void LimelitApp::DoAllEssentialStartup(bool skipChecks)
{
    bool flag = false;
    if (!skipChecks && !PreemptiveMicrophonePermissionGranted(flag))
        return;
    m_displayWait.SetOverridableMsge(NATIVE(L"Loading help"));
    m_helpManager.LoadFaqPages();
    m_helpManager.SetHelpScreenNumber(L"11");
    m_displayWait.SetOverridableMsge(NATIVE(L"Starting audio devices"));
    if (!skipChecks && !m_audioManager.TestForAudioDevices(AudioManager::kAtStartUp))
        return;
    // The productions and jobs join the start-up with their screens.
    m_audioManager.SetRecordingTheScript(
        Config()->GetString(L"Application", L"RecordingScript", L"no") == L"yes");
    {
        VArray<String> mixUpdates;
        GetConfigList(L"MixUpdateInfo", mixUpdates);
        std::lock_guard lock(m_mixUpdatesLock);
        m_mixUpdates = mixUpdates;
    }
    if (m_voiceManager.SkippingVoices()) {
        m_displayWait.StopRunningCountdown();
        m_displayWait.AwaitStoppedRunning();
        ShowStartScreen();
        return;
    }
    m_displayWait.SetOverridableMsge(NATIVE(L"Loading voices"));
    String page;
    const bool installed = m_voiceManager.TestForInstalledVoices(NativeLanguage(), page);
    m_displayWait.ForceStopRunning();
    m_displayWait.AwaitStoppedRunning();
    if (installed)
        ShowStartScreen();
    else
        WebFormHandler::RequestDisplayTemporaryWebpage(L"tmp", page, true);
}

void LimelitApp::MarkMixObtained(String mixName)
{
    const UTCTime now = UTCTime::GetTimeNow();
    const String entry = mixName + L" " + now.LocalYMD() + L" - " + now.LocalHM();
    VArray<String> list;
    {
        std::lock_guard lock(m_mixUpdatesLock);
        unsigned long at = 0;
        while (at < m_mixUpdates.Count() && m_mixUpdates[at].Find(mixName) < 0)
            ++at;
        if (at < m_mixUpdates.Count())
            m_mixUpdates[at] = entry;
        else
            m_mixUpdates.Add(entry);
        list = m_mixUpdates;
    }
    if (ErrorInfo* error = WriteConfigList(L"MixUpdateInfo", list))
        LogAndResetError(error);
}

VArray<String> LimelitApp::MixUpdates() const
{
    std::lock_guard lock(m_mixUpdatesLock);
    return m_mixUpdates;
}

bool LimelitApp::PreemptiveMicrophonePermissionGranted(bool& flag)
{
    if (Config()->GetString(L"Application", L"MicPermissionGranted", L"no") != L"no")
        return true;
    m_audioManager.PreemptiveMicrophonePermissionGranted(flag);
    WriteSetting(L"Application", L"MicPermissionGranted", L"yes");
    return true;
}

bool LimelitApp::VoicesInstalled()
{
    String page;
    const String language = NativeLanguage();
    if (m_voiceManager.TestForInstalledVoices(language, page)) {
        if (!m_voiceManager.GetChoiceForLanguage(language).IsEmpty())
            return true;
        m_voiceManager.ShowVoiceChoiceScreen(language);
        return false;
    }
    m_displayWait.ForceStopRunning();
    WebFormHandler::RequestDisplayTemporaryWebpage(L"tmp", page, true);
    return false;
}

void LimelitApp::ShowBestScreenForCurrentProject()
{
    ReadUserProfileFromRegistry();
    if (Config()->GetString(L"Application", L"JustInstalled", L"yes") == L"yes")
        WriteSetting(L"Application", L"JustInstalled", L"no");
    // The tabs answer from the moment the screen can be seen.
    m_tabsActive = true;
    // Productions and jobs come with their screens; until then every user has neither.
    ShowWhatToDoNextScreen(0);
}

void LimelitApp::ShowWhatToDoNextScreen(int role)
{
    static constexpr const wchar_t* kRoles[] = { L"next", L"Director", L"Actor", L"Both", L"Crew" };
    DisableTab(0);
    const wchar_t* name = role >= 1 && role <= 4 ? kRoles[role] : kRoles[0];
    ShowFormattedLocalPage(String(L"whattodo") + name + L"_" + NativeLanguage() + L".htm", nullptr);
}

void LimelitApp::ShowCustomiseScreen()
{
    DisableTab(4);
    const bool production = Config()->GetString(L"Application", L"LastViewed", L"Production") == L"Production";
    ShowLocalPage(PageName(production ? L"customiseproduction" : L"customisejob"));
}

void LimelitApp::ShowProblemReport() { ShowLocalPage(PageName(L"problem")); }

void LimelitApp::OnTabButton(int tab)
{
    if (!m_tabsActive)
        return;
    DisableTab(tab);
    switch (tab) {
    case 2:
        m_helpManager.ShowHelp();
        break;
    case 3:
        ShowBestScreenForCurrentProject();
        break;
    case 4:
        ShowCustomiseScreen();
        break;
    default:
        // The Audio tab's screens come with the recording, mixing and rehearsal screens.
        break;
    }
}

void LimelitApp::OnPause() { m_audioManager.TakedownAudioOnPause(); }

void LimelitApp::OnResume() { m_audioManager.ReinstateAudioOnResume(); }

String LimelitApp::ValueOf(const Map<String, String>& values, const wchar_t* name)
{
    const long at = values.Find(name);
    return at >= 0 ? values.ValueAt(static_cast<unsigned long>(at)) : String();
}

String LimelitApp::PageName(const wchar_t* base) const { return String(base) + L"_" + NativeLanguage() + L".htm"; }

int LimelitApp::OpeningScreen()
{
    int stage = 0;
    Config()->GetString(L"Application", L"Opening Screen", L"0") >> stage;
    return stage;
}

void LimelitApp::SetOpeningScreen(int stage)
{
    String value;
    value << stage;
    WriteSetting(L"Application", L"Opening Screen", value);
}

void LimelitApp::ShowOpeningPage(String pageName, const Map<String, String>* values)
{
    const Map<String, String> none("values");
    WebFormHandler::RequestDisplayTemporaryWebpage(
        L"opening", values ? *values : none, LocalWebDir() + BaseFile::GetDirSeparator() + pageName);
}

void LimelitApp::SetUserEmail(String email)
{
    if (!WriteSetting(L"UserDetails", L"Email", email))
        return;
    std::lock_guard lock(m_profileLock);
    m_email = email;
}

void LimelitApp::SetDeviceId(String deviceId)
{
    if (!WriteSetting(L"UserDetails", L"DeviceID", deviceId))
        return;
    std::lock_guard lock(m_profileLock);
    m_deviceId = deviceId;
}

ServerIdentity LimelitApp::Identity() const
{
    std::lock_guard lock(m_profileLock);
    return ServerIdentity { m_email, m_deviceId };
}

ErrorInfo* LimelitApp::LoadNativeLanguageTranslations(String language)
{
    if (language != L"English") {
        if (ErrorInfo* error = FetchTranslations(language)) {
            LogAndResetError(error);
            return new ErrorInfo(BuiltInMessages().GetInternetProblemMsg());
        }
    }
    LoadResourceStrings(language);
    SetMainTabNames();
    TranslateAndDisplayMainTabs();
    return nullptr;
}

ErrorInfo* LimelitApp::FetchTranslations(String language)
{
    const String downloads = UserDataDir() + BaseFile::GetDirSeparator() + L"Downloads";
    const String zip = downloads + BaseFile::GetDirSeparator() + language + L".zip";
    const String text = downloads + BaseFile::GetDirSeparator() + language + L".txt";
    ErrorInfo* error = nullptr;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        delete error;
        error = Unzip(zip, downloads);
        if (!error)
            error = ExtractFilesFromComposite(text, UserDataDir());
        if (!error || attempt == 2)
            break;
        // The archive is not here yet, or damaged: the server has it. It stays in the
        // downloads folder, so later starts unpack it without asking again.
        LogAndResetError(error);
        m_displayWait.SetOverridableMsge(NATIVE(L"Loading Translations"));
        String fileName;
        String data;
        ORVEX_TRY(GetTranslations(*Queue(), Identity(), language, fileName, data));
        // The name comes from the server: it may only name a file of the downloads folder.
        if (fileName.IsEmpty() || fileName.Find(L"/") >= 0 || fileName.Find(L"\\") >= 0 || fileName.Find(L"..") >= 0)
            return MakeError(L"Translations not found");
        const std::string encoded = ToUTF8(data);
        std::ofstream(ToUTF8(downloads + BaseFile::GetDirSeparator() + fileName), std::ios::binary | std::ios::trunc)
            << encoded;
        std::vector<char> bytes(CalculateRequiredDecodeOutputBufferSize(encoded.c_str()) + 1);
        const unsigned long length = Base64DecodeBuffer(encoded.c_str(), bytes.data());
        std::ofstream archive(ToUTF8(zip), std::ios::binary | std::ios::trunc);
        archive.write(bytes.data(), static_cast<std::streamsize>(length));
        archive.close();
        if (!archive)
            return MakeError(L"Couldn't write the translations to", zip);
    }
    return error;
}

void LimelitApp::LoadResourceStrings(String language)
{
    // The table is replaced while no one reads it: NATIVE reads no table meanwhile.
    SetNativeStrings(nullptr);
    m_nativeStrings.Clear();
    if (language != L"English") {
        String folder = UserDataDir();
        folder.Truncate(std::min<unsigned long>(folder.Len(), 260));
        folder += BaseFile::GetDirSeparator() + String(L"ResStrings") + BaseFile::GetDirSeparator();
        ReadNativeStrings(folder + language + L"_html.txt", m_nativeStrings);
        ReadNativeStrings(folder + language + L".txt", m_nativeStrings);
    }
    SetNativeStrings(&m_nativeStrings);
}

ErrorInfo* LimelitApp::GetPersonalDetailsHtml(String& html, bool customising)
{
    String name;
    String optIn;
    ORVEX_TRY(ReadUserName(*Queue(), Identity(), name, optIn));
    Map<String, String> values("values");
    values.Add(L"Email", UserEmail());
    values.Add(L"Name", name);
    values.Add(L"OptIn", optIn.IsEmpty() ? String(L"n") : optIn);
    values.Add(L"Customising", customising ? L"yes" : L"no");
    html = WebFormHandler::MakeUpWebPage(values, LocalWebDir() + BaseFile::GetDirSeparator() + PageName(L"personal"));
    return nullptr;
}

ErrorInfo* LimelitApp::ShowPersonalDetailsScreen(bool customising)
{
    String html;
    ORVEX_TRY(GetPersonalDetailsHtml(html, customising));
    WebFormHandler::RequestDisplayTemporaryWebpage(L"tmp", html, true);
    return nullptr;
}

ErrorInfo* LimelitApp::ShowPersonalDetailsOpening()
{
    String html;
    if (ErrorInfo* error = GetPersonalDetailsHtml(html, false)) {
        LogAndResetError(error);
        return new ErrorInfo(NATIVE(L"Problem obtaining personal details"));
    }
    WebFormHandler::RequestDisplayTemporaryWebpage(L"opening", html, true);
    return nullptr;
}

bool LimelitApp::WriteSetting(const wchar_t* section, const wchar_t* key, String value)
{
    if (ErrorInfo* error = Config()->WriteProfileStr(section, key, value)) {
        LogAndResetError(error);
        return false;
    }
    return true;
}

String LimelitApp::NativeLanguage() const
{
    std::lock_guard lock(m_profileLock);
    return m_nativeLanguage;
}

void LimelitApp::SetNativeLanguage(String language)
{
    {
        std::lock_guard lock(m_profileLock);
        m_nativeLanguage = language;
    }
    WriteSetting(L"Application", L"Native", language);
}

String LimelitApp::UserName() const
{
    std::lock_guard lock(m_profileLock);
    return m_userName;
}

String LimelitApp::UserEmail() const
{
    std::lock_guard lock(m_profileLock);
    return m_email;
}

String LimelitApp::DeviceId() const
{
    std::lock_guard lock(m_profileLock);
    return m_deviceId;
}

void LimelitApp::StoreUserProfile(String name)
{
    if (!WriteSetting(L"UserDetails", L"Name", name))
        return;
    std::lock_guard lock(m_profileLock);
    m_userName = name;
}

void LimelitApp::ReadUserProfileFromRegistry()
{
    const String name = Config()->GetString(L"UserDetails", L"Name", String());
    std::lock_guard lock(m_profileLock);
    m_userName = name;
}

const HardCodedLanguageData& LimelitApp::BuiltInMessages() const
{
    return HardCodedLanguageData::ForLanguage(m_hardCodedLanguages, NativeLanguage());
}

String LimelitApp::EnglishTranslationOfLanguageChoice(String choice) const
{
    return ::EnglishTranslationOfLanguageChoice(m_hardCodedLanguages, choice);
}

String LimelitApp::LanguageChoiceTranslationOfEnglish(String englishName, String language) const
{
    return ::LanguageChoiceTranslationOfEnglish(m_hardCodedLanguages, englishName, language);
}

void LimelitApp::ClearTemporaryPages()
{
    static constexpr std::array kPagePrefixes { L"apphelp", L"displaywait", L"faqhelp", L"help", L"homescreen",
        L"opening", L"progress", L"tabchange", L"tmp" };
    for (const wchar_t* prefix : kPagePrefixes)
        ClearCachedTemporaries(prefix, L".htm", 0);
    ClearCachedTemporaries(L"http", L".dat", 0);
}

SoapQueue* LimelitApp::CreateSoapQueue() { return new SoapQueue(); }

HttpClient* LimelitApp::CreateHttpClient(String productName, String serverHost, bool secure)
{
    const String address = Config()->GetString(L"Application", L"ServerAddress", serverHost);
    const bool plain = address.Left(7).AsLower() == L"http://";
    auto* client = new LimelitHttpClient(productName, address, secure && !plain, kConnectSeconds, kReceiveSeconds);
    // A server whose certificate comes from an authority of its own (the local server of
    // the run command) names that authority's certificate here. Without the file, only
    // the system's authorities are trusted.
    const String caFile = Config()->GetString(
        L"Application", L"ServerCAFile", UserDataDir() + BaseFile::GetDirSeparator() + kLocalServerCaFileName);
    std::error_code ignored;
    if (std::filesystem::is_regular_file(ToUTF8(caFile), ignored))
        client->SetTrustedCaFile(caFile);
    return client;
}

String LimelitApp::CreateHtmlHeadForApp(String title)
{
    const String shown = HtmlEscape(title);
    String html;
    html.SetBufferIncrementSize(1024);
    html << L"<!DOCTYPE html>" << kCrLf << L"<html lang=\"en\">" << kCrLf << L"<head>" << kCrLf
         << L"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />" << kCrLf
         << L"<meta name=\"viewport\" content=\"width=414, initial-scale=1.0, maximum-scale=1.0, user-scalable=no\">"
         << kCrLf << L"<title>" << shown << L"</title>" << kCrLf
         << L"<link rel=\"stylesheet\" type=\"text/css\" href=\"styles.css\" media=\"all\" />" << kCrLf << L"</head>"
         << kCrLf << L"\t<body>" << kCrLf << L"\t\t\t<div class=\"small-subtitle-box\">" << kCrLf
         << L"\t\t\t\t<p class=\"subtitle-text\"><br />" << shown << L"</p>" << kCrLf << L"\t\t\t</div>" << kCrLf;
    return html;
}

String LimelitApp::CreateHtmlTailForApp()
{
    String html;
    html << L"\t\t<div class=\"footer\">" << NATIVE(L"Info and help at: ") << LimelitApp::kWebSite << L"</div>" << kCrLf
         << L"\t</body>" << kCrLf << L"</html>" << kCrLf;
    return html;
}

void LimelitApp::SetMainTabNames()
{
    VArray<String> names;
    for (const wchar_t* name : { L"Audio", L"Help", L"Office", L"More" })
        names.Add(name);
    SetTabNames(names);
}

void LimelitApp::ShowStartScreen() { ShowLocalPage(String(L"start_") + NativeLanguage() + L".htm"); }

void LimelitApp::ShowFormattedLocalPage(String pageName, const Map<String, String>* values)
{
    ReadableFile file(LocalWebDir() + BaseFile::GetDirSeparator() + pageName, nullptr);
    String html;
    ErrorInfo* error = file.Open();
    if (!error)
        error = file.ReadTextFile(html);
    if (error) {
        LogAndResetError(error);
        return;
    }
    ShowFormattedHtml(html, values);
}

String LimelitApp::ReflowForScreen(String html)
{
    return HtmlParser(html).FormatForCharactersWidth(TextCharactersForScreenWidth(kReflowMargin));
}

void LimelitApp::ShowFormattedHtml(String html, const Map<String, String>* values)
{
    if (values)
        html = WebFormHandler::MakeUpWebPageFromHtml(html, *values);
    html = ReflowForScreen(html);
    WebFormHandler::RequestDisplayTemporaryWebpage(L"tmp", html, true);
}
