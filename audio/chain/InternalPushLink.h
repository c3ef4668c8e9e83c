#pragma once

#include "audio/chain/ChainLink.h"
#include "audio/chain/LinkTask.h"

namespace Orvex {

// A push link inside a chain (the file sink, the capture analyser): each buffer pushed
// by the preceding link is processed once and then pushed on to the following link.
// Normally the processing runs on a pool task named "InternalPushLink", started by the
// first push after construction or after a stop, so the pushing thread (often a device
// callback) never waits on it. A derived class may make the link synchronous instead: it
// then processes in the pushing thread and never starts a task.
//
// Derived virtually from ChainLink so that a concrete link has exactly one. PushProcess
// comes from the one thread that feeds the link; StopLinkedProcessing from the owner's
// thread once nothing pushes any more. Owners stop the chain before destroying it.
class InternalPushLink : public virtual ChainLink {
public:
    // Tasks run on `pool`, which must outlive the link.
    explicit InternalPushLink(ThreadPool& pool);
    // Owners stop the chain first. A task still running is stopped as a last resort (the
    // chain beyond the link is not), which is safe only while it is not in Process.
    ~InternalPushLink() override;
    void PushProcess() override;
    // Starts this link's task (unless it is synchronous), then the following links'.
    void StartLinkedProcessing() override;
    // Stops this link's task, waiting until it has returned, then the following links:
    // stopping runs from the head downstream.
    void StopLinkedProcessing() override;

    bool Running() const { return m_task.Running(); }
    bool Synchronous() const { return m_synchronous; }
    // Buffers pushed and not yet taken up by the task.
    int PendingCount() const { return m_task.PendingCount(); }

protected:
    // Makes the link process in the pushing thread; call from the constructor.
    void SetSynchronous() { m_synchronous = true; }

    // The task body; `self` is the link and `stop` the pool's quit event for the task.
    static void DoPushProcessing(void* self, Event* stop);

private:
    static void ProcessAndPassOn(void* self);

    bool m_synchronous = false;
    LinkTask m_task;
};

} // namespace Orvex
