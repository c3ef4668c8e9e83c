#pragma once

#include "foundation/Event.h"
#include "frame/AppMessage.h"
#include "frame/ProxyApp.h"
#include "frame/ServerLink.h"

#include <atomic>
#include <memory>
#include <thread>

namespace Orvex::Testing {

// What the frame did with the server link a TestApp made. Shared with the link, which
// the frame deletes after the application's own members have gone.
struct ServerLinkRecord {
    String host;
    bool secure = false;
    // Set before start-up: the link's Start fails.
    bool failStart = false;
    std::atomic<int> starts { 0 };
    std::atomic<int> stops { 0 };
    std::thread::id startedOn;
};

// A minimal application for the tests of the frame and the form engine: a plain page
// head and tail, and a record of its start and of its server link.
class TestApp : public ProxyApp {
public:
    // With a server host, start-up makes a server link that records what is done with it.
    explicit TestApp(String serverHost = String())
        : ProxyApp(L"Cuemora", L"Cuemora", serverHost, false)
    {
    }
    ~TestApp() override { ClearTemporaryPages(); }

    void OnInitialised(bool ok) override
    {
        initialisedOk = ok;
        initialisedOn = std::this_thread::get_id();
        if (!ok)
            ProxyApp::Post_AppMessage(new QuitAppMessage());
        initialised.Set();
    }
    void ClearTemporaryPages() override
    {
        if (!LocalWebDir().IsEmpty())
            ClearCachedTemporaries(L"tmp", L".htm", 0);
    }
    bool AppCanExit() override { return canExit; }
    std::unique_ptr<ServerLink> CreateServerLink(String, String serverHost, bool secure) override
    {
        link->host = serverHost;
        link->secure = secure;
        return std::make_unique<RecordingLink>(link);
    }
    String CreateHtmlHeadForApp(String title) override
    {
        return String(L"<!DOCTYPE html>\r\n<html>\r\n<head><title>") + title + L"</title></head>\r\n<body>\r\n";
    }
    String CreateHtmlTailForApp() override { return L"</body>\r\n</html>\r\n"; }

    Event initialised { true };
    std::atomic<bool> initialisedOk { false };
    std::thread::id initialisedOn;
    std::atomic<bool> canExit { true };
    std::shared_ptr<ServerLinkRecord> link = std::make_shared<ServerLinkRecord>();

private:
    class RecordingLink final : public ServerLink {
    public:
        explicit RecordingLink(std::shared_ptr<ServerLinkRecord> record)
            : m_record(std::move(record))
        {
        }
        ErrorInfo* Start() override
        {
            m_record->startedOn = std::this_thread::get_id();
            ++m_record->starts;
            return m_record->failStart ? MakeError(L"The test link refused to start") : nullptr;
        }
        void Stop() override { ++m_record->stops; }

    private:
        std::shared_ptr<ServerLinkRecord> m_record;
    };
};

} // namespace Orvex::Testing
