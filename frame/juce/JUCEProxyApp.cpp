/*
 * Forwards each request of the application object to the JUCEApp singleton, to JUCE, or to the
 * system browser, converting strings with ToJuce and ToOrvex on the way. Only the file dialog
 * keeps its own state. A worker thread posts the dialog to the message thread, then blocks on a
 * condition variable until one of three things happens: the chooser answers, the destructor sets
 * m_closing, or the application reports that it is quitting. m_dialogWaits counts the workers
 * inside GetFileSelection, so the destructor can wake them all and wait until none is left.
 */
#include "frame/juce/JUCEProxyApp.h"

#include "frame/ProxyApp.h"
#include "frame/juce/GuardedCallback.h"
#include "frame/juce/JUCEApp.h"
#include "frame/juce/JuceStrings.h"
#include "storage/BaseFile.h"
#include "storage/PlatformFolders.h"

#include <chrono>
#include <optional>

namespace {

// How often a worker waiting for the file dialog checks whether the program quits.
constexpr auto kDialogQuitCheck = std::chrono::milliseconds(200);

// Given to SetImpMaker by Install; each call allocates a new binding, and the caller takes the
// pointer.
Orvex::ProxyAppImpInterface* MakeJUCEProxyApp(Orvex::ProxyApp* app) { return new JUCEProxyApp(app); }

void RaiseRunningWindow()
{
    // The request arrives on the single-instance listener; the window belongs to the
    // message thread.
    juce::MessageManager::callAsync([] {
        GuardedCallback(L"JUCEProxyApp raise request", [] {
            // With no JUCEApp, the raise request is dropped.
            if (JUCEApp* juceApp = JUCEApp::Get())
                juceApp->BringToFront();
        });
    });
}

} // namespace

// What the file dialog answered; guarded by the binding's dialog mutex.
struct JUCEProxyApp::DialogAnswer {
    // Stays empty until the chooser calls back; a default juce::File inside it means the dialog
    // was cancelled.
    std::optional<juce::File> chosen;
};

// The single-instance rule is scoped to the product's user data folder, and a later copy's request
// to come to the front ends in RaiseRunningWindow.
JUCEProxyApp::JUCEProxyApp(Orvex::ProxyApp* app)
    : m_app(app)
    , m_instance(Orvex::GetUserDataDir(app->ProductName()), &RaiseRunningWindow)
{
}

JUCEProxyApp::~JUCEProxyApp()
{
    // A worker still waiting for a file dialog must be gone before this object is.
    std::unique_lock lock(m_dialogMutex);
    // Setting m_closing under the lock and notifying makes each waiting worker leave its loop. The
    // wait that follows blocks until the last worker has decremented m_dialogWaits, so no worker
    // touches the mutex or the condition variable after they are destroyed.
    m_closing = true;
    m_dialogChanged.notify_all();
    m_dialogChanged.wait(lock, [this] { return m_dialogWaits == 0; });
}

// Only affects application objects made after this call.
void JUCEProxyApp::Install() { Orvex::SetImpMaker(&MakeJUCEProxyApp); }

void JUCEProxyApp::CreateGUISkeleton() { JUCEApp::Get()->CreateGUISkeleton(); }

void JUCEProxyApp::UpdateTabButtonsText() { JUCEApp::Get()->UpdateTabButtonsText(); }

bool JUCEProxyApp::InstanceAlreadyRunning() { return m_instance.AlreadyRunning(); }

void JUCEProxyApp::GetBrowserSize(int* width, int* height) { JUCEApp::Get()->GetBrowserSize(width, height); }

void JUCEProxyApp::RefreshBrowser() { JUCEApp::Get()->RefreshBrowser(); }

bool JUCEProxyApp::SupportsCSSGrid() { return false; }

void JUCEProxyApp::Post_AppMessage(Orvex::AppMessage* message) { JUCEApp::Get()->PostMessage(message); }

void JUCEProxyApp::ShowRemotePage(Orvex::String url) { JUCEApp::Get()->ShowRemotePage(ToJuce(url)); }

void JUCEProxyApp::ShowTemporaryPage(Orvex::String path) { JUCEApp::Get()->ShowTemporaryPage(ToJuce(path)); }

void JUCEProxyApp::ShowLocalPage(Orvex::String pageName) { JUCEApp::Get()->ShowLocalPage(ToJuce(pageName)); }

