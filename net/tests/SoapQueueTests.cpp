// The exchange queue: one exchange at a time in the order queued, the reply's status,
// and no caller left waiting when the queue stops. The client is a fake that answers
// from a script of replies; the wire itself is tested with the real client.
#include "net/SoapQueue.h"

#include "foundation/testing/EventWaits.h"
#include "net/HttpClient.h"
#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

// This is the smallest reply that reads as a success: a root holding Success 0.
const wchar_t* const kOk = L"<?xml version=\"1.0\"?>\r\n<Reply>\r\n<Success>0</Success>\r\n</Reply>\r\n";

// Records each script and the first parameter value it was sent, and tracks the most callers ever
// inside Retrieve at once. With `hold` set it signals `entered` and blocks on `release`. It
// answers with `answer`, or returns an error built from `failure` when that is set.
class FakeClient final : public HttpClient {
public:
    FakeClient()
        : HttpClient(L"Cuemora", L"localhost", false, 30, 15)
    {
    }
    ErrorInfo* Retrieve(String script, String& reply) override
    {
        // The count goes up before the lock is taken, so two calls that overlap are both counted
        // in `now`.
        const int now = ++m_inside;
        {
            std::lock_guard lock(m_mutex);
            m_maxInside = std::max(m_maxInside, now);
            scripts.push_back(script);
            // parameterNames and parameterValues come from the base client; with no parameters the
            // recorded first value is an empty string.
            firstParameters.push_back(parameterNames.IsEmpty() ? String() : std::as_const(parameterValues)[0]);
        }
        // `hold` is atomic because tests clear it from another thread while exchanges are running.
        if (hold) {
            entered.Set();
            WaitFor(release);
        }
        --m_inside;
        // The reply text is set even when a failure is returned.
        reply = answer;
        return failure.IsEmpty() ? nullptr : MakeError(failure);
    }
    int MaxInside()
    {
        std::lock_guard lock(m_mutex);
        return m_maxInside;
    }

    String answer = kOk;
    String failure;
    std::atomic<bool> hold { false };
    Event entered { true };
    Event release { true };
    std::mutex m_mutex;
    // Writes are guarded by m_mutex; tests read these vectors only after the exchanges have ended.
    std::vector<String> scripts;
    std::vector<String> firstParameters;

private:
    std::atomic<int> m_inside { 0 };
    int m_maxInside = 0;
};

SafeItem<SimpleSoap> Soap(const wchar_t* script, String first = String())
{
    // The "N" parameter is added only for a non-empty `first`, so a soap built without one sends
    // no parameters.
    SafeItem<SimpleSoap> soap(new SimpleSoap(script, 0, L"0"));
    if (!first.IsEmpty())
        soap->AddParameter(L"N", first);
    return soap;
}

TEST(SoapQueue, ReplyStatusReadsSuccessAndErrorPrefix)
{
    const struct {
        const wchar_t* children;
        const wchar_t* error;
    } cases[] = {
        { L"<Success>0</Success>", nullptr },
        { L"<Success>abc</Success>", nullptr },
        { L"<Name>Ann</Name>", L"Missing error status tag in xml" },
        { L"<Success>2</Success>", L"Soap error:  2" },
        { L"<ErrorPrefix>Closed</ErrorPrefix>\r\n<Success>0</Success>", L"Closed" },
        { L"  <Success>3</Success>\r\n  <ErrorPrefix>No such code.</ErrorPrefix>", L"No such code. Soap error:  3" },
    };
    for (const auto& c : cases) {
        XML reply;
        ASSERT_EQ(
            reply.ReadText(String(L"<?xml version=\"1.0\"?>\r\n<AnyRoot>\r\n") + c.children + L"\r\n</AnyRoot>\r\n"),
            nullptr);
        ErrorInfo* error = SoapQueue::ReplyStatus(reply);
        if (!c.error) {
            EXPECT_EQ(error, nullptr) << ToUTF8(c.children);
        } else {
            ASSERT_NE(error, nullptr) << ToUTF8(c.children);
            EXPECT_EQ(ToUTF8(error->Text()), ToUTF8(c.error));
        }
        // Deleting a null pointer does nothing, so every case can end here.
        delete error;
    }
}

