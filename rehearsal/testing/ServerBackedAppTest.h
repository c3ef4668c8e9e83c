#pragma once

// A test of the application on the headless UI binding against the real server program of
// this build, over HTTPS on loopback, with SQLite and mail written to an outbox: starts
// both, registers users through the first-run pages and reads the mail they are sent.
#include "rehearsal/LimelitApp.h"
#include "rehearsal/testing/TestAudioDevices.h"

#include "foundation/TextUtilities.h"
#include "frame/testing/AppHarness.h"
#include "net/testing/TestCertificates.h"
#include "server/testing/ReceivedMail.h"
#include "server/testing/ServerProcess.h"
#include "storage/AppConfig.h"
#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace Orvex {

// Texts in test messages as text.
inline void PrintTo(const String& text, std::ostream* out) { *out << '"' << ToUTF8(text) << '"'; }

} // namespace Orvex

namespace Orvex::Testing {

using CuemoraServer::Testing::ServerProcess;
using CuemoraServer::Testing::WaitForOutboxMail;

using Fields = std::vector<std::pair<String, String>>;

constexpr const char* kCodeIntro = "Here is the code to enter in the device code screen of the app:";
constexpr const char* kSpanishCodeIntro
    = "Aquí está el código para ingresar en la pantalla de código del dispositivo de la aplicación :";

class ServerBackedAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(m_serverRoot.Native("server.conf")) << "mail.from = cuemora@example.org\n";
        StartServer();
    }

    void TearDown() override
    {
        m_harness.reset();
        // A crash or a leak at the server's shutdown shows in its exit status.
        if (m_server) {
            EXPECT_EQ(m_server->Stop(), 0) << m_server->Errors();
        }
    }

    // Starts the server, or starts it again on the port it had (the application keeps
    // its address).
    void StartServer()
    {
        std::vector<std::string> arguments { "--config", m_serverRoot.Native("server.conf"), "--listen", "127.0.0.1",
            "--port", std::to_string(m_port), "--cert", kLocalhostCertificate.certificate, "--key",
            kLocalhostCertificate.key, "--data", m_serverRoot.Native("data") };
        if (m_server)
            m_server->Restart(arguments);
        else
            m_server = std::make_unique<ServerProcess>(arguments);
        m_port = m_server->WaitForListening();
        ASSERT_NE(m_port, 0) << m_server->Errors();
    }

    // Starts the application (again, on the data it left when `restart`), with the
    // settings that lead it to the test server, and waits for the page holding `text`.
    std::optional<HeadlessProxyAppImp::Page> StartApp(bool restart, const wchar_t* text)
    {
        m_harness.reset();
        m_harness = restart ? std::make_unique<AppHarness<LimelitApp>>(AppHarness<LimelitApp>::KeepData {}, m_devices)
                            : std::make_unique<AppHarness<LimelitApp>>(m_devices);
        String address = L"https://localhost:";
        address << static_cast<int>(m_port);
        Setting(L"Application", L"ServerAddress", address);
        Setting(L"Application", L"ServerCAFile", FromUTF8(kTestCaFile));
        m_harness->Start();
        return ui().WaitForPage(text);
    }

    void Setting(const wchar_t* section, const wchar_t* key, String value)
    {
        AppConfig settings(L"Cuemora", L"Cuemora", FromUTF8(m_harness->UserData().string()), false);
        ASSERT_EQ(settings.WriteProfileStr(section, key, value), nullptr);
    }

    String Stored(const wchar_t* section, const wchar_t* key)
    {
        return app().Config()->GetString(section, key, L"(none)");
    }

    // Submits a form as the web view would and waits for a later page holding `text`.
    std::optional<HeadlessProxyAppImp::Page> Submit(
        const wchar_t* target, const wchar_t* source, const Fields& fields, const wchar_t* text)
    {
        return ui().Submit(target, source, fields, text, 20000);
    }

    std::filesystem::path Outbox() const { return m_serverRoot.Root() / "data" / "outbox"; }

    // The subject and plain text of a mail to `address` in the outbox that holds `text`,
    // waiting for it to arrive; empty when none came.
    std::string WaitForMail(const std::string& address, const std::string& text)
    {
        const auto mail = WaitForOutboxMail(Outbox(), address, text);
        return mail ? mail->Everything() : "";
    }

    // The device code of the registration mail to `address`, which follows `intro`.
    std::string DeviceCodeMailedTo(const std::string& address, const char* intro = kCodeIntro)
    {
        const auto mail = WaitForOutboxMail(Outbox(), address, intro);
        return mail ? mail->CodeAfter(intro) : "";
    }

    // Sends the device page with the test devices chosen (the first of the system's with
    // real devices); waits for the page holding `text`.
    std::optional<HeadlessProxyAppImp::Page> ChooseTheTestDevices(const wchar_t* decision, const wchar_t* text)
    {
        String microphone = L"Test Microphone";
        String speaker = L"Test Speaker";
        if (!m_devices) {
            const VArray<String> microphones = app().Audio().Deck().GetMicrophones();
            const VArray<String> speakers = app().Audio().Deck().GetSpeakers();
            if (microphones.IsEmpty() || speakers.IsEmpty()) {
                ADD_FAILURE() << "the system offers no microphone or no speaker";
                return std::nullopt;
            }
            microphone = microphones[0];
            speaker = speakers[0];
        }
        return Submit(L"voices.htm", L"audiodevices.htm",
            { { L"Microphones", microphone }, { L"Speakers", speaker }, { L"Decision", decision } }, text);
    }

    // What a language's first run shows and takes: the language button, the code mail's
    // lead, the labels of the later pages' buttons and a text of the what-to-do page.
    struct FirstRunLabels {
        const wchar_t* language;
        const char* codeIntro;
        const wchar_t* next;
        const wchar_t* useDevices;
        const wchar_t* devicesShown;
        const wchar_t* start;
        const wchar_t* startShown;
        const wchar_t* whatToDo;
    };
    static constexpr FirstRunLabels kEnglish { L"English", kCodeIntro, L"Continue", L"Use These Devices",
        L"value=\"audiodevices.htm\"", L"Start", L"startlearning.htm", L"I am the Director" };
    static constexpr FirstRunLabels kSpanish { L"Aprender en espa\u00f1ol", kSpanishCodeIntro, L"Continuar",
        L"Usar estos dispositivos", L"Usar estos dispositivos", L"Empezar", L"value=\"Empezar\"", L"Dirijo la obra" };

    // Takes a new user through registration to the what-to-do page, in English or (with
    // the translation archives installed first) in Spanish.
    void RegisterAs(const std::string& email, const wchar_t* name, const FirstRunLabels& labels = kEnglish)
    {
        ASSERT_TRUE(StartApp(false, L"value=\"native.htm\""));
        ASSERT_TRUE(Submit(L"title.htm", L"native.htm", { { L"Decision", labels.language } }, L"value=\"title.htm\""));
        ASSERT_TRUE(
            Submit(L"register1.htm", L"title.htm", { { L"Decision", L"Continue" } }, L"value=\"register1.htm\""));
        ASSERT_TRUE(Submit(L"devicecode.htm", L"register1.htm",
            { { L"Email", FromUTF8(email) }, { L"Decision", L"Continue" } }, L"value=\"devicecode.htm\""));
        const std::string code = DeviceCodeMailedTo(email, labels.codeIntro);
        ASSERT_FALSE(code.empty());
        ASSERT_TRUE(Submit(L"personal.htm", L"devicecode.htm",
            { { L"DeviceID", FromUTF8(code) }, { L"Decision", L"Continue" } }, L"value=\"personal.htm\""));
        ASSERT_TRUE(Submit(L"audiodevices.htm", L"personal.htm",
            { { L"Name", name }, { L"Customising", L"no" }, { L"Decision", labels.next } }, L"value=\"tandc.htm\""));
        ASSERT_TRUE(Submit(L"home.htm", L"tandc.htm", { { L"Accept T&C", L"on" }, { L"Decision", labels.next } },
            labels.devicesShown));
        ASSERT_TRUE(ChooseTheTestDevices(labels.useDevices, labels.startShown));
        ASSERT_TRUE(Submit(L"home.htm", L"startlearning.htm", { { L"Decision", labels.start } }, labels.whatToDo));
    }

    // The translation archives, built from the sources, where the server hands them out.
    void InstallTranslations()
    {
        const std::string command = std::string(CUEMORA_SOURCE_DIR "/scripts/build_translations.sh '")
            + m_serverRoot.Native("data/translations") + "' >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << "the translation archives did not build";
    }

    // Stops the application and puts the user data folder of the user `from` aside; the
    // folder put aside for `to`, if any, takes its place (a user who has none starts
    // afresh, as RegisterAs starts). The process has one user data folder: users of one
    // machine take turns in it.
    void SwitchUser(const std::string& from, const std::string& to)
    {
        m_harness.reset();
        const std::filesystem::path data = TestDataHome().Root() / "Cuemora";
        std::filesystem::rename(data, m_otherUsers.Root() / from);
        if (std::filesystem::exists(m_otherUsers.Root() / to))
            std::filesystem::rename(m_otherUsers.Root() / to, data);
    }

    HeadlessProxyAppImp& ui() { return m_harness->ui(); }
    LimelitApp& app() { return m_harness->app(); }

    // The application's sound devices: the test doubles, or the system's when empty.
    InOutDeviceManager::ImpFactory m_devices = TestAudioDevices::Factory();
    TestFolder m_serverRoot;
    TestFolder m_otherUsers;
    std::unique_ptr<ServerProcess> m_server;
    unsigned short m_port = 0;
    std::unique_ptr<AppHarness<LimelitApp>> m_harness;
};

} // namespace Orvex::Testing
