#pragma once

#include "foundation/testing/EventWaits.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Orvex::Testing {

// One part of a multipart/form-data body, as the test server decoded it.
struct RecordedPart {
    std::string name;
    // Empty for a plain field.
    std::string fileName;
    // Empty when the part names no type.
    std::string contentType;
    std::string bytes;
};

// One request as the test server received it.
struct RecordedRequest {
    std::string method;
    std::string uri;
    std::string version;
    // In the order received, names as the client wrote them.
    std::vector<std::pair<std::string, std::string>> headers;
    // The body the client sent, chunked transfer encoding undone.
    std::string body;
    // The decoded parts of a multipart/form-data body, in order; empty for other bodies.
    std::vector<RecordedPart> parts;
    // Why a multipart body could not be decoded; empty when it could (or is no multipart).
    std::string partsError;
    // "127.0.0.1:port" of the client's end of the connection the request came on.
    std::string clientAddress;

    // The value of the first header of that name (any case), or empty.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
    // The first part of that name, or null.
    const RecordedPart* Part(const std::string& name) const;
};

// What the test server answers to one request.
struct TestReply {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    // Never answers: the connection stays open, the client waiting, until the server stops.
    bool silent = false;
    // Never answers: the connection is closed at once, as when the server stops.
    bool hangUp = false;

    static TestReply Text(std::string body);
    static TestReply Silent();
    static TestReply HangUp();
};

// An HTTP or HTTPS server on 127.0.0.1 and a free port for the tests of the client and of
// the exchanges built on it. It records every request (headers, body and its multipart
// parts) and answers with what the test's handler returns; keep-alive connections are
// served as a real server would. The handler runs on the server's connection threads,
// one per connection, possibly at the same time; the other calls are for any thread.
// The destructor releases silent replies, closes every connection and joins the threads.
class TestHttpServer {
public:
    enum class Transport { kPlain, kTls };

    struct Options {
        Transport transport = Transport::kTls;
        // PEM certificate and private key of a TLS server; empty for the test authority's
        // certificate of "localhost" and 127.0.0.1.
        std::string certificateFile;
        std::string keyFile;
        // The port to listen on, such as an earlier server's to stand for its restart; 0 for
        // a free one.
        unsigned short port = 0;
        // A slow uplink: the body is read this many bytes at a time, with a pause between
        // pieces; 0 reads it at full speed.
        std::size_t readPieceBytes = 0;
        int readPauseMs = 0;
    };

    using Handler = std::function<TestReply(const RecordedRequest&)>;

    explicit TestHttpServer(Handler handler);
    TestHttpServer(Handler handler, Options options);
    ~TestHttpServer();

    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    unsigned short Port() const;
    // "127.0.0.1:<port>".
    std::string Address() const;

    // The requests recorded so far in the order their bodies were complete; a request is
    // recorded before the handler sees it.
    std::vector<RecordedRequest> Requests() const;
    std::size_t RequestCount() const;
    // Blocks until `count` requests have been recorded or the time-out has passed;
    // returns whether they were.
    bool WaitForRequests(std::size_t count, int timeoutMs = kFailureTimeoutMs) const;

private:
    class Imp;
    std::unique_ptr<Imp> m_imp;
};

} // namespace Orvex::Testing
