// The message road between worker threads and the UI thread, and the operations built
// on it, driven through the headless UI binding.
#include "frame/ProxyApp.h"

#include "foundation/Encrypter.h"
#include "foundation/TextUtilities.h"
#include "foundation/testing/EventWaits.h"
#include "frame/AppMessage.h"
#include "frame/testing/AppHarness.h"
#include "frame/testing/TestApp.h"
#include "storage/PlatformFolders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <thread>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

using Harness = AppHarness<TestApp>;

// Runs `work` on a thread of its own, as the form handlers and pool tasks do.
template <typename Work>
auto OnWorker(Work work)
{
    // std::launch::async forces a new thread; without it, the work could run deferred on the test
    // thread when get() is called.
    return std::async(std::launch::async, work);
}

// A message that counts its own deletion through a shared atomic and carries its sender and its
// place in that sender's run.
class TracedMessage final : public AppMessage {
public:
    TracedMessage(int sender, int sequence, std::atomic<int>* deleted)
        : AppMessage(L"TracedMessage")
        , sender(sender)
        , sequence(sequence)
        , m_deleted(deleted)
    {
    }
    // Each destruction is counted, so a test can tell that every message was deleted once.
    ~TracedMessage() override { ++*m_deleted; }
    const int sender;
    const int sequence;

private:
    std::atomic<int>* m_deleted;
};

TEST(ProxyApp, BrowserSizeTravelsPackedIntoOneNumber)
{
    Harness harness;
    harness.Start();
    ASSERT_TRUE(WaitFor(harness.app().initialised));
    const struct {
        int width;
        int height;
    } sizes[] = { { 1024, 700 }, { 414, 875 }, { 0, 0 }, { 65535, 1200 } };
    for (const auto& size : sizes) {
        harness.ui().SetBrowserSize(size.width, size.height);
        // The size is asked for from a worker thread.
        const auto [width, height] = OnWorker([&] {
            int w = -1;
            int h = -1;
            harness.app().GetBrowserSize(w, h);
            return std::pair { w, h };
        }).get();
        EXPECT_EQ(width, size.width);
        EXPECT_EQ(height, size.height);
    }
}

TEST(ProxyApp, BurstOfResizesMeasuresTheBrowserOnce)
{
    Harness harness;
    harness.Start();
    ASSERT_TRUE(WaitFor(harness.app().initialised));
    harness.ui().SetBrowserSize(777, 900);
    harness.app().OnWindowsResized();
    EXPECT_EQ(harness.app().Pool().BusyCount(), 0) << "nothing is measured before the application has started";

    harness.app().SetStarted(true);
    // 10.0 is the character width that the expected 60 below divides by: 677 * 0.9 = 609.3 pixels,
    // which is 60.93 characters, kept as 60.
    harness.app().SetTextWidths(10.0, 400);
    for (int i = 0; i < 10; ++i)
        harness.app().OnWindowsResized();
    ASSERT_TRUE(harness.ui().WaitUntil([&] { return harness.app().Pool().BusyCount() == 0; }));
    // Ten resizes after the start led to a single size query.
    EXPECT_EQ(harness.ui().BrowserSizeQueries(), 1);
    // (777 - 2 * 50) * 0.9 / 10 characters fit once the new width is stored.
    EXPECT_EQ(harness.app().TextCharactersForScreenWidth(50), 60);
}

TEST(ProxyApp, QuestionOpenWhileQuittingAnswersMinusOne)
{
    Harness harness;
    harness.Start();
    ASSERT_TRUE(WaitFor(harness.app().initialised));
    // MsgBox blocks its worker until the question is answered.
    auto answer = OnWorker([&] { return harness.app().MsgBox(L"Thank you for your feedback!"); });
    // Quitting only once the question page is shown makes sure that the worker is already waiting.
    ASSERT_TRUE(harness.ui().WaitForPage(L"askbox_placeholder.htm"));
    harness.app().OnQuit();
    // A bounded wait, so a worker left waiting fails the test instead of hanging it.
    ASSERT_EQ(answer.wait_for(std::chrono::milliseconds(kFailureTimeoutMs)), std::future_status::ready);
    EXPECT_EQ(answer.get(), -1);
}

TEST(ProxyApp, PageIsShownEvenWhenThePreviousOneNeverFinishesLoading)
{
    Harness harness;
    harness.Start();
    ASSERT_TRUE(WaitFor(harness.app().initialised));
    // The first wait takes the page-loaded signal; nothing loads after it.
    harness.app().WaitForPreviousPageLoadFinished();
    const auto before = std::chrono::steady_clock::now();
    harness.app().WaitForPreviousPageLoadFinished();
    const auto waited = std::chrono::steady_clock::now() - before;
    // The second wait gives up after at least 450 ms instead of waiting for a load that never
    // comes.
    EXPECT_GE(waited, std::chrono::milliseconds(450));
    EXPECT_LT(waited, std::chrono::milliseconds(kFailureTimeoutMs));
}

