#include "frame/juce/JUCEProxyApp.h"

#include "frame/ProxyApp.h"
#include "frame/juce/GuardedCallback.h"
#include "frame/juce/JUCEApp.h"
#include "frame/juce/JuceStrings.h"
#include "storage/BaseFile.h"
#include "storage/PlatformFolders.h"

#include <chrono>
#include <future>

namespace {

// How often a worker waiting for the file dialog checks whether the program quits.
constexpr auto kDialogQuitCheck = std::chrono::milliseconds(200);

Orvex::ProxyAppImpInterface* MakeJUCEProxyApp(Orvex::ProxyApp* app) { return new JUCEProxyApp(app); }

void RaiseRunningWindow()
{
    // The request arrives on the single-instance listener; the window belongs to the
    // message thread.
    juce::MessageManager::callAsync([] {
        GuardedCallback(L"JUCEProxyApp raise request", [] {
            if (JUCEApp* juceApp = JUCEApp::Get())
                juceApp->BringToFront();
        });
    });
}

} // namespace

JUCEProxyApp::JUCEProxyApp(Orvex::ProxyApp* app)
    : m_app(app)
    , m_instance(Orvex::GetUserDataDir(app->ProductName()), &RaiseRunningWindow)
{
}

JUCEProxyApp::~JUCEProxyApp() = default;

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
    auto answer = std::make_shared<std::promise<juce::File>>();
    std::future<juce::File> chosen = answer->get_future();
    const juce::String dialogTitle = ToJuce(title);
    const juce::File start = folder.IsEmpty() ? juce::File() : juce::File(ToJuce(folder));
    const juce::String filter = ToJuce(wildcard);

    // If the program ends before the dialog is shown, the message holding the promise is
    // deleted unrun and the wait below ends with a broken promise.
    juce::MessageManager::callAsync([this, answer, dialogTitle, start, filter] {
        GuardedCallback(L"JUCEProxyApp::GetFileSelection", [&] {
            m_fileChooser = std::make_unique<juce::FileChooser>(dialogTitle, start, filter);
            const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
            m_fileChooser->launchAsync(
                flags, [answer](const juce::FileChooser& chooser) { answer->set_value(chooser.getResult()); });
        });
    });

    try {
        while (chosen.wait_for(kDialogQuitCheck) != std::future_status::ready) {
            if (m_app->Quitting())
                return Orvex::String();
        }
        const juce::File file = chosen.get();
        if (file == juce::File())
            return Orvex::String();
        folder = ToOrvex(file.getParentDirectory().getFullPathName());
        return ToOrvex(file.getFullPathName());
    } catch (const std::future_error&) {
        return Orvex::String();
    }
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

void JUCEProxyApp::HandoverToApp(Orvex::String url) { juce::URL(ToJuce(url)).launchInDefaultBrowser(); }

// No desktop standard manages speech voices; the product's help page explains how to
// install them.
void JUCEProxyApp::ShowSystemSpeechSettings() { juce::URL(ToJuce(kVoicesHelpUrl)).launchInDefaultBrowser(); }

void JUCEProxyApp::DisableTab(int value) { JUCEApp::Get()->DisableTab(value); }
