/*
 * Runs queued server exchanges one at a time on a dedicated thread, using a client borrowed at
 * StartRunning. AddBlockingSoap pushes an entry under one shared critical section, signals
 * m_waiting and blocks on its own event. The thread's ManageQueue pops the front entry, runs it
 * outside the lock, checks the reply status and passes the result back through Finish. StopRunning
 * refuses new entries, sets m_stop, joins the thread, then fails every entry still queued. Until
 * StartRunning succeeds, AddBlockingSoap returns an error at once.
 */
#include "net/SoapQueue.h"

#include "foundation/CritSection.h"
#include "foundation/ErrorLog.h"

namespace Orvex {

namespace {

    CritSection& QueueSection()
    {
        // Function-static, so every SoapQueue instance shares this one section.
        static CritSection s_section("SoapQueue :: queueSection");
        return s_section;
    }

} // namespace

class SoapQueue::QueueThread final : public Thread {
public:
    QueueThread(SoapQueue* queue, Event* stop)
        : Thread("SoapQueue :: QueueThread", stop, true)
        , m_queue(queue)
    {
    }

protected:
    ErrorInfo* OnSignalled(bool& stop) override
    {
        // ManageQueue's true, given only once m_stop is seen, becomes the thread's stop flag.
        stop = m_queue->ManageQueue();
        return nullptr;
    }

private:
    SoapQueue* m_queue;
};

SoapQueue::SoapQueue()
    : m_thread(std::make_unique<QueueThread>(this, &m_stop))
{
}

SoapQueue::~SoapQueue() { StopRunning(); }

ErrorInfo* SoapQueue::StartRunning(HttpClient* client)
{
    m_client = client;
    {
        CritSectionLock lock(&QueueSection());
        m_accepting = true;
    }
    ErrorInfo* error = m_thread->StartRunning();
    // A thread that never started would leave queued callers blocked forever, so entries are
    // refused again.
    if (error) {
        CritSectionLock lock(&QueueSection());
        m_accepting = false;
    }
    return error;
}

void SoapQueue::StopRunning()
{
    {
        CritSectionLock lock(&QueueSection());
        m_accepting = false;
        // From here the thread takes no further exchange, even before it is joined.
        m_stop.Set();
    }
    // The entries are swapped out only after the join, so the thread cannot pop one while they are
    // being failed.
    m_thread->BlockingStopRunning();
    std::deque<std::unique_ptr<Entry>> left;
    {
        CritSectionLock lock(&QueueSection());
        left.swap(m_entries);
        // The semaphore's count stood for the entries just removed, so it is cleared with them.
        m_waiting.ForceReset();
    }
    for (auto& entry : left)
        Finish(std::move(entry), MakeError(L"The server connection has closed"));
}

bool SoapQueue::Running() const { return m_thread->Running(); }

bool SoapQueue::Accepting() const
{
    CritSectionLock lock(&QueueSection());
    return m_accepting;
}

unsigned long SoapQueue::Waiting() const
{
    CritSectionLock lock(&QueueSection());
    return static_cast<unsigned long>(m_entries.size());
}

ErrorInfo* SoapQueue::AddBlockingSoap(SafeItem<SimpleSoap> soap)
{
    // The entry points at this stack event, so this call must not return until the event is set.
    // The early return below is safe because the entry was never queued and its unique_ptr frees
    // it.
    Event done(true);
    auto entry = std::make_unique<Entry>();
    entry->soap = soap;
    entry->done = &done;
    // Ownership moves into the deque; after Finish releases the entry, this pointer is the only
    // handle left.
    Entry* waiting = entry.get();
    {
        CritSectionLock lock(&QueueSection());
        if (!m_accepting)
            return MakeError(L"The server connection has closed");
        m_entries.push_back(std::move(entry));
        m_waiting.Set();
    }
    SVArray<Event*> events;
    events.Add(&done);
    WaitOnEvents(events, -1);
    // The queue has handed the entry back through `done`; it is ours to free.
    ErrorInfo* result = waiting->result;
    delete waiting;
    return result;
}

bool SoapQueue::ManageQueue()
{
    SVArray<Event*> events;
    events.Add(&m_waiting);
    events.Add(&m_stop);
    // Index 0 is m_waiting and 1 is m_stop, in the order they were added.
    const int signalled = WaitOnEvents(events, -1);
    // A stop wins over waiting exchanges: they end with an error rather than holding up
    // the shutdown for as long as they all take.
    if (signalled == 1 || EventSignalled(m_stop))
        return true;
    if (signalled != 0) {
        ErrorInfo* error = MakeError(L"General error waiting on SoapQueue event");
        LogAndResetError(error);
        return false;
    }

    std::unique_ptr<Entry> entry;
    {
        CritSectionLock lock(&QueueSection());
        if (m_entries.empty())
            return false;
        entry = std::move(m_entries.front());
        m_entries.pop_front();
        // Pairs with the Set made when this entry was pushed.
        m_waiting.Reset();
        m_busy = entry->done != nullptr;
    }
    // Runs outside the lock, so other threads can keep queueing during a long exchange.
    ErrorInfo* result = entry->soap->RunQuery(m_client);
    {
        CritSectionLock lock(&QueueSection());
        m_busy = false;
    }
    // A reply written to a file leaves the document empty; its reader judges it.
    if (!result && entry->soap->replyFile.IsEmpty())
        result = ReplyStatus(*entry->soap);
    Finish(std::move(entry), result);
    return false;
}

ErrorInfo* SoapQueue::ReplyStatus(const XML& reply)
{
    XMLTag* root = reply.GetRoot();
    XMLTag* success = root ? root->FindNestedTag(L"Success") : nullptr;
    ErrorInfo* result = nullptr;
    if (!success) {
        result = MakeError(L"Missing error status tag in xml");
    } else {
        int status = 0;
        // An unparsable value leaves status at 0, which counts as success; for example, Success 2
        // gives "Soap error: 2".
        success->GetValue() >> status;
        if (status >= 1)
            result = MakeError(L"Soap error: ", status);
    }
    if (XMLTag* prefix = root ? root->FindNestedTag(L"ErrorPrefix") : nullptr)
        result = SafeConcat(MakeError(prefix->GetValue()), result);
    return result;
}

void SoapQueue::Finish(std::unique_ptr<Entry> entry, ErrorInfo* result)
{
    if (entry->done) {
        entry->result = result;
        Event* done = entry->done;
        // The waiting caller frees the entry once it wakes.
        entry.release();
        done->Set();
        return;
    }
    OnResult(*entry, result);
}

// The base frees the result; an override receives ownership of it.
void SoapQueue::OnResult(Entry&, ErrorInfo* result) { delete result; }

} // namespace Orvex
