/*
 * Sends HTTP POST requests through a platform part and reads each reply as text or in base64
 * chunks. DoRetrieve opens the connection on first use and keeps it until an error closes it. It
 * runs a Watchdog thread that cancels the request once no byte has moved for the receive time-out,
 * then prepares the post, sends it through SendPost, reads the reply and always cleans the post
 * up. When progressSize is set, SendPost also runs a ProgressThread, which reads the byte counts
 * that the body observer writes under m_section. GetRequestBuffer joins the form parameters and an
 * upload file into one multipart body, then clears them.
 */
#include "net/HttpClient.h"

#include "foundation/ErrorLog.h"
#include "foundation/Event.h"
#include "foundation/PathUtilities.h"
#include "foundation/Thread.h"
#include "net/platform/HttpClientImp.h"
#include "storage/ReadableFile.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <utility>

namespace Orvex {

namespace {

    constexpr unsigned long kParameterGrowth = 16;
    // The chunk size used when RetrieveBase64 is given 0.
    constexpr unsigned int kDefaultBase64Chunk = 4096;
    // The watchdog looks this many times per receive time-out, so a stuck request ends
    // between one and one and a quarter time-outs after its last byte moved.
    constexpr int kWatchdogLooksPerTimeout = 4;

    // Multiplies in 64 bits and then clamps, so 3,000,000 seconds (3,000,000,000 ms) becomes
    // INT_MAX instead of wrapping.
    int ToMilliseconds(unsigned int seconds)
    {
        return static_cast<int>(std::min<unsigned long long>(seconds * 1000ULL, INT_MAX));
    }

    // Cancels the request when no byte has moved, sent or received, for the receive
    // time-out. An upload on a slow line keeps moving and is never cut short for being long;
    // the opening of a connection has the connect time-out instead.
    class Watchdog final : public Thread {
    public:
        // A slice is a quarter of the time-out and at least 1 ms, so 20000 ms looks every 5000 ms.
        // The first count is taken now, so bytes moved before the watchdog started do not count as
        // movement.
        Watchdog(HttpClient& client, const HttpClientImpInterface& imp, int timeoutMs)
            : Thread("LocalThread", new Event(true), false)
            , m_client(client)
            , m_imp(imp)
            , m_timeout(timeoutMs)
            , m_slice(std::max(1, timeoutMs / kWatchdogLooksPerTimeout))
            , m_lastCount(imp.TransferActivity())
            , m_lastMove(std::chrono::steady_clock::now())
        {
        }

    protected:
        // Runs once per slice. A wait result of 0 means the stop event fired, and that ends the
        // thread; otherwise the activity count is compared with the last one seen.
        [[nodiscard]] ErrorInfo* OnSignalled(bool& stop) override
        {
            SVArray<Event*, Event*> events;
            events.Add(StopEvent());
            if (WaitOnEvents(events, m_slice) == 0) {
                stop = true;
                return nullptr;
            }
            const auto now = std::chrono::steady_clock::now();
            const std::uint64_t count = m_imp.TransferActivity();
            // While a connection is being opened, each look resets the clock, so only the connect
            // time-out governs that phase.
            if (count != m_lastCount || m_imp.Connecting()) {
                m_lastCount = count;
                m_lastMove = now;
            } else if (now - m_lastMove >= m_timeout) {
                // Cancels through the platform part and ends this thread, which does not look
                // again.
                m_client.CancelRequest();
                stop = true;
            }
            return nullptr;
        }

    private:
        HttpClient& m_client;
        const HttpClientImpInterface& m_imp;
        const std::chrono::milliseconds m_timeout;
        const int m_slice;
        std::uint64_t m_lastCount;
        std::chrono::steady_clock::time_point m_lastMove;
    };

    // Reports an upload's progress in percent, never ahead of the expected pace nor of
    // the bytes actually sent, and ends at 100 %.
    class ProgressThread final : public Thread {
    public:
        // Bytes sent and total, read under the client's section.
        using Sample = std::function<std::pair<std::uint64_t, std::uint64_t>()>;

