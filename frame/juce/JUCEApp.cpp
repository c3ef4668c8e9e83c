#include "frame/juce/JUCEApp.h"

#include "foundation/ErrorLog.h"
#include "frame/AppMessage.h"
#include "frame/StartUpTrace.h"
#include "frame/juce/GuardedCallback.h"
#include "frame/juce/JUCEMainAppWindow.h"
#include "frame/juce/JUCEMessageListener.h"
#include "frame/platform/ProcessControlImp.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<JUCEApp*> s_juceApp { nullptr };

} // namespace

JUCEApp::JUCEApp(AppMaker makeApp)
    : m_makeApp(makeApp)
{
    s_juceApp = this;
}

JUCEApp::~JUCEApp()
{
    JUCEApp* self = this;
    s_juceApp.compare_exchange_strong(self, nullptr);
}

JUCEApp* JUCEApp::Get() { return s_juceApp; }

const juce::String JUCEApp::getApplicationName() { return "Cuemora"; }

const juce::String JUCEApp::getApplicationVersion() { return "1.0.2"; }

// JUCE's own single-copy mechanism does not work on this platform; the application's
// InstanceAlreadyRunning check decides instead.
bool JUCEApp::moreThanOneInstanceAllowed() { return true; }

void JUCEApp::initialise(const juce::String&)
{
    GuardedCallback(L"JUCEApp::initialise", [this] {
        // Without an X display JUCE has no screen to place the window on.
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr) {
            Orvex::LogToIDE("Cuemora needs a display to show its window on (is DISPLAY set?)");
            setApplicationReturnValue(EXIT_FAILURE);
            return;
        }
        Orvex::StartUpTrace::Mark("toolkit ready");
        WatchQuitSignals();
        // The application object's constructor sets the start size and the size limits
        // through the UI binding, which keeps them here.
        m_app.reset(m_makeApp());
        if (m_app->InstanceAlreadyRunning()) {
            // The running copy has been asked to come to the front; this one ends
            // without a window, and without an error: the user's request is served.
            quit();
            return;
        }
        Orvex::StartUpTrace::Mark("application made");
        m_app->CreateGUISkeleton();
        Orvex::StartUpTrace::Mark("window shown");
        // The start-up worker (folders, settings, web files, the first page) and the web
        // view's helper process start at once: the worker's requests to the window wait in
        // the message queue until the browser window is there, after this call.
        m_app->Initialise();
        m_mainWindow->CreateBrowserWindow();
    });
    // Nothing useful can run without the application object.
    if (!m_app)
        quit();
}

void JUCEApp::shutdown()
{
    GuardedCallback(L"JUCEApp::shutdown", [this] {
        StopWatchingQuitSignals();
        // The application may override OnQuit without the base step, and the base step is
        // what drops every later post: no message may reach the listener once it is gone.
        if (m_app)
            m_app->Orvex::ProxyApp::OnQuit();
        {
            std::lock_guard lock(m_listenerMutex);
            m_messageListener.reset();
        }
        m_app.reset();
        m_mainWindow.reset();
    });
}

void JUCEApp::suspended()
{
    GuardedCallback(L"JUCEApp::suspended", [this] {
        if (m_suspended || !m_app)
            return;
        m_app->OnPause();
        m_suspended = true;
    });
}

void JUCEApp::resumed()
{
    GuardedCallback(L"JUCEApp::resumed", [this] {
        if (!m_suspended || !m_app)
            return;
        m_suspended = false;
        m_app->OnResume();
    });
}

void JUCEApp::anotherInstanceStarted(const juce::String&)
{
    GuardedCallback(L"JUCEApp::anotherInstanceStarted", [this] { BringToFront(); });
}

void JUCEApp::systemRequestedQuit()
{
    GuardedCallback(L"JUCEApp::systemRequestedQuit", [this] {
        if (!m_app) {
            quit();
            return;
        }
        if (!m_app->AppCanExit())
            return;
        m_app->OnQuit();
        quit();
    });
}

void JUCEApp::QuitOnSignal()
{
    GuardedCallback(L"JUCEApp::QuitOnSignal", [this] {
        if (m_app)
            m_app->OnQuit();
    });
    quit();
}

