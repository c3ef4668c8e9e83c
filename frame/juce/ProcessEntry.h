#pragma once

namespace Orvex {
class ProxyApp;
}

// The program's entry: installs the JUCE binding, hands the process to JUCE's
// application loop with a JUCEApp that makes its application object with `makeApp`,
// and answers the exit code. When the process is the web view's helper that JUCE starts
// from the same executable, it first ties the helper's life to its parent's. Called
// once, from main.
int RunCuemora(int argc, char** argv, Orvex::ProxyApp* (*makeApp)());
