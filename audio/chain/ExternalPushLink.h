#pragma once

#include "audio/chain/ChainLink.h"

namespace Orvex {

// The head of a push chain. Its owner (the capture manager, on the capture device's
// callback thread) writes buffers into the link's own ring from outside the chain; each
// EndWrite tells the following link that a buffer has arrived. The writing calls belong to
// that one writer thread; StopLinkedProcessing to the owner's thread.
class ExternalPushLink : public ChainLink {
public:
    // The own ring's write slot, or null when it is full.
    unsigned char** BeginWrite();
    // See RotatingFixedBuffers::WriteReplace; the ring owns `p` from then on.
    void WriteReplace(unsigned char* p);
    void StartLinkedProcessing() override;
    void StopLinkedProcessing() override;
    // Publishes the write slot, then passes the buffer on to the following link.
    virtual void EndWrite();
};

} // namespace Orvex
