#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/Event.h"
#include "foundation/SafeItem.h"
#include "foundation/Thread.h"
#include "net/SimpleSoap.h"

#include <deque>
#include <memory>

namespace Orvex {

class HttpClient;

// Runs the server exchanges one after another on one thread ("SoapQueue :: QueueThread")
// and the application's HTTP client, checks each reply's status and hands the result
// back to its caller. Any thread may queue; callers of AddBlockingSoap wait for their
// exchange and all queued before it. The client is borrowed.
class SoapQueue {
public:
    struct Entry {
        SafeItem<SimpleSoap> soap;
        // Set when the exchange has run; null when nobody waits.
        Event* done = nullptr;
        ErrorInfo* result = nullptr;
    };

    SoapQueue();
    virtual ~SoapQueue();

    SoapQueue(const SoapQueue&) = delete;
    SoapQueue& operator=(const SoapQueue&) = delete;

    [[nodiscard]] ErrorInfo* StartRunning(HttpClient* client);
    // Stops the thread after the exchange it runs; exchanges still queued end with an
    // error, so no caller stays waiting.
    void StopRunning();
    bool Running() const;
    // Exchanges queued and not yet started.
    unsigned long Waiting() const;
    // Whether exchanges are taken: from StartRunning until StopRunning begins.
    bool Accepting() const;

    // Queues the exchange and waits until it has run: null on success, else the
    // transport error, the reply's status error or both (the caller owns it). The reply
    // is then in `soap`.
    [[nodiscard]] ErrorInfo* AddBlockingSoap(SafeItem<SimpleSoap> soap);
    // One pass of the queue thread: waits for an exchange and runs it; true once the
    // queue is told to stop.
    bool ManageQueue();

    // The status of a parsed reply: "Success" 1 or above and "ErrorPrefix" are errors.
    [[nodiscard]] static ErrorInfo* ReplyStatus(const XML& reply);

protected:
    // The result of an exchange nobody waits for; the base deletes it.
    virtual void OnResult(Entry& entry, ErrorInfo* result);

private:
    class QueueThread;

    void Finish(std::unique_ptr<Entry> entry, ErrorInfo* result);

    std::deque<std::unique_ptr<Entry>> m_entries;
    CountingSemaphore m_waiting;
    Event m_stop { true };
    bool m_busy = false;
    bool m_accepting = false;
    std::unique_ptr<QueueThread> m_thread;
    HttpClient* m_client = nullptr;
};

} // namespace Orvex
