// The device check at start-up and the device page, from start-up and from the More tab,
// over named test devices. The same page on the virtual sound server's devices is tested
// in SoundServerDeviceTests.cpp.
#include "rehearsal/LimelitApp.h"

#include "audio/managers/AudioMessages.h"

#include "foundation/TextUtilities.h"
#include "frame/testing/AppHarness.h"
#include "rehearsal/testing/TestAudioDevices.h"
#include "storage/AppConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

using Names = TestAudioDevices::Names;
using SettingValues = std::vector<std::pair<const wchar_t*, String>>;

class DeviceSetup : public ::testing::Test {
protected:
    // Starts (again, on the same data, after the first time) a registered user's program
    // with these devices and "Application" settings, and waits for the page holding `text`.
    std::optional<HeadlessProxyAppImp::Page> Start(
        const Names& microphones, const Names& speakers, const SettingValues& settings, const wchar_t* text)
    {
        const bool restart = m_harness != nullptr;
        m_harness.reset();
        const auto devices = TestAudioDevices::Factory(nullptr, microphones, speakers);
        m_harness = restart ? std::make_unique<AppHarness<LimelitApp>>(AppHarness<LimelitApp>::KeepData {}, devices)
                            : std::make_unique<AppHarness<LimelitApp>>(devices);
        AppConfig config(L"Cuemora", L"Cuemora", FromUTF8(m_harness->UserData().string()), false);
        EXPECT_EQ(config.WriteProfileStr(L"Application", L"Opening Screen", L"6"), nullptr);
        for (const auto& [key, value] : settings)
            EXPECT_EQ(config.WriteProfileStr(L"Application", key, value), nullptr);
        m_harness->Start();
        return ui().WaitForPage(text);
    }

    String Stored(const wchar_t* key) { return app().Config()->GetString(L"Application", key, String()); }

    HeadlessProxyAppImp& ui() { return m_harness->ui(); }
    LimelitApp& app() { return m_harness->app(); }

    std::unique_ptr<AppHarness<LimelitApp>> m_harness;
};

// Without a microphone or without a speaker the program cannot work: it says which is
// missing and ends.
TEST_F(DeviceSetup, AMissingMicrophoneOrSpeakerEndsTheStartWithItsMessage)
{
    const struct {
        Names microphones;
        Names speakers;
        const wchar_t* message;
    } cases[] = {
        { {}, { L"Speaker" }, L"Problem finding any connected microphone device. Cuemora needs to use a microphone." },
        { { L"Microphone" }, {},
            L"Problem finding any connected audio output device. Cuemora needs a speaker or headphones." },
    };
    for (const auto& c : cases) {
        m_harness.reset();
        ASSERT_TRUE(Start(c.microphones, c.speakers, {}, c.message)) << ToUTF8(c.message);
        EXPECT_FALSE(ui().QuitRequested()) << "the box is read first";
        ASSERT_TRUE(ui().AnswerAskBox(L"OK"));
        EXPECT_TRUE(ui().WaitUntil([&] { return ui().QuitRequested(); })) << ToUTF8(c.message);
        EXPECT_EQ(ui().Pages().back().content.Find(L"startlearning.htm"), -1);
    }
}

// Start-up shows the device page until both devices are chosen; a page sent without a
// speaker stores an empty one, so the next start asks again.
TEST_F(DeviceSetup, StartUpAsksForDevicesUntilBothAreChosen)
{
    const Names microphones { L"Desk Microphone", L"Headset Microphone" };
    const Names speakers { L"Headphones", L"Laptop Speaker" };
    const auto page = Start(microphones, speakers, {}, L"value=\"audiodevices.htm\"");
    ASSERT_TRUE(page) << "a first start asks for the devices";
    EXPECT_NE(
        page->content.Find(L"<option selected>Desk Microphone</option>\r\n<option>Headset Microphone</option>"), -1)
        << ToUTF8(page->content);
    EXPECT_NE(page->content.Find(L"<option selected>Headphones</option>\r\n<option>Laptop Speaker</option>"), -1);

    ASSERT_TRUE(ui().Submit(L"voices.htm", L"audiodevices.htm",
        { { L"Microphones", L"Headset Microphone" }, { L"Decision", L"Use These Devices" } }, L"startlearning.htm"))
        << "start-up goes on without checking again";
    EXPECT_EQ(Stored(L"AudioInputDevice"), L"Headset Microphone");
    EXPECT_EQ(Stored(L"AudioOutputDevice"), L"");

    const auto again = Start(microphones, speakers, {}, L"value=\"audiodevices.htm\"");
    ASSERT_TRUE(again) << "the speaker is still missing";
    EXPECT_NE(again->content.Find(L"<option selected>Headset Microphone</option>"), -1);
    ASSERT_TRUE(ui().Submit(L"voices.htm", L"audiodevices.htm",
        { { L"Microphones", L"Headset Microphone" }, { L"Speakers", L"Laptop Speaker" },
            { L"Decision", L"Use These Devices" } },
        L"startlearning.htm"));
    EXPECT_EQ(Stored(L"AudioOutputDevice"), L"Laptop Speaker");

    // A chosen device that is no longer connected is not start-up's business: opening it
    // reports it.
    ASSERT_TRUE(Start({ L"Other Microphone" }, { L"Other Speaker" }, {}, L"startlearning.htm"));
    EXPECT_EQ(Stored(L"AudioInputDevice"), L"Headset Microphone");
}

