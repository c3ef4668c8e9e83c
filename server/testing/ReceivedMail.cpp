/*
 * Test helpers that parse message files with Poco's MailMessage, collect each MIME part through
 * PartCollector, and sort part bodies into plain and html text. OutboxNames lists finished .eml
 * files in name order; ReadOutbox reads all of them. WaitForOutboxMail scans every 50 ms until a
 * matching message appears or the deadline passes. A message that cannot be parsed adds a gtest
 * failure instead of throwing, so the test continues with the fields filled so far.
 */
#include "server/testing/ReceivedMail.h"

#include "server/text/Text.h"

#include <Poco/Exception.h>
#include <Poco/Net/MailMessage.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/PartHandler.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace CuemoraServer::Testing {

namespace {

    class PartCollector final : public Poco::Net::PartHandler {
    public:
        // Poco calls this once for each part, with the body already decoded from its transfer
        // encoding.
        void handlePart(const Poco::Net::MessageHeader& header, std::istream& stream) override
        {
            MailPart part;
            part.contentType = header.get("Content-Type", "");
            Poco::StreamCopier::copyToString(stream, part.body);
            parts.push_back(std::move(part));
        }
        std::vector<MailPart> parts;
    };

    std::string ReadWhole(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

} // namespace

bool ReceivedMail::IsFor(const std::string& address) const
{
    const std::string recipient = AsciiLowerCased(to);
    const std::string wanted = AsciiLowerCased(address);
    return recipient == wanted || recipient.find("<" + wanted + ">") != std::string::npos;
}

std::string ReceivedMail::CodeAfter(const std::string& intro) const
{
    const std::size_t at = plain.find(intro);
    if (at == std::string::npos)
        return {};
    std::string code;
    // Line breaks before the first character are skipped, so a code on the line after the intro is
    // still found. For intro "Code:" followed by "\n P4K-7X\n", the result is "P4K7X".
    for (std::size_t i = at + intro.size(); i < plain.size(); ++i) {
        const char c = plain[i];
        const bool lineBreak = c == '\r' || c == '\n';
        if (lineBreak && !code.empty())
            break;
        if (!lineBreak && c != ' ' && c != '\t' && c != '-')
            code += c;
    }
    return code;
}

ReceivedMail ReadMail(std::string id, const std::string& raw, const std::string& recipient)
{
    ReceivedMail mail;
    mail.id = std::move(id);
    try {
        std::istringstream in(raw);
        Poco::Net::MailMessage message;
        PartCollector collector;
        message.read(in, collector);
        mail.headers = message;
        mail.to = recipient.empty() ? message.get("To", "") : recipient;
        mail.subject = message.getSubject();
        mail.parts = std::move(collector.parts);
        for (const MailPart& part : mail.parts)
            (AsciiLowerCased(part.contentType).rfind("text/html", 0) == 0 ? mail.html : mail.plain) += part.body;
        // A message without MIME parts calls no handler, so its whole content is the plain text.
        if (mail.parts.empty())
            mail.plain = message.getContent();
    } catch (const Poco::Exception& exception) {
        ADD_FAILURE() << "unreadable mail " << mail.id << ": " << exception.displayText();
    }
    return mail;
}

std::vector<std::string> OutboxNames(const std::filesystem::path& outbox)
{
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overload makes a missing folder give an empty list instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(outbox, error)) {
        const std::string name = entry.path().filename().string();
        // A message being written has a hidden name until it is whole.
        if (!name.empty() && name[0] != '.' && name.ends_with(".eml"))
            names.push_back(name);
    }
    // Names start with the time, so sorting by name gives the order written.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<ReceivedMail> ReadOutbox(const std::filesystem::path& outbox)
{
    std::vector<ReceivedMail> mails;
    for (const std::string& name : OutboxNames(outbox))
        mails.push_back(ReadMail(name, ReadWhole(outbox / name)));
    return mails;
}

std::optional<ReceivedMail> WaitForOutboxMail(const std::filesystem::path& outbox, const std::string& address,
    const std::string& text, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    // A message is whole once it has its name, so each is read once however long the wait.
    std::set<std::string> read;
    for (;;) {
        for (const std::string& name : OutboxNames(outbox)) {
            // A name that is already in the set was read on an earlier scan and is skipped.
            if (!read.insert(name).second)
                continue;
            ReceivedMail mail = ReadMail(name, ReadWhole(outbox / name));
            if (mail.IsFor(address) && mail.Everything().find(text) != std::string::npos)
                return mail;
        }
        // The deadline is checked after each scan, so even a zero wait scans the folder once.
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace CuemoraServer::Testing
