/*
 * Lets the capture side write into this link's own ring directly and pushes the following link
 * after each write; start and stop pass downstream.
 */
#include "audio/chain/ExternalPushLink.h"

namespace Orvex {

unsigned char** ExternalPushLink::BeginWrite() { return GetOwnLinkBuffers().BeginWrite(); }

void ExternalPushLink::WriteReplace(unsigned char* p) { GetOwnLinkBuffers().WriteReplace(p); }

void ExternalPushLink::EndWrite()
{
    GetOwnLinkBuffers().EndWrite();
    // The slot is published before the push, so the following link finds it readable.
    if (ChainLink* next = GetFollowingLink())
        next->PushProcess();
}

void ExternalPushLink::StartLinkedProcessing()
{
    if (ChainLink* next = GetFollowingLink())
        next->StartLinkedProcessing();
}

void ExternalPushLink::StopLinkedProcessing()
{
    if (ChainLink* next = GetFollowingLink())
        next->StopLinkedProcessing();
}

} // namespace Orvex