Orvex::String JUCEProxyApp::GetFileSelection(Orvex::String title, Orvex::String& folder, Orvex::String wildcard)
{
    {
        std::lock_guard lock(m_dialogMutex);
        // Once closing has begun, no new waiter is counted, so the destructor's count can only
        // fall.
        if (m_closing)
            return Orvex::String();
        ++m_dialogWaits;
    }
    // Shared so that the chooser's callback can still write the answer after this call has given
    // up and returned.
    auto answer = std::make_shared<DialogAnswer>();
    const juce::String dialogTitle = ToJuce(title);
    // An empty folder leaves the start location to JUCE's default.
    const juce::File start = folder.IsEmpty() ? juce::File() : juce::File(ToJuce(folder));
    const juce::String filter = ToJuce(wildcard);
    juce::MessageManager::callAsync([this, answer, dialogTitle, start, filter] {
        GuardedCallback(L"JUCEProxyApp::GetFileSelection", [&] {
            // Kept in a member because an asynchronous chooser must stay alive until its callback
            // has run.
            m_fileChooser = std::make_unique<juce::FileChooser>(dialogTitle, start, filter);
            const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
            m_fileChooser->launchAsync(flags, [this, answer](const juce::FileChooser& chooser) {
                {
                    std::lock_guard lock(m_dialogMutex);
                    // Written under the same mutex the worker waits on, then notified after the
                    // lock is released.
                    answer->chosen = chooser.getResult();
                }
                m_dialogChanged.notify_all();
            });
        });
    });

    // The program may end while the dialog is open or before it is shown: the quitting
    // flag has no notification of its own, so it is looked at now and then.
    std::optional<juce::File> chosen;
    {
        std::unique_lock lock(m_dialogMutex);
        while (!answer->chosen && !m_closing) {
            // The mutex is released around Quitting, so the chooser's callback and the destructor
            // are not held up while it runs.
            lock.unlock();
            const bool quitting = m_app->Quitting();
            lock.lock();
            if (quitting)
                break;
            // Woken early by the answer or by the destructor; otherwise the loop looks at Quitting
            // again after kDialogQuitCheck, so a quit is noticed at most about 200 ms late.
            m_dialogChanged.wait_for(lock, kDialogQuitCheck, [&] { return answer->chosen || m_closing; });
        }
        chosen = answer->chosen;
        // The last waiter to leave wakes the destructor, which may be waiting for the count to
        // reach zero.
        if (--m_dialogWaits == 0)
            m_dialogChanged.notify_all();
    }
    // No answer (closing or quitting) and a cancelled dialog both give an empty string and leave
    // folder unchanged.
    if (!chosen || *chosen == juce::File())
        return Orvex::String();
    // folder becomes the chosen file's directory; for example, /home/u/a.txt sets it to /home/u.
    folder = ToOrvex(chosen->getParentDirectory().getFullPathName());
    return ToOrvex(chosen->getFullPathName());
}

void JUCEProxyApp::QuitApplication() { juce::JUCEApplicationBase::quit(); }

void JUCEProxyApp::ShowWaitCursor(bool show)
{
    if (show)
        juce::MouseCursor::showWaitCursor();
    else
        juce::MouseCursor::hideWaitCursor();
}

void JUCEProxyApp::SetStartSize(unsigned width, unsigned height) { JUCEApp::Get()->SetStartSize(width, height); }

void JUCEProxyApp::GetStartSize(unsigned& width, unsigned& height) { JUCEApp::Get()->GetStartSize(width, height); }

void JUCEProxyApp::SetConstraints(unsigned minWidth, unsigned maxWidth, unsigned minHeight, unsigned maxHeight)
{
    JUCEApp::Get()->SetConstraints(minWidth, maxWidth, minHeight, maxHeight);
}

void JUCEProxyApp::GetConstraints(unsigned& minWidth, unsigned& maxWidth, unsigned& minHeight, unsigned& maxHeight)
{
    JUCEApp::Get()->GetConstraints(minWidth, maxWidth, minHeight, maxHeight);
}

void JUCEProxyApp::RedisplayAll() { JUCEApp::Get()->RedisplayAll(); }

bool JUCEProxyApp::IsMobileScreen() { return false; }

bool JUCEProxyApp::InstalledFromAssets(Orvex::String) { return false; }

// The URL opens in the system's default browser, not in the embedded web view.
void JUCEProxyApp::HandoverToApp(Orvex::String url) { juce::URL(ToJuce(url)).launchInDefaultBrowser(); }

// No desktop standard manages speech voices; the product's help page explains how to
// install them.
void JUCEProxyApp::ShowSystemSpeechSettings() { juce::URL(ToJuce(kVoicesHelpUrl)).launchInDefaultBrowser(); }

void JUCEProxyApp::DisableTab(int value) { JUCEApp::Get()->DisableTab(value); }
