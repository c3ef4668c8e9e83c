#include "rehearsal/LimelitApp.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "frame/AppMessage.h"
#include "net/HttpClient.h"
#include "net/SoapQueue.h"
#include "storage/AppConfig.h"
#include "storage/BaseFile.h"
#include "storage/ReadableFile.h"
#include "webforms/HtmlParser.h"
#include "webforms/WebFormHandler.h"

#include <array>
#include <filesystem>
#include <system_error>

using namespace Orvex;

namespace {

const wchar_t* const kCrLf = L"\r\n";
const wchar_t* const kWebSite = L"https://cuemora.app";
// Pages are reflowed with this margin, in pixels, on each side.
constexpr double kReflowMargin = 50;

} // namespace

LimelitApp::LimelitApp()
    : ProxyApp(L"Cuemora", L"Cuemora", kDefaultServerAddress, true, "Cuemora main thread pool")
    , m_startFormHandler(this)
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
    ShowStartScreen();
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
    html << L"\t\t<div class=\"footer\">Info and help at: " << kWebSite << L"</div>" << kCrLf << L"\t</body>" << kCrLf
         << L"</html>" << kCrLf;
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

void LimelitApp::ShowFormattedHtml(String html, const Map<String, String>* values)
{
    if (values)
        html = WebFormHandler::MakeUpWebPageFromHtml(html, *values);
    html = HtmlParser(html).FormatForCharactersWidth(TextCharactersForScreenWidth(kReflowMargin));
    WebFormHandler::RequestDisplayTemporaryWebpage(L"tmp", html, true);
}