// From the More tab the page shows even with both devices chosen, with the choice selected,
// and leads back to the More tab's page.
TEST_F(DeviceSetup, TheMoreTabShowsTheDevicePageWithTheChoiceSelected)
{
    ASSERT_TRUE(Start({ L"Mic A", L"Mic B" }, { L"Speaker A", L"Speaker B" },
        { { L"AudioInputDevice", L"Mic B" }, { L"AudioOutputDevice", L"Speaker B" } }, L"startlearning.htm"));
    ASSERT_TRUE(ui().Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, L"I am the Director"));
    std::size_t shown = ui().PageCount();
    app().OnTabButton(4);
    ASSERT_TRUE(ui().WaitForPage(L"value=\"Audio Devices\"", shown)) << "the More tab's page";
    EXPECT_EQ(ui().DisabledTabs().back(), 4);

    const auto page = ui().Submit(L"action_placeholder.htm", L"anysource_placeholder.htm",
        { { L"Decision", L"Audio Devices" } }, L"value=\"audiodevices.htm\"");
    ASSERT_TRUE(page);
    EXPECT_NE(page->content.Find(L"<option>Mic A</option>\r\n<option selected>Mic B</option>"), -1);
    EXPECT_NE(page->content.Find(L"<option>Speaker A</option>\r\n<option selected>Speaker B</option>"), -1);
    ASSERT_TRUE(ui().Submit(L"voices.htm", L"audiodevices.htm",
        { { L"Microphones", L"Mic A" }, { L"Speakers", L"Speaker A" }, { L"Decision", L"Use These Devices" } },
        L"value=\"Audio Devices\""))
        << "back to the More tab's page";
    EXPECT_EQ(Stored(L"AudioInputDevice"), L"Mic A");
    EXPECT_EQ(Stored(L"AudioOutputDevice"), L"Speaker A");
}

// A device change that needs a second restart says so once, then ends the program.
TEST_F(DeviceSetup, ASecondRestartIsAskedForOnce)
{
    ASSERT_TRUE(
        Start({ L"Mic" }, { L"Speaker" }, { { L"SecondRestartRequired", L"yes" } }, L"value=\"audiodevices.htm\""));
    const std::size_t shown = ui().PageCount();
    ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(L"voices.htm", L"audiodevices.htm",
        { { L"Microphones", L"Mic" }, { L"Speakers", L"Speaker" }, { L"Decision", L"Use These Devices" } }));
    ASSERT_TRUE(ui().WaitForPage(L"Almost there! Hit OK for a second restart", shown));
    EXPECT_EQ(Stored(L"SecondRestartRequired"), L"no");
    ASSERT_TRUE(ui().AnswerAskBox(L"OK", shown));
    EXPECT_TRUE(ui().WaitUntil([&] { return ui().QuitRequested(); }));
    ASSERT_TRUE(Start({ L"Mic" }, { L"Speaker" }, {}, L"startlearning.htm")) << "the restart goes straight on";
}

// The speakerphone request is answered on the UI thread, which releases its caller.
TEST_F(DeviceSetup, TheSpeakerphoneRequestReturnsOnceTheUiThreadHasAnswered)
{
    ASSERT_TRUE(Start({ L"Mic" }, { L"Speaker" },
        { { L"AudioInputDevice", L"Mic" }, { L"AudioOutputDevice", L"Speaker" } }, L"startlearning.htm"));
    ASSERT_NE(InOutDeviceManager::Instance(), nullptr);
    // The application's audio hook answers; this one notes on which thread it ran.
    static HeadlessProxyAppImp* s_ui = nullptr;
    static std::atomic<int> s_answeredOnUi { 0 };
    static std::atomic<int> s_answeredElsewhere { 0 };
    s_ui = &ui();
    app().SetUnknownMessageHandler([](const AppMessage& message) {
        if (dynamic_cast<const SpeakerPhoneInitMessage*>(&message))
            ++(s_ui->OnUiThread() ? s_answeredOnUi : s_answeredElsewhere);
        return HandleAudioMessage(message);
    });
    // The request waits without a time-out of its own: the test gives it one, and leaves
    // a request that never returns behind rather than waiting for it.
    auto answered = std::make_shared<std::promise<void>>();
    std::future<void> request = answered->get_future();
    std::thread([answered] {
        InOutDeviceManager::Instance()->SendTurnOnSpeakerphoneMessage();
        answered->set_value();
    }).detach();
    ASSERT_EQ(request.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the speakerphone request was never answered";
    EXPECT_EQ(s_answeredOnUi.load(), 1);
    EXPECT_EQ(s_answeredElsewhere.load(), 0);
    app().SetUnknownMessageHandler(&HandleAudioMessage);
}

} // namespace
