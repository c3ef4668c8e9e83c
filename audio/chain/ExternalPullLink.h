#pragma once

#include "audio/chain/ChainLink.h"

namespace Orvex {

// The tail of a pull chain. Its owner (the output manager, on the output device's
// callback thread) reads the preceding link's ring; every BeginRead also asks the
// preceding link for more data. The reading calls belong to that one reader thread;
// StopLinkedProcessing to the owner's thread. A preceding link must be set before the
// first read.
class ExternalPullLink : public ChainLink {
public:
    void StartLinkedProcessing() override;
    void StopLinkedProcessing() override;
    // Asks the preceding link for data, then returns the preceding ring's readable slot,
    // or null when nothing is ready yet (the owner then plays silence). Never waits.
    virtual unsigned char** BeginRead();
    // Releases the slot last returned by BeginRead.
    void EndRead();
};

} // namespace Orvex
