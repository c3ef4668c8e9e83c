#pragma once

#include "foundation/ErrorInfo.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace CuemoraServer {

// What the access log records of one request: never a field value, a code, a device
// identifier or a body.
struct AccessRecord {
    std::string clientAddress;
    std::string method;
    // Without the query text.
    std::string path;
    int status = 0;
    // The reply's "Success" value; none for requests that get no reply document.
    std::optional<int> success;
    double durationMs = 0;
    std::uint64_t requestBytes = 0;
    std::uint64_t replyBytes = 0;
    // What the request cost: database statements run, messages sent or queued.
    std::uint64_t statements = 0;
    std::uint64_t mails = 0;
};

// The server's two logs: one key=value line per request, and the error lines. Each goes
// to a sink (standard output or error, a file, or a test's collector). Any thread may
// write; lines never interleave.
class AccessLog {
public:
    // Takes one finished line, without its line end.
    using Sink = std::function<void(const std::string& line)>;

    AccessLog(Sink accessSink, Sink errorSink);

    static Sink StandardOutput();
    static Sink StandardError();
    // A sink appending to `path`, flushed after every line.
    [[nodiscard]] static Orvex::ErrorInfo* FileSink(const std::string& path, Sink& sink);

    void Request(const AccessRecord& record);
    // `event` names what failed; `detail` is the exception's text or the like, never
    // anything read from a request.
    void Error(std::string_view event, std::string_view detail);
    void Info(std::string_view event, std::string_view detail);

    // The line Request writes, for the given time text.
    static std::string FormatRecord(const AccessRecord& record, const std::string& time);
    // A value safe in a space-separated line: printable ASCII without spaces, quotes,
    // '=' or '%' stays, every other byte becomes %XX; cut to `limit` bytes.
    static std::string Clean(std::string_view text, std::size_t limit = 256);

private:
    void Write(const Sink& sink, const std::string& line);

    std::mutex m_mutex;
    Sink m_accessSink;
    Sink m_errorSink;
};

} // namespace CuemoraServer
