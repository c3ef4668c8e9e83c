#pragma once

#include "foundation/String.h"

// The main window's arithmetic and rules, kept apart from the window classes so they can
// be checked without a display. Pure functions; any thread.

struct WindowBounds {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const WindowBounds&, const WindowBounds&) = default;
};

// Where the tab buttons and the browser window go in a window of a given size: the tabs
// share the width equally (the remainder of the division stays empty at the right) in a
// row across the top, and the browser fills what is left below them less the title bar
// on a desktop screen.
struct TabLayout {
    static constexpr int kTabRowHeight = 40;
    static constexpr int kTitleBarHeight = 35;

    TabLayout(int tabCount, int windowWidth, int windowHeight, bool mobileScreen);

    WindowBounds Button(int index) const;

    int tabCount;
    int buttonWidth;
    int rowHeight;
    WindowBounds browser;
};

// Whether tab button `button` (0 to 3) is enabled after DisableTab(value): above 128 the
// value is a mask whose set bits disable their buttons; -1 enables every button, 0
// disables every button, and 1 to 128 disable only button value - 1 (the tab being shown).
bool TabEnabled(int value, int button);

// What the web view does with a navigation before the application is asked.
enum class NavigationRule { kAllow, kRefuse, kAskOwner };
// The please-wait animation always loads; a blocked browser loads nothing else.
NavigationRule ClassifyNavigation(const Orvex::String& url, bool navigationBlocked);
