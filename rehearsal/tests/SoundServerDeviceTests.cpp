// The device page and the prompt voice on real sound devices: a private sound server with
// a null sink, whose monitor is the microphone. The program starts its own server unless
// PULSE_SERVER names one.
#include "rehearsal/LimelitApp.h"

#include "audio/testing/ChildProcess.h"
#include "audio/testing/SoundMeasures.h"
#include "audio/testing/VirtualAudioEnvironment.h"
#include "foundation/TextUtilities.h"
#include "frame/testing/AppHarness.h"
#include "storage/AppConfig.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

constexpr int kMonitorRate = 16000;

const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new VirtualAudioEnvironment);

// A registered user's first start lists the sound server's devices; the chosen speaker
// then plays the prompt voice's test phrase.
TEST(SoundServerDevices, TheDevicePageListsTheDevicesAndTheChosenSpeakerSpeaksTheTestPhrase)
{
    AppHarness<LimelitApp> harness;
    {
        AppConfig settings(L"Cuemora", L"Cuemora", FromUTF8(harness.UserData().string()), false);
        ASSERT_EQ(settings.WriteProfileStr(L"Application", L"Opening Screen", L"6"), nullptr);
    }
    harness.ui().SetBrowserSize(624, 875);
    harness.Start();
    HeadlessProxyAppImp& ui = harness.ui();
    const auto page = ui.WaitForPage(L"value=\"audiodevices.htm\"");
    ASSERT_TRUE(page) << "a first start asks for the devices";

    const VArray<String> microphones = harness.app().Audio().Deck().GetMicrophones();
    const VArray<String> speakers = harness.app().Audio().Deck().GetSpeakers();
    ASSERT_FALSE(microphones.IsEmpty());
    ASSERT_FALSE(speakers.IsEmpty());
    for (unsigned long i = 0; i < microphones.Count(); ++i)
        EXPECT_NE(page->content.Find(L">" + HtmlEscape(microphones[i]) + L"</option>"), -1) << ToUTF8(microphones[i]);
    for (unsigned long i = 0; i < speakers.Count(); ++i)
        EXPECT_NE(page->content.Find(L">" + HtmlEscape(speakers[i]) + L"</option>"), -1) << ToUTF8(speakers[i]);
    EXPECT_NE(page->content.Find(L"<option selected>" + HtmlEscape(microphones[0]) + L"</option>"), -1);

    ASSERT_TRUE(ui.Submit(L"voices.htm", L"audiodevices.htm",
        { { L"Microphones", microphones[0] }, { L"Speakers", speakers[0] }, { L"Decision", L"Use These Devices" } },
        L"startlearning.htm"));
    ASSERT_TRUE(ui.Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, L"I am the Director"));

    const auto voices = ui.Submit(L"action_placeholder.htm", L"anysource_placeholder.htm",
        { { L"Decision", L"Change Prompt Voice" } }, L"value=\"voices.htm\"");
    ASSERT_TRUE(voices) << "espeak-ng's English voices are installed";
    const String voice = harness.app().Voices().GetChoiceForLanguage(L"English");
    ASSERT_FALSE(voice.IsEmpty());

    const auto monitor = RecordSinkMonitor(kMonitorRate);
    ASSERT_TRUE(monitor->Started());
    ASSERT_TRUE(monitor->WaitForSamples(kMonitorRate / 10, 5000)) << "the monitor records";
    ui.Navigate(HeadlessProxyAppImp::SubmissionUrl(L"tandc.htm", L"voices.htm",
        { { L"language", L"English" }, { L"voices", voice }, { L"Decision", L"Test Choice" } }));
    // Until the phrase has been heard and half a second of silence after it.
    std::pair<double, double> extent { -1, -1 };
    std::vector<short> heard;
    const bool ended = ui.WaitUntil([&] {
        heard = monitor->Samples();
        extent = SoundExtent(heard, kMonitorRate, 300);
        return extent.first >= 0 && static_cast<double>(heard.size()) / kMonitorRate - extent.second > 0.5;
    });
    ASSERT_GT(extent.first, 0) << "nothing, or not the start, reached the speaker";
    ASSERT_TRUE(ended) << "the sound did not end";
    // espeak-ng says "I speak your language." in about 1.2 s.
    EXPECT_GT(extent.second - extent.first, 0.8) << extent.first << " to " << extent.second;
    EXPECT_LT(extent.second - extent.first, 3.0) << extent.first << " to " << extent.second;
    EXPECT_TRUE(ui.WaitForPage(L"value=\"voices.htm\"", ui.PageCount() - 1)) << "the voice page again";
}

} // namespace
