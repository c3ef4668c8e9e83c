#pragma once

#include "foundation/ErrorInfo.h"

namespace Orvex {

// What an application talks to its server through. The application makes it at start-up
// when it has a server host (BasicApplication::CreateServerLink); the frame starts it on the
// start-up worker, owns it, and stops it before the application ends. The frame knows
// nothing of the transport behind it.
class ServerLink {
public:
    virtual ~ServerLink() = default;

    // Start-up worker. Prepares the transport and starts carrying requests; an error ends
    // the start-up.
    [[nodiscard]] virtual ErrorInfo* Start() = 0;
    // Stops carrying requests and releases the transport; harmless when never started.
    virtual void Stop() = 0;
};

} // namespace Orvex
