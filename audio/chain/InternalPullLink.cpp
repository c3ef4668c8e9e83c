#include "audio/chain/InternalPullLink.h"

#include <cassert>

namespace Orvex {

InternalPullLink::InternalPullLink(ThreadPool& pool)
    : m_task(pool, "PullLink Semaphore")
{
}

InternalPullLink::~InternalPullLink()
{
    // Stopping here is only a last resort: the derived part is already gone, so a task
    // still inside Process would be using a destroyed object.
    assert(!Running() && "stop the chain before destroying its links");
    m_task.Stop();
}

void InternalPullLink::PullProcess() { m_task.Signal(L"InternalPullLink", &InternalPullLink::DoPullProcessing, this); }

void InternalPullLink::StartLinkedProcessing()
{
    if (ChainLink* prev = GetPrecedingLink())
        prev->StartLinkedProcessing();
    m_task.Start(L"InternalPullLink", &InternalPullLink::DoPullProcessing, this);
}

void InternalPullLink::DoPullProcessing(void* self, Event* stop)
{
    static_cast<InternalPullLink*>(self)->m_task.Serve(stop, &InternalPullLink::PassOnAndProcess, self);
}

void InternalPullLink::PassOnAndProcess(void* self)
{
    auto* link = static_cast<InternalPullLink*>(self);
    if (ChainLink* prev = link->GetPrecedingLink())
        prev->PullProcess();
    link->Process();
}

void InternalPullLink::StopLinkedProcessing()
{
    // This link's task asks the preceding link for data; it must have ended before that
    // link is stopped, or a request arriving after the stop would start it again.
    m_task.Stop();
    if (ChainLink* prev = GetPrecedingLink())
        prev->StopLinkedProcessing();
}

} // namespace Orvex
