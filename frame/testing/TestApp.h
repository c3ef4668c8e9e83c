#pragma once

#include "foundation/Event.h"
#include "frame/AppMessage.h"
#include "frame/ProxyApp.h"
#include "net/HttpClient.h"
#include "net/SoapQueue.h"

#include <atomic>
#include <thread>

namespace Orvex::Testing {

// A minimal application for the tests of the frame and the form engine: a plain page
// head and tail, and a record of its start.
class TestApp : public ProxyApp {
public:
    // With a server host, start-up makes a plain-HTTP client and the exchange queue.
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
    SoapQueue* CreateSoapQueue() override { return new SoapQueue(); }
    HttpClient* CreateHttpClient(String productName, String serverHost, bool secure) override
    {
        return new HttpClient(productName, serverHost, secure, 5, 5);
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
};

} // namespace Orvex::Testing
