// A static page in a bare JUCE web view: the floor under the program's own start-up.
// Opens a window of the program's start size and title holding only a web view, which shows the
// page named on the command line; bench/window_startup.sh times it the way it times the
// program, in the same run.
//
//   bare_webview_bench FILE.htm
#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdlib>
#include <memory>

namespace {

// The program's start size.
constexpr int kWidth = 640;
constexpr int kHeight = 950;

class PageWindow final : public juce::DocumentWindow {
public:
    explicit PageWindow(const juce::String& page)
        : juce::DocumentWindow("Cuemora", juce::Colours::lightgrey, juce::DocumentWindow::allButtons)
    {
        m_browser.setSize(kWidth, kHeight);
        setContentNonOwned(&m_browser, true);
        setResizable(true, false);
        centreWithSize(kWidth, kHeight);
        setVisible(true);
        m_browser.goToURL("file://" + page);
    }

    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

private:
    juce::WebBrowserComponent m_browser;
};

class BareWebViewApp final : public juce::JUCEApplication {
public:
    const juce::String getApplicationName() override { return "bare_webview_bench"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override
    {
        const juce::String page = commandLine.unquoted().trim();
        if (page.isEmpty() || !juce::File(page).existsAsFile()) {
            std::fprintf(stderr, "usage: bare_webview_bench FILE.htm\n");
            setApplicationReturnValue(EXIT_FAILURE);
            quit();
            return;
        }
        m_window = std::make_unique<PageWindow>(juce::File(page).getFullPathName());
    }

    void shutdown() override { m_window.reset(); }

private:
    std::unique_ptr<PageWindow> m_window;
};

juce::JUCEApplicationBase* MakeApp() { return new BareWebViewApp(); }

} // namespace

int main(int argc, char** argv)
{
    // The web view's helper is this program again, started with JUCE's own first argument.
    juce::JUCEApplicationBase::createInstance = &MakeApp;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