        // Example: progressSize 1,000,000, progressDuration 10000 and progressStep 500 give 21
        // steps and 47,619 bytes per pass, so the pace alone reaches 99 % at pass 21 and 100 % at
        // pass 22. A negative duration counts as 0, which gives one step, so the whole size is
        // allowed at pass 1.
        ProgressThread(HttpClientBase& client, Sample sample)
            : Thread("LocalThread 2", new Event(true), false)
            , m_client(client)
            , m_sample(std::move(sample))
            , m_step(std::max(1, client.progressStep))
        {
            const std::uint64_t steps = static_cast<std::uint64_t>(std::max(0, client.progressDuration) / m_step) + 1;
            m_increment = std::max<std::uint64_t>(1, client.progressSize / steps);
        }

    protected:
        [[nodiscard]] ErrorInfo* OnSignalled(bool& stop) override
        {
            // The first pass reports 0 % at once, without waiting a step.
            if (m_pass == 0) {
                m_client.ReportProgress(0);
                ++m_pass;
                return nullptr;
            }
            SVArray<Event*, Event*> events;
            events.Add(StopEvent());
            // Even when the stop event fired, one last sample is taken, so the percent reached so
            // far can still be reported.
            stop = WaitOnEvents(events, m_step) == 0;
            const auto [sent, total] = m_sample();
            if (total > 0) {
                const std::uint64_t paced = std::min(sent, m_pass * m_increment);
                const int percent = static_cast<int>(std::min<std::uint64_t>(100, paced * 100 / total));
                // Only a rise is reported, so a percent is never repeated and the reported value
                // never goes back.
                if (percent > m_lastPercent) {
                    m_lastPercent = percent;
                    m_client.ReportProgress(percent);
                }
                if (percent >= 100)
                    stop = true;
            }
            ++m_pass;
            return nullptr;
        }

    private:
        HttpClientBase& m_client;
        Sample m_sample;
        const int m_step;
        std::uint64_t m_increment = 1;
        std::uint64_t m_pass = 0;
        int m_lastPercent = 0;
    };

    // The platform part tells the client of the body's progress: the numbers the progress
    // thread reads, and the application's observer.
    void ObserveBody(HttpClient& client, HttpClientImpInterface& imp)
    {
        // A total of 0 falls back to progressSize for the shared counts. The application's
        // observer, when set, gets the raw numbers.
        imp.SetBodyObserver([&client](std::uint64_t sent, std::uint64_t total) {
            client.UpdateBytesTransferred(sent, total != 0 ? total : client.progressSize);
            if (const HttpClient::TransferObserver& observer = client.Observer())
                observer(sent, total);
        });
    }

