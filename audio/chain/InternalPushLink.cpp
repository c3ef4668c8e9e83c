#include "audio/chain/InternalPushLink.h"

#include <cassert>

namespace Orvex {

InternalPushLink::InternalPushLink(ThreadPool& pool)
    : m_task(pool, "PushLink Semaphore")
{
}

InternalPushLink::~InternalPushLink()
{
    // Stopping here is only a last resort: the derived part is already gone, so a task
    // still inside Process would be using a destroyed object.
    assert(!Running() && "stop the chain before destroying its links");
    m_task.Stop();
}

void InternalPushLink::PushProcess()
{
    if (m_synchronous) {
        ProcessAndPassOn(this);
        return;
    }
    m_task.Signal(L"InternalPushLink", &InternalPushLink::DoPushProcessing, this);
}

void InternalPushLink::StartLinkedProcessing()
{
    if (!m_synchronous)
        m_task.Start(L"InternalPushLink", &InternalPushLink::DoPushProcessing, this);
    if (ChainLink* next = GetFollowingLink())
        next->StartLinkedProcessing();
}

void InternalPushLink::DoPushProcessing(void* self, Event* stop)
{
    static_cast<InternalPushLink*>(self)->m_task.Serve(stop, &InternalPushLink::ProcessAndPassOn, self);
}

void InternalPushLink::ProcessAndPassOn(void* self)
{
    auto* link = static_cast<InternalPushLink*>(self);
    link->Process();
    if (ChainLink* next = link->GetFollowingLink())
        next->PushProcess();
}

void InternalPushLink::StopLinkedProcessing()
{
    if (!m_synchronous)
        m_task.Stop();
    if (ChainLink* next = GetFollowingLink())
        next->StopLinkedProcessing();
}

} // namespace Orvex