TEST(SoapQueue, ExchangeCarriesItsParametersAndReadsTheReply)
{
    FakeClient client;
    client.answer = L"<?xml version=\"1.0\"?>\r\n<R>\r\n<Success>0</Success>\r\n<Name>Ann</Name>\r\n</R>\r\n";
    SoapQueue queue;
    ASSERT_EQ(queue.StartRunning(&client), nullptr);
    SafeItem<SimpleSoap> soap = Soap(L"php/read_username.php", L"first");
    soap->AddParameter(L"N", L"second");
    // AddBlockingSoap returns only after the reply has been read into `soap`'s own document.
    ASSERT_EQ(queue.AddBlockingSoap(soap), nullptr);
    EXPECT_EQ(soap->GetRoot()->FindNestedTag(L"Name")->GetValue(), L"Ann");
    // Both parameters are named "N" and both are passed to the client.
    EXPECT_EQ(client.parameterNames.Count(), 2u) << "duplicate names are sent";
    EXPECT_EQ(client.scripts.back(), L"php/read_username.php");

    // The client's error text comes back unchanged as the exchange's error.
    client.failure = L"Request cancelled";
    ErrorInfo* error = queue.AddBlockingSoap(Soap(L"php/personal.php"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Text(), L"Request cancelled");
    delete error;
    queue.StopRunning();
}

TEST(SoapQueue, ReplyFileTakesTheReplyText)
{
    FakeClient client;
    SoapQueue queue;
    ASSERT_EQ(queue.StartRunning(&client), nullptr);
    TestFolder folder;
    SafeItem<SimpleSoap> soap = Soap(L"php/getproduction.php");
    soap->replyFile = folder("reply.xml");
    // The reply goes to the file and the document stays empty; the file's reader
    // judges the reply, so an empty document is no error.
    EXPECT_EQ(queue.AddBlockingSoap(soap), nullptr);
    // The file holds the reply text followed by one NUL byte.
    EXPECT_EQ(folder.Get("reply.xml"), ToUTF8(kOk) + std::string(1, '\0'));
    EXPECT_TRUE(!soap->GetRoot() || soap->GetRoot()->GetNestedCount() == 0) << "the document stays empty";
    queue.StopRunning();
}

TEST(SoapQueue, CallersOnManyThreadsAreServedOneAtATimeInOrder)
{
    FakeClient client;
    SoapQueue queue;
    ASSERT_EQ(queue.StartRunning(&client), nullptr);
    // Hold the first exchange so that the others queue up behind it in a known order.
    client.hold = true;
    auto first = std::async(std::launch::async, [&] { return queue.AddBlockingSoap(Soap(L"php/a.php", L"0")); });
    // Wait until the first exchange is inside Retrieve, so it is the running one.
    ASSERT_TRUE(WaitFor(client.entered));
    // Later exchanges go through without pausing; only the first still waits for `release`.
    client.hold = false;
    constexpr int kCallers = 6;
    std::vector<std::future<ErrorInfo*>> callers;
    for (int i = 1; i <= kCallers; ++i) {
        String n;
        // Each caller sends its number as the "N" value, so the order in which the client sees
        // them can be checked.
        n << i;
        callers.push_back(
            std::async(std::launch::async, [&queue, n] { return queue.AddBlockingSoap(Soap(L"php/b.php", n)); }));
        // Each caller is queued before the next starts, so the queue order is known.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFailureTimeoutMs);
        while (queue.Waiting() < static_cast<unsigned long>(i) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // Waiting counts callers queued behind the running exchange.
        ASSERT_EQ(queue.Waiting(), static_cast<unsigned long>(i));
    }
    client.release.Set();
    EXPECT_EQ(first.get(), nullptr);
    for (auto& caller : callers) {
        ASSERT_EQ(caller.wait_for(std::chrono::milliseconds(kFailureTimeoutMs)), std::future_status::ready);
        EXPECT_EQ(caller.get(), nullptr);
    }
    // No two exchanges were ever inside the client at once.
    EXPECT_EQ(client.MaxInside(), 1);
    std::vector<String> expected;
    // The expected order is "0" for the held first exchange, then "1" to "6" in the order the
    // callers were queued.
    for (int i = 0; i <= kCallers; ++i) {
        String n;
        n << i;
        expected.push_back(n);
    }
    EXPECT_EQ(client.firstParameters, expected);
    queue.StopRunning();
}

TEST(SoapQueue, StoppingEndsEveryWaitingCallerWithAnError)
{
    FakeClient client;
    client.hold = true;
    SoapQueue queue;
    ASSERT_EQ(queue.StartRunning(&client), nullptr);
    auto running = std::async(std::launch::async, [&] { return queue.AddBlockingSoap(Soap(L"php/a.php")); });
    ASSERT_TRUE(WaitFor(client.entered));
    auto waiting = std::async(std::launch::async, [&] { return queue.AddBlockingSoap(Soap(L"php/b.php")); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFailureTimeoutMs);
    while (queue.Waiting() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_EQ(queue.Waiting(), 1u);
    // StopRunning runs on its own thread, so this thread can still release the held exchange; the
    // stop is checked as ready only after the release.
    auto stopping = std::async(std::launch::async, [&] { queue.StopRunning(); });
    // Once the queue refuses new exchanges it has been told to stop.
    while (queue.Accepting() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_FALSE(queue.Accepting());
    client.release.Set();
    ASSERT_EQ(stopping.wait_for(std::chrono::milliseconds(kFailureTimeoutMs)), std::future_status::ready);
    ASSERT_EQ(running.wait_for(std::chrono::milliseconds(kFailureTimeoutMs)), std::future_status::ready);
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(kFailureTimeoutMs)), std::future_status::ready);
    // The exchange already inside the client when the stop came finishes normally.
    EXPECT_EQ(running.get(), nullptr);
    // Queued behind the running exchange when the stop came: it is not run.
    ErrorInfo* error = waiting.get();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Text(), L"The server connection has closed");
    delete error;
    // After the stop, a new exchange is refused with an error instead of waiting.
    error = queue.AddBlockingSoap(Soap(L"php/c.php"));
    ASSERT_NE(error, nullptr);
    delete error;
}

} // namespace