    [[nodiscard]] ErrorInfo* ReadWholeFile(const String& path, std::vector<char>& bytes)
    {
        ReadableFile file(path, nullptr);
        ORVEX_TRY(file.Open());
        bytes.resize(static_cast<std::size_t>(file.GetFileSize()));
        // An empty file skips the read, and a close error is joined to any read error.
        ErrorInfo* error
            = bytes.empty() ? nullptr : file.ReadFile(bytes.data(), static_cast<unsigned long>(bytes.size()));
        return SafeConcat(error, file.Close());
    }

} // namespace

HttpClientBase::HttpClientBase(
    String agent, String host, bool secure, unsigned int connectSeconds, unsigned int receiveSeconds)
    : agent(agent)
    , host(host)
    , secure(secure)
    , connectTimeoutMs(ToMilliseconds(connectSeconds))
    , receiveTimeoutMs(ToMilliseconds(receiveSeconds))
{
    parameterNames.SetIncrement(kParameterGrowth);
    parameterValues.SetIncrement(kParameterGrowth);
}

HttpClientBase::~HttpClientBase() = default;

// Clears the form parameters and the upload so the next request starts empty; GetRequestBuffer
// calls it once the parameters are in the body.
void HttpClientBase::ResetRequest()
{
    parameterNames.Truncate(0);
    parameterValues.Truncate(0);
    uploadFile.SetEmpty();
    uploadField.SetEmpty();
}

// Does nothing here; ProgressThread reports through this hook.
void HttpClientBase::ReportProgress(int) { }

HttpClient::HttpClient(String agent, String host, bool secure, unsigned int connectSeconds, unsigned int receiveSeconds)
    : HttpClient(agent, host, secure, connectSeconds, receiveSeconds, nullptr)
{
    // The delegated constructor got no platform part, so nothing was observed there; the part is
    // made and observed here.
    m_imp = MakeImp(this);
    ObserveBody(*this, *m_imp);
}

HttpClient::HttpClient(String agent, String host, bool secure, unsigned int connectSeconds, unsigned int receiveSeconds,
    std::unique_ptr<HttpClientImpInterface> imp)
    : HttpClientBase(agent, host, secure, connectSeconds, receiveSeconds)
    , m_imp(std::move(imp))
{
    if (m_imp)
        ObserveBody(*this, *m_imp);
}

HttpClient::~HttpClient() = default;

ErrorInfo* HttpClient::InitialiseHttp() { return InitialiseHttpClientImp(); }

void HttpClient::TerminateHttp() { TerminateHttpClientImp(); }

void HttpClient::UpdateBytesTransferred(std::uint64_t sent, std::uint64_t total)
{
    // The observer writes these while the progress thread reads them, so both go through
    // m_section.
    CritSectionLock lock(&m_section);
    m_bytesSent = sent;
    m_bytesTotal = total;
}

void HttpClient::BufferRequestText(String text)
{
    const std::string bytes = ToUTF8(text);
    m_requestPieces.emplace_back(bytes.begin(), bytes.end());
}

// Builds the multipart body. For one parameter a = 1 and boundary B, it is "--B", the
// Content-Disposition line naming a, the type lines and "1", then a line break and "--B--". The
// buffer is a char array released to the caller, who frees it with delete[].
ErrorInfo* HttpClient::GetRequestBuffer(const String& boundary, const char*& buffer, unsigned long& size)
{
    const String lineBreak(L"\r\n");
    const String typeLines = String(L"Content-Type: text/plain; charset=utf-8") + lineBreak
        + L"Content-Transfer-Encoding: 8bit" + lineBreak + lineBreak;
    m_requestPieces.clear();
    // Only as many pairs as the shorter array holds are sent, and a pair with an empty value is
    // left out.
    const unsigned long count = std::min(parameterNames.Count(), parameterValues.Count());
    for (unsigned long i = 0; i < count; ++i) {
        if (parameterValues[i].IsEmpty())
            continue;
        if (i > 0)
            BufferRequestText(lineBreak);
        BufferRequestText(L"--" + boundary + lineBreak + L"Content-Disposition: form-data; name=\"" + parameterNames[i]
            + L"\"" + lineBreak + typeLines);
        BufferRequestText(parameterValues[i]);
    }
    if (!uploadFile.IsEmpty()) {
        if (parameterNames.Count() > 0)
            BufferRequestText(lineBreak);
        BufferRequestText(L"--" + boundary + lineBreak + L"Content-Disposition: form-data; name=\"" + uploadField
            + L"\"; filename=\"" + RemoveLeadPath(uploadFile) + L"\"" + lineBreak + L"Content-Type: application/base64"
            + lineBreak + L"Content-Transfer-Encoding: Base64" + lineBreak + lineBreak);
        std::vector<char> bytes;
        // On a read error the pieces are dropped, but the parameters and the upload stay set,
        // because ResetRequest is not reached.
        if (ErrorInfo* error = ReadWholeFile(uploadFile, bytes)) {
            m_requestPieces.clear();
            return error;
        }
        m_requestPieces.push_back(std::move(bytes));
    }
    ResetRequest();
    BufferRequestText(lineBreak + L"--" + boundary + L"--");

    std::size_t total = 0;
    for (const std::vector<char>& piece : m_requestPieces)
        total += piece.size();
    // At least one byte is allocated, so the pointer is never null.
    auto joined = std::make_unique<char[]>(std::max<std::size_t>(total, 1));
    char* at = joined.get();
    for (const std::vector<char>& piece : m_requestPieces) {
        if (!piece.empty())
            std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
    }
    m_requestPieces.clear();
    buffer = joined.release();
    size = static_cast<unsigned long>(total);
    return nullptr;
}

ErrorInfo* HttpClient::Retrieve(String script, String& reply)
{
    char* data = nullptr;
    unsigned long size = 0;
    return DoRetrieve(reply, 0, script, data, size);
}

ErrorInfo* HttpClient::RetrieveBase64(unsigned int chunk, String script, char*& data, unsigned long& size)
{
    String reply;
    data = nullptr;
    size = 0;
    // The outputs start empty, and a chunk of 0 is replaced by the default.
    return DoRetrieve(reply, chunk == 0 ? kDefaultBase64Chunk : chunk, script, data, size);
}

void HttpClient::CancelRequest() { m_imp->CancelRequest(); }

bool HttpClient::RequestCancelled() { return m_imp->RequestCancelled(); }

ErrorInfo* HttpClient::DoRetrieve(String& reply, unsigned int chunk, String script, char*& data, unsigned long& size)
{
    requestPath = m_pathPrefix + script;
    // The connection is opened once and kept for later calls until an error closes it below.
    if (!m_connected) {
        ORVEX_TRY(m_imp->OpenConnection());
        m_connected = true;
    }

    Watchdog watchdog(*this, *m_imp, receiveTimeoutMs);
    ErrorInfo* error = watchdog.StartRunning();
    if (!error) {
        error = m_imp->PreparePost();
        if (!error)
            error = SendPost(requestPath);
        if (!error) {
            error = chunk == 0
                ? m_imp->RetrieveReply(reply)
                : m_imp->RetrieveReply(static_cast<int>(std::min<unsigned int>(chunk, INT_MAX)), data, size);
        }
        // Stopped and waited for before it leaves scope, since it holds references to this client
        // and to the platform part.
        watchdog.BlockingStopRunning();
    }

    // CleanupPost runs on every path past the open, and its error is joined to any earlier one.
    error = SafeConcat(error, m_imp->CleanupPost());
    if (error && m_connected) {
        // After any error, the request is cancelled and the connection closed, so the next call
        // opens a new one.
        CancelRequest();
        error = SafeConcat(error, m_imp->CloseConnection());
        m_connected = false;
    }
    return error;
}

ErrorInfo* HttpClient::SendPost(String path)
{
    std::unique_ptr<ProgressThread> progress;
    if (progressSize > 0) {
        // The shared counts are reset first, so the thread's first sample is not left over from
        // the previous request.
        UpdateBytesTransferred(0, progressSize);
        progress = std::make_unique<ProgressThread>(*this, [this] {
            CritSectionLock lock(&m_section);
            return std::make_pair(m_bytesSent, m_bytesTotal);
        });
        if (ErrorInfo* error = progress->StartRunning()) {
            // Progress is only shown; the upload goes ahead without it.
            LogAndResetError(error);
            progress.reset();
        }
    }

    ErrorInfo* error = m_imp->SendPost(path);
    if (progress) {
        // On failure the progress thread is stopped at once; on success the call waits for it to
        // end, which its own loop does at 100 %.
        if (error)
            progress->BlockingStopRunning();
        else
            progress->AwaitStoppedRunning();
    }
    // Cleared so that a later request shows progress only if progressSize is set again.
    progressSize = 0;
    return error;
}

} // namespace Orvex
