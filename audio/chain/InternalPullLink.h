#pragma once

#include "audio/chain/ChainLink.h"
#include "audio/chain/LinkTask.h"

namespace Orvex {

// A pull link inside a chain (the file source): each request from the following link
// first passes the request on to the preceding link, if any, and then runs Process, which
// fills the link's own ring as far as it can. The work runs on a pool task named
// "InternalPullLink", started by the first request after construction or after a stop, so
// the requesting thread (often a device callback) never waits on it.
//
// Derived virtually from ChainLink so that a concrete link has exactly one. PullProcess
// comes from the one thread that reads the link; StopLinkedProcessing from the owner's
// thread once nothing reads any more. Owners stop the chain before destroying it.
class InternalPullLink : public virtual ChainLink {
public:
    // Tasks run on `pool`, which must outlive the link.
    explicit InternalPullLink(ThreadPool& pool);
    // Owners stop the chain first. A task still running is stopped as a last resort (the
    // chain beyond the link is not), which is safe only while it is not in Process.
    ~InternalPullLink() override;
    void PullProcess() override;
    // Starts the preceding links' tasks, then this link's.
    void StartLinkedProcessing() override;
    // Stops this link's task, waiting until it has returned, then the preceding links:
    // stopping runs from the tail upstream, so no task still running asks a stopped link
    // for data.
    void StopLinkedProcessing() override;

    bool Running() const { return m_task.Running(); }
    // Requests made and not yet taken up by the task.
    int PendingCount() const { return m_task.PendingCount(); }

protected:
    // The task body; `self` is the link and `stop` the pool's quit event for the task.
    static void DoPullProcessing(void* self, Event* stop);

private:
    static void PassOnAndProcess(void* self);

    LinkTask m_task;
};

} // namespace Orvex
