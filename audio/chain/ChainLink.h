#pragma once

#include "audio/chain/RotatingFixedBuffers.h"
#include "foundation/String.h"

namespace Orvex {

// The abstract base of every link of an audio chain. A link owns a ring of buffers (its
// output) and knows the link that feeds it and the link it feeds; it does not own them.
// A capture chain is driven from its head (push), a playback chain from its tail (pull).
//
// The owner links the chain once, sizes the rings while nothing runs, and may then start
// and stop it many times. Linking and sizing are for the owner's thread; which threads run
// the processing calls is stated by each kind of link.
class ChainLink {
public:
    ChainLink();

    ChainLink(const ChainLink&) = delete;
    ChainLink& operator=(const ChainLink&) = delete;

    // Makes `prev` the link that feeds this one, and this one the link `prev` feeds.
    virtual void LinkToPreceeding(ChainLink* prev);
    // Makes `next` the link this one feeds, and this one the link that feeds `next`.
    virtual void LinkToFollowing(ChainLink* next);
    // Null at the head of a chain.
    virtual ChainLink* GetPrecedingLink();
    // A buffer has arrived from the preceding link; does nothing unless overridden.
    virtual void PushProcess();
    // The following link asks for data; does nothing unless overridden.
    virtual void PullProcess();
    // Stops the link's own processing and passes the stop along the chain; blocks until
    // any task of the link has ended. Never call it from inside a link's own processing.
    virtual void StopLinkedProcessing() = 0;
    virtual ~ChainLink();
    // Starts the tasks of the internal links along the chain (downstream from a push head,
    // upstream from a pull tail) before the first buffer, so that a device callback never
    // has to start one. From the owner's thread while nothing feeds or reads the chain;
    // StopLinkedProcessing ends them. Does nothing unless overridden.
    virtual void StartLinkedProcessing();
    // The link's own work on one buffer.
    virtual void Process() = 0;

    // Null at the tail of a chain.
    ChainLink* GetFollowingLink() const { return m_following; }

    // Names the link and its ring in diagnostics.
    void SetTraceName(String name);
    const String& TraceName() const { return m_traceName; }

    RotatingFixedBuffers& GetOwnLinkBuffers() { return m_buffers; }
    // The preceding link's ring, or null at the head.
    RotatingFixedBuffers* GetPrevLinkBuffers();

protected:
    // Moves one buffer, without copying, from the preceding link's ring into this link's
    // ring, where it becomes readable. Does nothing and returns false when there is no
    // preceding link, nothing to read, no free slot, or the two rings' buffers differ in
    // size (exchanging them would leave each ring a buffer of the wrong size). Call it
    // from the thread that reads the preceding ring and writes this link's ring.
    bool TakeBufferFromPreceding();

private:
    ChainLink* m_preceding = nullptr;
    ChainLink* m_following = nullptr;
    RotatingFixedBuffers m_buffers;
    String m_traceName;
};

} // namespace Orvex
