#pragma once

#include "frame/ProxyApp.h"
#include "frame/testing/HeadlessProxyAppImp.h"
#include "storage/testing/TestFolder.h"

#include <cstdlib>
#include <filesystem>

namespace Orvex::Testing {

// The user data home of the test process. The user data folder is fixed for the life of
// a process, so every harness of the process shares one home and empties it first.
inline const TestFolder& TestDataHome()
{
    static TestFolder s_home;
    return s_home;
}

// Runs an application object of type App on the headless UI binding, with the user
// data folder in a fresh, empty home: constructed as the program constructs it (the
// skeleton made on the "UI thread"), started with Start() as the deferred starter would
// start it, and torn down the way the program's shutdown does.
template <typename App>
class AppHarness {
public:
    // Starts from the data an earlier harness of the process left: a restart.
    struct KeepData { };

    template <typename... Args>
    explicit AppHarness(Args&&... args)
    {
        for (const auto& entry : std::filesystem::directory_iterator(TestDataHome().Root()))
            std::filesystem::remove_all(entry.path());
        Make(std::forward<Args>(args)...);
    }

    template <typename... Args>
    explicit AppHarness(KeepData, Args&&... args)
    {
        Make(std::forward<Args>(args)...);
    }

    ~AppHarness() { Stop(); }

    AppHarness(const AppHarness&) = delete;
    AppHarness& operator=(const AppHarness&) = delete;

    void Start() { m_app->Initialise(); }

    // Marks the application as quitting, lets the UI thread finish and deletes the
    // application. A test that started the application waits for the end of its start
    // (its first page) before it stops.
    void Stop()
    {
        if (!m_app)
            return;
        m_app->ProxyApp::OnQuit();
        m_ui->Drain();
        m_app->DestroyApplication();
        m_app = nullptr;
        m_ui = nullptr;
    }

    App& app() { return *m_app; }
    HeadlessProxyAppImp& ui() { return *m_ui; }
    std::filesystem::path UserData() const { return TestDataHome().Root() / "Cuemora"; }
    std::filesystem::path LocalWeb() const { return UserData() / "Local Web"; }

private:
    template <typename... Args>
    void Make(Args&&... args)
    {
        ::setenv("XDG_DATA_HOME", TestDataHome().Native().c_str(), 1);
        HeadlessProxyAppImp::Install();
        m_app = new App(std::forward<Args>(args)...);
        m_ui = &HeadlessProxyAppImp::Of(*m_app);
        m_app->CreateGUISkeleton();
    }

    App* m_app = nullptr;
    HeadlessProxyAppImp* m_ui = nullptr;
};

} // namespace Orvex::Testing
