/*
 * Lets the output side read the preceding link's ring directly, pulling first so that link can
 * fill it; start and stop pass upstream.
 */
#include "audio/chain/ExternalPullLink.h"

#include <cassert>

namespace Orvex {

unsigned char** ExternalPullLink::BeginRead()
{
    ChainLink* prev = GetPrecedingLink();
    assert(prev && "ExternalPullLink read before it was linked");
    if (!prev)
        return nullptr;
    // Pulling before reading gives the preceding link a chance to fill a slot for this same read.
    prev->PullProcess();
    return prev->GetOwnLinkBuffers().BeginRead();
}

void ExternalPullLink::EndRead()
{
    if (RotatingFixedBuffers* prev = GetPrevLinkBuffers())
        prev->EndRead();
}

void ExternalPullLink::StartLinkedProcessing()
{
    if (ChainLink* prev = GetPrecedingLink())
        prev->StartLinkedProcessing();
}

void ExternalPullLink::StopLinkedProcessing()
{
    if (ChainLink* prev = GetPrecedingLink())
        prev->StopLinkedProcessing();
}

} // namespace Orvex
