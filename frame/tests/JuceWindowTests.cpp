// The main window's layout arithmetic and tab rule, the web view's navigation rule and
// the one-running-copy rule of the JUCE binding; none of them needs a display.
#include "frame/juce/SingleInstance.h"
#include "frame/juce/WindowRules.h"

#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

// How long a test waits for the first raise request before it fails.
constexpr auto kRaiseTimeout = std::chrono::seconds(5);

// One layout to check: the tab count, the window width and height, whether the screen is mobile,
// and the expected bounds of each button and of the browser.
struct LayoutCase {
    int tabs;
    int width;
    int height;
    bool mobile;
    std::vector<WindowBounds> buttons;
    WindowBounds browser;
};

TEST(TabLayout, PlacesTabsAcrossTheTopAndTheBrowserBelow)
{
    // Traced from the cases: the width is split evenly, 900 / 4 = 225 per button, 40 high. The
    // browser starts below the row at y 40 and is 1000 - 40 - 35 = 925 high. A mobile screen drops
    // the 35 (960), and no tabs drop the 40 (965 from y 0).
    const LayoutCase cases[] = {
        { 4, 900, 1000, false, { { 0, 0, 225, 40 }, { 225, 0, 225, 40 }, { 450, 0, 225, 40 }, { 675, 0, 225, 40 } },
            { 0, 40, 900, 925 } },
        { 4, 640, 950, false, { { 0, 0, 160, 40 }, { 160, 0, 160, 40 }, { 320, 0, 160, 40 }, { 480, 0, 160, 40 } },
            { 0, 40, 640, 875 } },
        // A mobile screen has no title bar to leave room for.
        { 4, 900, 1000, true, { { 0, 0, 225, 40 }, { 225, 0, 225, 40 }, { 450, 0, 225, 40 }, { 675, 0, 225, 40 } },
            { 0, 40, 900, 960 } },
        // Without tabs there is no tab row.
        { 0, 900, 1000, false, {}, { 0, 0, 900, 965 } },
    };
    for (const LayoutCase& c : cases) {
        const TabLayout layout(c.tabs, c.width, c.height, c.mobile);
        SCOPED_TRACE(testing::Message() << c.tabs << " tabs, " << c.width << "x" << c.height);
        // Only as many buttons as there are tabs are compared, so the case without tabs needs no
        // list.
        for (int i = 0; i < c.tabs; ++i)
            EXPECT_EQ(layout.Button(i), c.buttons[static_cast<std::size_t>(i)]) << "button " << i;
        EXPECT_EQ(layout.browser, c.browser);
    }
}

// The bound of tabs - 1 is the largest remainder left when the width is shared among the tabs: 483
// among 4 gives 120 each and leaves 3.
TEST(TabLayout, LeavesAtMostOnePixelPerTabUncoveredAtTheRight)
{
    for (const int tabs : { 1, 3, 4, 7 }) {
        for (int width = 480; width <= 900; ++width) {
            const TabLayout layout(tabs, width, 1000, false);
            const WindowBounds last = layout.Button(tabs - 1);
            // Pixels to the right of the last button's right edge.
            const int strip = width - (last.x + last.width);
            EXPECT_GE(strip, 0) << tabs << " tabs, width " << width;
            EXPECT_LE(strip, tabs - 1) << tabs << " tabs, width " << width;
        }
    }
}

TEST(TabEnabled, FollowsTheDisableTabRule)
{
    struct Case {
        int value;
        std::vector<bool> enabled;
    };
    // Read case by case: with 128 set, the lower bits are a mask in which bit 1 << b disables
    // button b, so 141 leaves only button 1. -1 and 128 alone enable all four buttons, while 0 and
    // 255 disable all four.
    const Case cases[] = {
        { 2, { true, false, true, true } },
        { 1, { false, true, true, true } },
        { 4, { true, true, true, false } },
        { 128, { true, true, true, true } },
        // 128 + 8 + 4 + 1: a mask of the buttons to disable.
        { 141, { false, true, false, false } },
        { 129, { false, true, true, true } },
        { 255, { false, false, false, false } },
        { -1, { true, true, true, true } },
        { 0, { false, false, false, false } },
    };
    for (const Case& c : cases) {
        std::vector<bool> enabled;
        for (int button = 0; button < 4; ++button)
            enabled.push_back(TabEnabled(c.value, button));
        EXPECT_EQ(enabled, c.enabled) << "DisableTab(" << c.value << ")";
    }
}

