/*
 * Computes the rectangles of the tab row and the browser from the window size, decodes DisableTab
 * values into per-button enabled states, and picks the rule for a navigation.
 */
#include "frame/juce/WindowRules.h"

namespace {

constexpr int kMaskThreshold = 128;

} // namespace

TabLayout::TabLayout(int tabCount, int windowWidth, int windowHeight, bool mobileScreen)
    : tabCount(tabCount)
    , buttonWidth(tabCount > 0 ? windowWidth / tabCount : 0)
    , rowHeight(tabCount > 0 ? kTabRowHeight : 0)
{
    const int titleBar = mobileScreen ? 0 : kTitleBarHeight;
    // For example, 4 tabs in a 1001 by 700 desktop window give 250-wide buttons, leaving 1 pixel
    // empty at the right, and a browser at y 40 that is 625 high. With no tabs, the browser starts
    // at y 0.
    browser = { 0, rowHeight, windowWidth, windowHeight - titleBar - rowHeight };
}

WindowBounds TabLayout::Button(int index) const { return { index * buttonWidth, 0, buttonWidth, rowHeight }; }

bool TabEnabled(int value, int button)
{
    // For example, 130 has bits 1 and 7 set, so button 1 is disabled and buttons 0, 2 and 3 stay
    // enabled.
    if (value > kMaskThreshold)
        return (value & (1 << button)) == 0;
    if (value == -1)
        return true;
    if (value == 0)
        return false;
    // For example, 3 disables button 2 only.
    return button != value - 1;
}

NavigationRule ClassifyNavigation(const Orvex::String& url, bool navigationBlocked)
{
    // Matches the name anywhere in the URL.
    if (url.Find(L"splashscreen.htm") >= 0)
        return NavigationRule::kAllow;
    return navigationBlocked ? NavigationRule::kRefuse : NavigationRule::kAskOwner;
}
