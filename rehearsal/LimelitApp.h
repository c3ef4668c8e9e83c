#pragma once

#include "frame/ProxyApp.h"
#include "rehearsal/StartFormHandler.h"
#include "rehearsal/language/HardCodedLanguageData.h"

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
    // Seconds allowed to connect to the server, and without a byte moving.
    static constexpr unsigned kConnectSeconds = 30;
    static constexpr unsigned kReceiveSeconds = 15;
    // The server unless the setting "Application" "ServerAddress" names another: the
    // local server that the run command starts.
    static constexpr const wchar_t* kDefaultServerAddress = L"https://localhost:8443";
    // The file in the user data folder that the run command copies the local server's
    // authority into, trusted unless the setting "Application" "ServerCAFile" names another.
    static constexpr const wchar_t* kLocalServerCaFileName = L"LocalServerCA.pem";

    LimelitApp();
    ~LimelitApp() override;

    void OnInitialised(bool ok) override;
    void ClearTemporaryPages() override;
    Orvex::SoapQueue* CreateSoapQueue() override;
    Orvex::HttpClient* CreateHttpClient(Orvex::String productName, Orvex::String serverHost, bool secure) override;
    Orvex::String CreateHtmlHeadForApp(Orvex::String title) override;
    Orvex::String CreateHtmlTailForApp() override;

    void SetMainTabNames();
    void ShowStartScreen();
    // Reads a page of the local web folder, fills in `values` (when given), reflows its
    // text for the browser's width and shows it as the displayed page.
    void ShowFormattedLocalPage(Orvex::String pageName, const Orvex::Map<Orvex::String, Orvex::String>* values);
    void ShowFormattedHtml(Orvex::String html, const Orvex::Map<Orvex::String, Orvex::String>* values);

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

private:
    // Writes a setting; a failure is logged. Answers whether it was written.
    bool WriteSetting(const wchar_t* section, const wchar_t* key, Orvex::String value);

    StartFormHandler m_startFormHandler;
    HardCodedLanguageData::LanguagesMap m_hardCodedLanguages { "hardCodedLanguagesDataMap" };

    mutable std::mutex m_profileLock;
    Orvex::String m_nativeLanguage { L"English" };
    Orvex::String m_userName;
    Orvex::String m_email;
    Orvex::String m_deviceId;
};
