/*
 * Writes one-line key=value records. Request records go to the access sink and error or info
 * events go to the error sink, each stamped with the current time. A sink is a callable that
 * writes to standard output, standard error or an appended file. Write drops the line when the
 * sink is empty, runs the sink under one mutex and swallows its exceptions. Request fields pass
 * through Clean, which percent-escapes bytes that would break the format, while free-text details
 * pass through Quoted.
 */
#include "server/AccessLog.h"

#include "foundation/String.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/Timestamp.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

namespace CuemoraServer {

namespace {

    // An ISO-style timestamp in which %i gives milliseconds.
    std::string Now() { return Poco::DateTimeFormatter::format(Poco::Timestamp(), "%Y-%m-%dT%H:%M:%S.%iZ"); }

    // Error details are free text from exceptions: quoted, with the quote and
    // unprintable bytes escaped, so one event stays one line.
    std::string Quoted(std::string_view text)
    {
        std::string quoted = "\"";
        // Only the first 1024 bytes are kept; bytes of 0x80 and above pass through unchanged.
        for (char c : text.substr(0, 1024)) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte == '"' || byte == '\\') {
                quoted += '\\';
                quoted += c;
            } else if (byte < 0x20 || byte == 0x7f) {
                char escape[8];
                // Control bytes become \xNN; for example, a newline becomes \x0a.
                std::snprintf(escape, sizeof escape, "\\x%02x", byte);
                quoted += escape;
            } else {
                quoted += c;
            }
        }
        return quoted + "\"";
    }

} // namespace

AccessLog::AccessLog(Sink accessSink, Sink errorSink)
    : m_accessSink(std::move(accessSink))
    , m_errorSink(std::move(errorSink))
{
}

AccessLog::Sink AccessLog::StandardOutput()
{
    return [](const std::string& line) {
        // A pipe or journald reads this: each line must leave at once.
        std::cout << line << '\n' << std::flush;
    };
}

AccessLog::Sink AccessLog::StandardError()
{
    return [](const std::string& line) { std::cerr << line << '\n' << std::flush; };
}

Orvex::ErrorInfo* AccessLog::FileSink(const std::string& path, Sink& sink)
{
    // Opened for appending; the shared_ptr lets each copy of the sink lambda share ownership of
    // the stream.
    auto file = std::make_shared<std::ofstream>(path, std::ios::app | std::ios::binary);
    // On failure, sink is left as it was and the error is returned.
    if (!*file)
        return Orvex::MakeError(Orvex::FromUTF8("cannot open the access log " + path));
    sink = [file](const std::string& line) { *file << line << '\n' << std::flush; };
    return nullptr;
}

std::string AccessLog::Clean(std::string_view text, std::size_t limit)
{
    std::string clean;
    for (char c : text) {
        // The limit bounds the output, not the input, and a final escape can run up to two bytes
        // past it.
        if (clean.size() >= limit)
            break;
        const auto byte = static_cast<unsigned char>(c);
        // Keeps printable ASCII except space, quote, equals, percent and backslash; for example,
        // "a b" becomes a%20b.
        if (byte > 0x20 && byte < 0x7f && byte != '"' && byte != '=' && byte != '%' && byte != '\\') {
            clean += c;
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            clean += escape;
        }
    }
    // Empty input, or a limit of zero, logs as "-" so every field still has a value.
    return clean.empty() ? "-" : clean;
}

std::string AccessLog::FormatRecord(const AccessRecord& record, const std::string& time)
{
    std::ostringstream line;
    // Affects only floating-point fields, which print with one decimal.
    line.setf(std::ios::fixed);
    line.precision(1);
    line << "time=" << time << " client=" << Clean(record.clientAddress, 64) << " method=" << Clean(record.method, 16)
         << " path=" << Clean(record.path) << " status=" << record.status
         << " success=" << (record.success ? std::to_string(*record.success) : std::string("-"))
         << " ms=" << record.durationMs << " in=" << record.requestBytes << " out=" << record.replyBytes
         << " sql=" << record.statements << " mail=" << record.mails;
    return line.str();
}

void AccessLog::Request(const AccessRecord& record) { Write(m_accessSink, FormatRecord(record, Now())); }

void AccessLog::Error(std::string_view event, std::string_view detail)
{
    Write(m_errorSink, "time=" + Now() + " level=error event=" + Clean(event, 64) + " detail=" + Quoted(detail));
}

void AccessLog::Info(std::string_view event, std::string_view detail)
{
    Write(m_errorSink, "time=" + Now() + " level=info event=" + Clean(event, 64) + " detail=" + Quoted(detail));
}

void AccessLog::Write(const Sink& sink, const std::string& line)
{
    // With no sink set, the line is dropped.
    if (!sink)
        return;
    // The mutex serialises sink calls from concurrent requests so lines do not interleave.
    std::lock_guard lock(m_mutex);
    try {
        sink(line);
    } catch (...) {
        // A log that cannot be written must not take the request with it.
    }
}

} // namespace CuemoraServer
