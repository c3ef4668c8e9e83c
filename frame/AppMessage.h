#pragma once

#include "foundation/String.h"

namespace Orvex {

class Event;
class NotificationManager;

// A request from any thread to the UI thread. Whoever posts a message gives up
// ownership of it; the UI thread handles it in posting order and deletes it. The class
// name is kept for traces.
class AppMessage {
public:
    explicit AppMessage(String className)
        : m_className(className)
    {
    }
    virtual ~AppMessage() = default;

    AppMessage(const AppMessage&) = delete;
    AppMessage& operator=(const AppMessage&) = delete;

    const String& ClassName() const { return m_className; }

private:
    String m_className;
};

class QuitAppMessage final : public AppMessage {
public:
    QuitAppMessage()
        : AppMessage(L"QuitAppMessage")
    {
    }
};

class DisplayUrlMessage final : public AppMessage {
public:
    explicit DisplayUrlMessage(String url)
        : AppMessage(L"DisplayUrlMessage")
        , url(url)
    {
    }
    const String url;
};

class DisplayTempPageMessage final : public AppMessage {
public:
    explicit DisplayTempPageMessage(String path)
        : AppMessage(L"DisplayTempPageMessage")
        , path(path)
    {
    }
    const String path;
};

class DisplayLocalPageMessage final : public AppMessage {
public:
    explicit DisplayLocalPageMessage(String pageName)
        : AppMessage(L"DisplayLocalPageMessage")
        , pageName(pageName)
    {
    }
    const String pageName;
};

class ShowCursorMessage final : public AppMessage {
public:
    explicit ShowCursorMessage(bool show)
        : AppMessage(L"ShowCursorMessage")
        , show(show)
    {
    }
    const bool show;
};

class RefreshBrowserMessage final : public AppMessage {
public:
    RefreshBrowserMessage()
        : AppMessage(L"RefreshBrowserMessage")
    {
    }
};

// Asks for the browser's size: the UI thread stores height * 65536 + width into
// `result` and then sets `done`. Both belong to the waiting poster.
class GetBrowserSizeMessage final : public AppMessage {
public:
    GetBrowserSizeMessage(Event* done, int* result)
        : AppMessage(L"GetBrowserSizeMessage")
        , done(done)
        , result(result)
    {
    }
    Event* const done;
    int* const result;
};

class DisableTabMessage final : public AppMessage {
public:
    explicit DisableTabMessage(int value)
        : AppMessage(L"DisableTabMessage")
        , value(value)
    {
    }
    const int value;
};

class NotificationMessage final : public AppMessage {
public:
    NotificationMessage(NotificationManager* manager, String text)
        : AppMessage(L"NotificationMessage")
        , manager(manager)
        , text(text)
    {
    }
    NotificationManager* const manager;
    const String text;
};

class HandoverToAppMessage final : public AppMessage {
public:
    explicit HandoverToAppMessage(String url)
        : AppMessage(L"HandoverToAppMessage")
        , url(url)
    {
    }
    const String url;
};

// The translated tab names joined with "+"; the window itself re-reads the names from
// the application's tab-name list.
class TabButtonsUpdateMessage final : public AppMessage {
public:
    explicit TabButtonsUpdateMessage(String names)
        : AppMessage(L"TabButtonsUpdateMessage")
        , names(names)
    {
    }
    const String names;
};

} // namespace Orvex
