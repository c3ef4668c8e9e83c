// The program `cuemora`: the rehearsal application in its window.
#include "frame/juce/ProcessEntry.h"
#include "rehearsal/LimelitApp.h"

namespace {

// The JUCE application takes ownership of what this makes.
Orvex::ProxyApp* MakeLimelitApp() { return new LimelitApp(); }

} // namespace

int main(int argc, char** argv) { return RunCuemora(argc, argv, &MakeLimelitApp); }
