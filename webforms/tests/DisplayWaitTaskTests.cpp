// The animated please-wait page: shown at once, messages at the next tick, nesting, and
// the page that takes its place.
#include "webforms/DisplayWaitTask.h"

#include "foundation/testing/EventWaits.h"
#include "frame/testing/AppHarness.h"
#include "frame/testing/TestApp.h"
#include "webforms/WebFormHandler.h"

#include <gtest/gtest.h>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

// Fixture that starts a test application per test and waits for it to initialise before any
// countdown runs; each test gets a fresh DisplayWaitTask.
class PleaseWait : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_harness.Start();
        ASSERT_TRUE(WaitFor(m_harness.app().initialised));
    }
    HeadlessProxyAppImp& ui() { return m_harness.ui(); }

    AppHarness<TestApp> m_harness;
    // Declared after the harness, so it is destroyed first, while the application is still
    // running.
    DisplayWaitTask m_task;
};

TEST_F(PleaseWait, PageAppearsCountsAndShowsMessages)
{
    m_task.StartRunningCountdown(L"Loading help");
    const auto first = ui().WaitForPage(L"Please wait");
    ASSERT_TRUE(first);
    EXPECT_NE(first->path.Find(L"displaywait1.htm"), -1);
    EXPECT_NE(first->content.Find(L"<title>Cuemora Please Wait</title>"), -1);

    ASSERT_TRUE(ui().WaitForPage(L"<p>Loading help</p>"));
    m_task.SetOverridableMsge(L"Starting audio devices");
    ASSERT_TRUE(ui().WaitForPage(L"<p>Starting audio devices</p>"));
    // Every fourth tick adds the seconds count; a filler goes for every added line, so
    // the page keeps its height.
    const auto counted = ui().WaitForPage(L"<p>1</p>");
    ASSERT_TRUE(counted);
    // Counts non-overlapping filler paragraphs, searching again from one past each match.
    const auto fillers = [](const String& html) {
        int n = 0;
        for (long at = html.Find(L"<p>&nbsp;</p>"); at >= 0; at = html.Find(L"<p>&nbsp;</p>", at + 1))
            ++n;
        return n;
    };
    // How many of the three added lines this page holds; each should have replaced exactly one
    // filler of the first page.
    int inserted = 0;
    for (const wchar_t* line : { L"<p>Loading help</p>", L"<p>Starting audio devices</p>", L"<p>1</p>" })
        inserted += counted->content.Find(line) >= 0 ? 1 : 0;
    EXPECT_EQ(fillers(first->content) - fillers(counted->content), inserted);
    m_task.ForceStopRunning();
    EXPECT_FALSE(m_task.Running());
}

TEST_F(PleaseWait, NestedStartsEndWithTheLastStop)
{
    m_task.StartRunningCountdown(L"Outer");
    m_task.StartRunningCountdown(L"Inner");
    // One stop per start: the first stop leaves the outer countdown running.
    m_task.StopRunningCountdown();
    EXPECT_TRUE(m_task.Running());
    m_task.StopRunningCountdown();
    EXPECT_FALSE(m_task.Running());
    // The next start begins a fresh animation with a page of its own.
    ASSERT_TRUE(ui().Drain());
    const std::size_t shown = ui().PageCount();
    m_task.StartRunningCountdown(L"Again");
    ASSERT_TRUE(ui().WaitForPage(L"<p>Again</p>", shown));
    m_task.StopRunningCountdown();
    EXPECT_FALSE(m_task.Running());
}

TEST_F(PleaseWait, NextPageTakesItsPlaceAndBecomesTheDisplayedPage)
{
    m_task.StartRunningCountdown(L"Cuemora");
    ASSERT_TRUE(ui().WaitForPage(L"Please wait"));
    m_task.StopAndDisplayScreen(L"<html><body>Next screen</body></html>");
    // Waits for the countdown to end before looking for the replacement page.
    m_task.AwaitStoppedRunning();
    const auto next = ui().WaitForPage(L"Next screen");
    ASSERT_TRUE(next);
    EXPECT_NE(next->path.Find(L"opening1.htm"), -1);
    // The replacement page becomes the application's current local page.
    EXPECT_EQ(m_harness.app().GetLastLocalHtmlPath(), next->path);
}

} // namespace