TEST(ClassifyNavigation, LetsThePleaseWaitPageThroughAndAsksTheOwnerOtherwise)
{
    struct Case {
        const wchar_t* url;
        bool blocked;
        NavigationRule rule;
    };
    // Only the splash page passes, whatever the blocked flag. Any other page is handed to the
    // owner when not blocked and refused when blocked.
    const Case cases[] = {
        { L"file:///home/u/.local/share/Cuemora/Local%20Web/splashscreen.htm", false, NavigationRule::kAllow },
        { L"file:///home/u/.local/share/Cuemora/Local%20Web/splashscreen.htm", true, NavigationRule::kAllow },
        { L"http://home.htm/?src=startlearning.htm&Decision=Start", false, NavigationRule::kAskOwner },
        { L"http://home.htm/?src=startlearning.htm&Decision=Start", true, NavigationRule::kRefuse },
        { L"file:///tmp/tmp1.htm", true, NavigationRule::kRefuse },
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyNavigation(c.url, c.blocked), c.rule) << ToUTF8(c.url) << (c.blocked ? " blocked" : "");
}

// Counts raise requests and lets a test wait for the first.
class RaiseCounter {
public:
    // The handler captures this, so the counter must outlive every SingleInstance that is given
    // it.
    SingleInstance::RaiseHandler Handler()
    {
        return [this] {
            // The atomic post-increment lets exactly one call see 0, so the promise is set once
            // even if raises arrive together; a second set_value would throw.
            if (m_count++ == 0)
                m_first.set_value();
        };
    }
    bool WaitForFirst() { return m_firstFuture.wait_for(kRaiseTimeout) == std::future_status::ready; }

private:
    std::atomic<int> m_count { 0 };
    std::promise<void> m_first;
    // Declared after m_first, so the promise already exists when its future is taken.
    std::future<void> m_firstFuture = m_first.get_future();
};

TEST(SingleInstance, TheFirstCopyRunsAndALaterCopyRaisesIt)
{
    TestFolder folder;
    const String dataDir = folder("not yet made/Cuemora");
    RaiseCounter raises;
    SingleInstance first(dataDir, raises.Handler());
    EXPECT_FALSE(first.AlreadyRunning());
    // Asked again by the start-up worker, the first copy keeps its answer.
    EXPECT_FALSE(first.AlreadyRunning());

    SingleInstance second(dataDir, [] {});
    // A second copy on the same folder sees the first one and makes the first copy's raise handler
    // run.
    EXPECT_TRUE(second.AlreadyRunning());
    EXPECT_TRUE(raises.WaitForFirst());
}

TEST(SingleInstance, AFolderIsFreeAgainOnceItsCopyHasEnded)
{
    TestFolder folder;
    const String dataDir = folder("Cuemora");
    {
        // Destroying the copy at the end of this block releases the folder.
        SingleInstance ended(dataDir, [] {});
        ASSERT_FALSE(ended.AlreadyRunning());
    }
    SingleInstance next(dataDir, [] {});
    EXPECT_FALSE(next.AlreadyRunning());
}

TEST(SingleInstance, ASocketLeftByACrashedCopyDoesNotBlockTheNextStart)
{
    TestFolder folder;
    const std::string dataDir = folder.Native("Cuemora");
    std::filesystem::create_directories(dataDir);
    // A crashed copy leaves its bound socket file behind, with nobody listening.
    const std::string socketPath = dataDir + "/instance.sock";
    // A Unix domain socket bound at instance.sock in the data folder and closed without ever
    // listening.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(stale, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // snprintf truncates to the size of sun_path and always ends the path with a null.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Closing the descriptor leaves the socket file on disk.
    close(stale);

    RaiseCounter raises;
    SingleInstance first(FromUTF8(dataDir), raises.Handler());
    // The leftover file does not stop the first copy from claiming the folder.
    EXPECT_FALSE(first.AlreadyRunning());
    SingleInstance second(FromUTF8(dataDir), [] {});
    EXPECT_TRUE(second.AlreadyRunning());
    EXPECT_TRUE(raises.WaitForFirst());
}

// The platform part is asked once, however often and from wherever the rule is asked.
class CountingImp final : public SingleInstanceImpInterface {
public:
    explicit CountingImp(int* calls)
        : m_calls(calls)
    {
    }
    // Counts the call and answers that another copy is running; the folder and the handler are
    // ignored.
    bool ClaimOrRaise(const String&, RaiseHandler) override
    {
        ++*m_calls;
        return true;
    }

private:
    int* m_calls;
};

TEST(SingleInstance, AsksItsPlatformPartOnce)
{
    int calls = 0;
    SingleInstance instance(
        L"/nowhere", [] {}, std::make_unique<CountingImp>(&calls));
    std::vector<std::future<bool>> answers;
    // Four threads ask at once. All of them get the platform part's answer, and that part is asked
    // only once.
    for (int i = 0; i < 4; ++i)
        answers.push_back(std::async(std::launch::async, [&instance] { return instance.AlreadyRunning(); }));
    for (auto& answer : answers)
        EXPECT_TRUE(answer.get());
    EXPECT_EQ(calls, 1);
}

} // namespace
