#include "frame/juce/ProcessEntry.h"

#include "frame/StartUpTrace.h"
#include "frame/juce/JUCEApp.h"
#include "frame/juce/JUCEProxyApp.h"
#include "frame/platform/ProcessControlImp.h"

#include <cstdlib>
#include <cstring>

namespace {

// JUCE re-runs the executable with this first argument to host the web view:
// <exe> --juce-gtkwebkitfork-child <command fd> <reply fd> [user agent].
constexpr char kWebViewChildFlag[] = "--juce-gtkwebkitfork-child";
constexpr int kCommandFdArgument = 2;

JUCEApp::AppMaker s_makeApp = nullptr;

juce::JUCEApplicationBase* MakeJUCEApp()
{
    // JUCE owns the application it asked for.
    return new JUCEApp(s_makeApp);
}

bool IsWebViewChild(int argc, char** argv) { return argc >= 2 && std::strcmp(argv[1], kWebViewChildFlag) == 0; }

} // namespace

int RunCuemora(int argc, char** argv, Orvex::ProxyApp* (*makeApp)())
{
    // Without this, a helper whose parent was killed would spin on a core, reading a
    // pipe that has no writer any more.
    if (IsWebViewChild(argc, argv) && argc > kCommandFdArgument
        && !Orvex::imp_TieToParentProcess(std::atoi(argv[kCommandFdArgument])))
        return EXIT_FAILURE;
    if (!IsWebViewChild(argc, argv)) {
        Orvex::StartUpTrace::Begin();
        Orvex::imp_KeepWebViewLibrariesLoaded();
    }

    s_makeApp = makeApp;
    JUCEProxyApp::Install();
    juce::JUCEApplicationBase::createInstance = &MakeJUCEApp;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
