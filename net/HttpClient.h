#pragma once

#include "foundation/CritSection.h"
#include "foundation/ErrorInfo.h"
#include "foundation/String.h"
#include "foundation/VArray.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Orvex {

class HttpClientImpInterface;

// What every HTTP client of the system keeps for its next request: the server, the
// time-outs, the form fields and the optional file to attach. The exchange queue's
// thread fills it (ResetRequest, then the public lists) and runs the request.
class HttpClientBase {
public:
    HttpClientBase(String agent, String host, bool secure, unsigned int connectSeconds, unsigned int receiveSeconds);
    virtual ~HttpClientBase();

    HttpClientBase(const HttpClientBase&) = delete;
    HttpClientBase& operator=(const HttpClientBase&) = delete;

    // Empties the parameters and the upload file.
    virtual void ResetRequest();
    // An upload's progress, 0 to 100, told on the progress thread while a post with a
    // progress size runs; does nothing here.
    virtual void ReportProgress(int percent);

    // A PEM file of certificate authorities trusted besides the system's (the local
    // server's own authority); empty for none. Takes effect at the next connection.
    void SetTrustedCaFile(String path) { m_trustedCaFile = path; }
    const String& TrustedCaFile() const { return m_trustedCaFile; }

    // Expected size (bytes) and duration (milliseconds) of the next upload and the
    // interval of its progress reports; 0 bytes means no progress reporting.
    std::uint64_t progressSize = 0;
    int progressDuration = 0;
    int progressStep = 0;
    String requestPath;
    String agent;
    String host;
    bool secure;
    int connectTimeoutMs;
    int receiveTimeoutMs;
    String uploadFile;
    String uploadField;
    VArray<String, String> parameterNames;
    VArray<String, String> parameterValues;

private:
    String m_trustedCaFile;
};

// The client of the Cuemora server: one multipart form POST at a time over HTTP or
// HTTPS, its reply returned as text or decoded from Base64. A request is cancelled
// when no byte moves for the receive time-out (opening a connection has the connect
// time-out instead); the connection is kept between requests and opened again after a
// failure. A request that finds its kept connection closed by the server (a restart, or
// its idle limit) before any reply goes once more on a new one. HTTPS verifies the
// server's certificate and host name against the system's certificate authorities and
// the optional trusted CA file.
// One thread makes requests; any thread may cancel the running one.
class HttpClient : public HttpClientBase {
public:
    // Bytes sent so far of the request body being sent, and its total (0 when unknown).
    using TransferObserver = std::function<void(std::uint64_t sent, std::uint64_t total)>;

    HttpClient(String agent, String host, bool secure, unsigned int connectSeconds, unsigned int receiveSeconds);
    ~HttpClient() override;

    // Process-wide set-up and tear-down of the network layer.
    [[nodiscard]] static ErrorInfo* InitialiseHttp();
    static void TerminateHttp();

    virtual void UpdateBytesTransferred(std::uint64_t sent, std::uint64_t total);
    // The whole multipart body of the request in one new array (the caller deletes[] it),
    // for a platform part that needs it ready-made. Resets the request.
    [[nodiscard]] virtual ErrorInfo* GetRequestBuffer(const String& boundary, const char*& buffer, unsigned long& size);
    // Posts the request to `script` and returns the reply's text, its lines ending CR LF.
    [[nodiscard]] virtual ErrorInfo* Retrieve(String script, String& reply);
    // Posts the request to `script` and returns the reply decoded from Base64 in a new
    // array (the caller deletes[] it), read `chunk` bytes at a time (0: 4096).
    [[nodiscard]] virtual ErrorInfo* RetrieveBase64(
        unsigned int chunk, String script, char*& data, unsigned long& size);
    // Any thread: aborts the running request.
    virtual void CancelRequest();
    virtual bool RequestCancelled();

    [[nodiscard]] ErrorInfo* DoRetrieve(
        String& reply, unsigned int chunk, String script, char*& data, unsigned long& size);
    [[nodiscard]] ErrorInfo* SendPost(String path);
    void BufferRequestText(String text);

    void SetPathPrefix(String prefix) { m_pathPrefix = prefix; }
    const String& PathPrefix() const { return m_pathPrefix; }
    // Told on the requesting thread of the bytes sent while a request body goes out: at
    // least every 64 KiB, and at the end with the body's length as both numbers.
    void SetTransferObserver(TransferObserver observer) { m_observer = std::move(observer); }
    const TransferObserver& Observer() const { return m_observer; }
    bool Connected() const { return m_connected; }

protected:
    // Over a given platform part (tests pass a fake).
    HttpClient(String agent, String host, bool secure, unsigned int connectSeconds, unsigned int receiveSeconds,
        std::unique_ptr<HttpClientImpInterface> imp);

private:
    std::vector<std::vector<char>> m_requestPieces;
    std::unique_ptr<HttpClientImpInterface> m_imp;
    String m_pathPrefix;
    bool m_connected = false;
    std::uint64_t m_bytesSent = 0;
    std::uint64_t m_bytesTotal = 0;
    CritSection m_section { "" };
    TransferObserver m_observer;
};

// The application's client: the product name as agent, the time-outs 30 and 15 seconds.
class LimelitHttpClient final : public HttpClient {
public:
    using HttpClient::HttpClient;
};

} // namespace Orvex
