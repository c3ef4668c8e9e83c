#pragma once

#include <Poco/Net/NameValueCollection.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace CuemoraServer::Testing {

// One decoded part of a message: its content type and its body after the transfer encoding.
struct MailPart {
    std::string contentType;
    std::string body;
};

// A message as its reader sees it, read from the outbox or from the SMTP sink.
struct ReceivedMail {
    // The outbox file's name, or the message's place at the relay.
    std::string id;
    // The "To" header, or the recipients the relay was given.
    std::string to;
    std::string subject;
    // The decoded headers (RFC 2047 words as text).
    Poco::Net::NameValueCollection headers;
    // Every part in order; `plain` and `html` join the parts of their kind (a message
    // without parts is its own plain text).
    std::vector<MailPart> parts;
    std::string plain;
    std::string html;

    std::string Header(const std::string& name) const { return headers.get(name, ""); }
    // Whether `address` is the recipient, alone or as "<address>", in any case.
    bool IsFor(const std::string& address) const;
    // The subject and the plain text, where every text the server was given must appear.
    std::string Everything() const { return subject + "\n" + plain; }
    // The code the plain text shows after `intro`: the next line's worth of characters
    // with the spaces and dashes the server groups it with left out; empty when the text
    // lacks `intro`.
    std::string CodeAfter(const std::string& intro) const;
};

// Reads a message in its wire form; a message that cannot be read adds a test failure.
// `recipient` empty: the message's own "To".
ReceivedMail ReadMail(std::string id, const std::string& raw, const std::string& recipient = "");

// The names of the messages in an outbox folder, in the order they were written (the
// names start with the time).
std::vector<std::string> OutboxNames(const std::filesystem::path& outbox);

// Every message in an outbox folder, in the order written.
std::vector<ReceivedMail> ReadOutbox(const std::filesystem::path& outbox);

// Waits for a message to `address` whose subject or plain text holds `text`; none when the
// deadline passes first. The outbox is a folder: there is nothing to wait on but its files.
std::optional<ReceivedMail> WaitForOutboxMail(const std::filesystem::path& outbox, const std::string& address,
    const std::string& text, std::chrono::milliseconds within = std::chrono::seconds(10));

} // namespace CuemoraServer::Testing