void JUCEApp::BringToFront()
{
    if (!m_mainWindow)
        return;
    if (m_mainWindow->isMinimised())
        m_mainWindow->setMinimised(false);
    m_mainWindow->toFront(true);
}

void JUCEApp::CreateGUISkeleton()
{
    m_mainWindow = std::make_unique<JUCEMainAppWindow>(this, m_app.get());
    m_mainWindow->CreateChildren();
    if (!m_app->IsMobileScreen()) {
        m_mainWindow->setResizeLimits(static_cast<int>(m_minWidth), static_cast<int>(m_minHeight),
            static_cast<int>(m_maxWidth), static_cast<int>(m_maxHeight));
    }
    m_mainWindow->MakeVisible();
    std::lock_guard lock(m_listenerMutex);
    m_messageListener = std::make_unique<JUCEMessageListener>(m_app.get());
}

void JUCEApp::UpdateTabButtonsText()
{
    if (m_mainWindow)
        m_mainWindow->UpdateTabButtonsText();
}

void JUCEApp::DisableTab(int value)
{
    if (m_mainWindow)
        m_mainWindow->DisableTab(value);
}

void JUCEApp::GetBrowserSize(int* width, int* height)
{
    if (m_mainWindow) {
        m_mainWindow->GetBrowserSize(width, height);
    } else {
        *width = 0;
        *height = 0;
    }
}

void JUCEApp::RefreshBrowser()
{
    if (m_mainWindow)
        m_mainWindow->RefreshBrowser();
}

void JUCEApp::RedisplayAll()
{
    if (m_mainWindow)
        m_mainWindow->RedisplayAll();
}

void JUCEApp::ShowRemotePage(juce::String url)
{
    if (m_mainWindow)
        m_mainWindow->ShowRemotePage(url);
}

void JUCEApp::ShowTemporaryPage(juce::String path)
{
    if (m_mainWindow)
        m_mainWindow->ShowTemporaryPage(path);
}

void JUCEApp::ShowLocalPage(juce::String pageName)
{
    if (m_mainWindow)
        m_mainWindow->ShowLocalPage(pageName);
}

void JUCEApp::PostMessage(Orvex::AppMessage* message)
{
    std::unique_ptr<Orvex::AppMessage> owned(message);
    std::lock_guard lock(m_listenerMutex);
    if (m_messageListener)
        m_messageListener->Post(owned.release());
}

void JUCEApp::SetStartSize(unsigned width, unsigned height)
{
    m_startWidth = width;
    m_startHeight = height;
}

void JUCEApp::GetStartSize(unsigned& width, unsigned& height) const
{
    width = m_startWidth;
    height = m_startHeight;
}

void JUCEApp::SetConstraints(unsigned minWidth, unsigned maxWidth, unsigned minHeight, unsigned maxHeight)
{
    m_minWidth = minWidth;
    m_maxWidth = maxWidth;
    m_minHeight = minHeight;
    m_maxHeight = maxHeight;
}

void JUCEApp::GetConstraints(unsigned& minWidth, unsigned& maxWidth, unsigned& minHeight, unsigned& maxHeight) const
{
    minWidth = m_minWidth;
    maxWidth = m_maxWidth;
    minHeight = m_minHeight;
    maxHeight = m_maxHeight;
}

void JUCEApp::WatchQuitSignals()
{
    m_quitSignalFd = Orvex::imp_OpenQuitSignalPipe();
    if (m_quitSignalFd < 0)
        return;
    // The signal handler only writes to the pipe; the quit itself runs here, on the
    // message thread, through the normal shutdown.
    juce::LinuxEventLoop::registerFdCallback(m_quitSignalFd, [this](int fd) {
        Orvex::imp_DrainQuitSignalPipe(fd);
        QuitOnSignal();
    });
}

void JUCEApp::StopWatchingQuitSignals()
{
    if (m_quitSignalFd < 0)
        return;
    juce::LinuxEventLoop::unregisterFdCallback(m_quitSignalFd);
    Orvex::imp_CloseQuitSignalPipe(m_quitSignalFd);
    m_quitSignalFd = -1;
}
