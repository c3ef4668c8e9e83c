#include "audio/chain/ChainLink.h"

namespace Orvex {

ChainLink::ChainLink() = default;

ChainLink::~ChainLink() = default;

void ChainLink::LinkToPreceeding(ChainLink* prev)
{
    m_preceding = prev;
    if (prev)
        prev->m_following = this;
}

void ChainLink::LinkToFollowing(ChainLink* next)
{
    m_following = next;
    if (next)
        next->m_preceding = this;
}

ChainLink* ChainLink::GetPrecedingLink() { return m_preceding; }

void ChainLink::PushProcess() { }

void ChainLink::PullProcess() { }

void ChainLink::StartLinkedProcessing() { }

void ChainLink::SetTraceName(String name)
{
    m_traceName = name;
    m_buffers.SetName(name);
}

RotatingFixedBuffers* ChainLink::GetPrevLinkBuffers()
{
    ChainLink* prev = GetPrecedingLink();
    return prev ? &prev->GetOwnLinkBuffers() : nullptr;
}

bool ChainLink::TakeBufferFromPreceding()
{
    RotatingFixedBuffers* prev = GetPrevLinkBuffers();
    RotatingFixedBuffers& own = GetOwnLinkBuffers();
    if (!prev)
        return false;
    // Rings of one chain are sized alike when the device starts; a mismatch must not turn
    // into a buffer overrun downstream.
    if (prev->Size() != own.Size())
        return false;
    // A full own ring leaves the buffer where it is, for a later call.
    if (!prev->TestRead() || !own.TestWrite())
        return false;
    unsigned char** slot = prev->BeginRead();
    own.WriteSwap(slot);
    prev->EndRead();
    own.EndWrite();
    return true;
}

} // namespace Orvex