TEST(ProxyApp, MessagesFromManyWorkersArriveOnTheUiThreadInPostingOrder)
{
    constexpr int kWorkers = 6;
    constexpr int kEach = 200;
    Harness harness;
    std::atomic<int> deleted { 0 };
    std::mutex mutex;
    std::map<int, std::vector<int>> received;
    std::atomic<int> offUiThread { 0 };
    // The handler is a lambda without captures, so it reaches this test's state through statics
    // that are set before any message is posted.
    static Harness* s_harness;
    static std::mutex* s_mutex;
    static std::map<int, std::vector<int>>* s_received;
    static std::atomic<int>* s_off;
    s_harness = &harness;
    s_mutex = &mutex;
    s_received = &received;
    s_off = &offUiThread;
    harness.app().SetUnknownMessageHandler([](const AppMessage& message) {
        auto* traced = dynamic_cast<const TracedMessage*>(&message);
        if (!traced)
            return false;
        if (!s_harness->ui().OnUiThread())
            ++*s_off;
        std::lock_guard lock(*s_mutex);
        (*s_received)[traced->sender].push_back(traced->sequence);
        return true;
    });

    std::vector<std::thread> workers;
    for (int sender = 0; sender < kWorkers; ++sender) {
        // Each worker copies its own sender number, and the rest is shared by reference.
        workers.emplace_back([&, sender] {
            for (int i = 0; i < kEach; ++i)
                harness.app().Post_AppMessage(new TracedMessage(sender, i, &deleted));
        });
    }
    for (auto& worker : workers)
        worker.join();
    // Drain runs every queued message on the UI thread; the assert stops the test if it does not
    // finish.
    ASSERT_TRUE(harness.ui().Drain());

    EXPECT_EQ(offUiThread.load(), 0);
    // All 6 * 200 = 1200 messages were deleted once after being handled.
    EXPECT_EQ(deleted.load(), kWorkers * kEach);
    std::vector<int> expected(kEach);
    for (int i = 0; i < kEach; ++i)
        expected[i] = i;
    // For each sender, the sequence numbers arrive as posted, 0 to 199, even though messages of
    // different senders may interleave.
    for (int sender = 0; sender < kWorkers; ++sender)
        EXPECT_EQ(received[sender], expected) << "sender " << sender;
}

TEST(ProxyApp, PostsAfterQuittingAreDeletedUnhandled)
{
    Harness harness;
    std::atomic<int> deleted { 0 };
    static std::atomic<int> s_handled;
    // Reset because a static keeps its value across runs of the test in one process.
    s_handled = 0;
    harness.app().SetUnknownMessageHandler([](const AppMessage&) {
        ++s_handled;
        return true;
    });
    harness.app().Post_AppMessage(new TracedMessage(0, 0, &deleted));
    ASSERT_TRUE(harness.ui().Drain());
    harness.app().OnQuit();
    // Posted after OnQuit, this message is deleted without reaching the handler: one message was
    // handled and two were deleted.
    harness.app().Post_AppMessage(new TracedMessage(0, 1, &deleted));
    ASSERT_TRUE(harness.ui().Drain());
    EXPECT_EQ(s_handled.load(), 1);
    EXPECT_EQ(deleted.load(), 2);
}

TEST(ProxyApp, QuitRequestIsRefusedWhileTheApplicationCannotExit)
{
    Harness harness;
    harness.Start();
    ASSERT_TRUE(WaitFor(harness.app().initialised));
    // While canExit is false, a quit request changes nothing: no quit is asked of the UI, and
    // Quitting stays false.
    harness.app().canExit = false;
    EXPECT_FALSE(harness.app().RequestQuit());
    EXPECT_FALSE(harness.ui().QuitRequested());
    EXPECT_FALSE(harness.app().Quitting());

    harness.app().canExit = true;
    EXPECT_TRUE(harness.app().RequestQuit());
    EXPECT_TRUE(harness.ui().QuitRequested());
    EXPECT_TRUE(harness.app().Quitting());
}

TEST(ProxyApp, TabNamesAreTranslatedAndShown)
{
    Map<String, String> french("french");
    french.Add(L"Help", L"Aide");
    french.Add(L"More", L"Plus");
    // Installs the translation table; names without an entry, such as Audio, stay as they are.
    SetNativeStrings(&french);
    Harness harness;
    VArray<String> names;
    for (const wchar_t* name : { L"Audio", L"Help", L"Office", L"More" })
        names.Add(name);
    harness.app().SetTabNames(names);
    harness.app().TranslateAndDisplayMainTabs();
    ASSERT_TRUE(harness.ui().Drain());
    // Cleared only after the drain has run the queued display, and before french goes out of
    // scope.
    SetNativeStrings(nullptr);
    EXPECT_EQ(harness.ui().TabLabels(), (std::vector<String> { L"Audio", L"Aide", L"Office", L"Plus" }));
}

} // namespace

// The identifier sent beside a device code names the machine, whatever the address.
TEST(ProxyApp, DerivedDeviceIdentifierIsTheDigestOfTheMachinesIdentifier)
{
    // The machine's fixed identifier in UTF-8; the derived identifier must equal its MD5 digest.
    const std::string machine = ToUTF8(GetFixedDeviceIdentifier());
    Encrypter encrypter;
    const String expected
        = FromUTF8(encrypter.md5(reinterpret_cast<const unsigned char*>(machine.data()), machine.size()));
    const String derived = ProxyApp::GetEncryptedDeviceID2(L"ann@example.org");
    // 32 characters: an MD5 digest in hex.
    EXPECT_EQ(derived.Len(), 32u);
    EXPECT_EQ(derived, expected);
    // Another address gives the same identifier.
    EXPECT_EQ(ProxyApp::GetEncryptedDeviceID2(L"bob@example.org"), derived);
    // Nor is it the digest of the address itself; 15 is that address's length in bytes.
    EXPECT_NE(derived, FromUTF8(encrypter.md5(reinterpret_cast<const unsigned char*>("ann@example.org"), 15)));
}
