// cuemora-server as the application meets it: the real program, started as a child process
// over HTTPS on loopback with the test certificate, talked to through the application's own
// client and exchange queue (net/ServerOperations.h) and, for what the application never
// sends, through plain multipart requests. Every test runs once on SQLite and once on
// PostgreSQL (skipped only when CUEMORA_TEST_POSTGRESQL is not set), each with its own data
// folder and database.
#include "server/scripts/ScriptMessages.h"
#include "server/security/Codes.h"
#include "server/testing/ServerProcess.h"
#include "server/testing/SmtpSink.h"

#include "foundation/String.h"
#include "foundation/VArray.h"
#include "foundation/XML.h"
#include "net/HttpClient.h"
#include "net/ServerOperations.h"
#include "net/SimpleSoap.h"
#include "net/SoapQueue.h"
#include "net/testing/TestCertificates.h"
#include "storage/testing/TestFolder.h"

#include <Poco/Base64Decoder.h>
#include <Poco/Data/PostgreSQL/Connector.h>
#include <Poco/Data/Session.h>
#include <Poco/DigestEngine.h>
#include <Poco/Exception.h>
#include <Poco/MD5Engine.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/MailMessage.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/PartHandler.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/Timespan.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace CuemoraServer {
namespace {

    using Orvex::FromUTF8;
    using Orvex::ToUTF8;
    using Orvex::Testing::TestFolder;
    using Orvex::Testing::TextOf;
    using Testing::ServerProcess;
    using Testing::SmtpSink;

    using Clock = std::chrono::steady_clock;
    // Form fields in the order they are sent; also (role, status) pairs.
    using Fields = std::vector<std::pair<std::string, std::string>>;

    // Long enough never to be reached unless something is broken.
    constexpr auto kDeadline = std::chrono::seconds(20);
    // How often a wait for mail looks again: the outbox is a folder, with nothing to wait on.
    constexpr auto kMailPollInterval = std::chrono::milliseconds(10);
    // Enough for every registration, verification and refused code of one test, so that only
    // the tests of the limit meet it.
    constexpr unsigned int kGenerousCodeChecks = 1000;
    constexpr unsigned int kSmallCodeChecks = 3;
    constexpr unsigned int kUploadPartsLimit = 16;
    constexpr std::uint64_t kPartBytes = Orvex::kTransferPartBytes;
    // Requests from this second loopback address come from another client.
    constexpr const char* kOtherClientAddress = "127.0.0.2";
    constexpr const char* kMailFrom = "cuemora@stage.example";
    constexpr const char* kDirectorEmail = "director@stage.example";
    constexpr const char* kStrangerEmail = "stranger@elsewhere.example";
    constexpr const char* kTranslationLanguage = "Fr";

    // The registration mail's texts as the application sends them, and what it sends with an
    // invitation (the codes are appended to the third text).
    constexpr const char* kCodeIntro = "Your Cuemora device code is:";
    constexpr const char* kCodeUse = "Type it into the app to finish registering.";
    constexpr const char* kCodeThanks = "Thank you for using Cuemora.";
    constexpr const char* kInvitationWelcome
        = "<br /> As a cast or crew member for this production, you are encouraged to use the Cuemora app.";
    constexpr const char* kInvitationDownload = "<br /> If you have not yet installed Cuemora, download it.";
    constexpr const char* kInvitationCodes = "<br /> Select \"Get Jobs\" then \"Register For Job\" and enter: ";

    // -- Texts and bytes ---------------------------------------------------------------

    std::string Lower(std::string text)
    {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return text;
    }

    bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

    // Text of the Base64 alphabet, as packages are in real use; each seed gives other text,
    // so a misplaced or mixed-in part shows.
    std::string PackageText(std::size_t size, unsigned int seed)
    {
        static constexpr std::string_view kAlphabet
            = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::minstd_rand random(seed + 1);
        std::string text(size, 'A');
        for (char& c : text)
            c = kAlphabet[random() % kAlphabet.size()];
        return text;
    }

    // Compares without printing megabytes on a mismatch.
    ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected)
    {
        if (actual == expected)
            return ::testing::AssertionSuccess();
        const auto [left, right] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
        return ::testing::AssertionFailure()
            << actual.size() << " bytes where " << expected.size() << " were expected, the first difference at byte "
            << (left - actual.begin());
    }

    std::string ReadWhole(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::string Tail(const std::string& text, std::size_t bytes = 4000)
    {
        return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
    }

    std::string DecodeBase64(const std::string& text)
    {
        std::istringstream in(text);
        Poco::Base64Decoder decoder(in);
        std::string bytes;
        Poco::StreamCopier::copyToString(decoder, bytes);
        return bytes;
    }

    // The failure text of a reply as the server wrote it: the client appends
    // " Soap error:  <n>" to the ErrorPrefix. "" for success.
    std::string RefusalOf(Orvex::ErrorInfo* error)
    {
        const std::string text = TextOf(error);
        const std::size_t suffix = text.find(" Soap error:");
        return suffix == std::string::npos ? text : text.substr(0, suffix);
    }

    // Whether `refusal` is `expected`; an expected text naming a field (kMissingField or
    // kBadField and the field's name) matches whatever the server adds after the name.
    bool RefusalMatches(const std::string& refusal, const std::string& expected)
    {
        if (StartsWith(expected, Messages::kMissingField) || StartsWith(expected, Messages::kBadField))
            return StartsWith(refusal, expected);
        return refusal == expected;
    }

    ::testing::AssertionResult RefusedWithOneOf(const std::string& refusal, const std::vector<std::string>& expected)
    {
        for (const std::string& text : expected)
            if (RefusalMatches(refusal, text))
                return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure()
            << "the server answered \"" << (refusal.empty() ? "success" : refusal) << "\", not";
        for (const std::string& text : expected)
            failure << " \"" << text << "\"";
        return failure;
    }

    std::string BadField(const char* field) { return std::string(Messages::kBadField) + field; }
    std::string MissingField(const char* field) { return std::string(Messages::kMissingField) + field; }

    // -- Codes ----------------------------------------------------------------------------

    bool HasCodeShape(const std::string& code, std::string_view prefix, std::size_t length)
    {
        if (code.size() != length || !StartsWith(code, std::string(prefix)))
            return false;
        return std::all_of(code.begin() + static_cast<std::ptrdiff_t>(prefix.size()), code.end(),
            [](char c) { return kCodeAlphabet.find(c) != std::string_view::npos; });
    }

    // A code of the right shape that nobody was given.
    std::string InventedCode(std::string_view prefix, std::size_t length, unsigned int seed)
    {
        std::minstd_rand random(seed + 7);
        std::string code(prefix);
        while (code.size() < length)
            code += kCodeAlphabet[random() % kCodeAlphabet.size()];
        return code;
    }

    // `code` with its last character changed.
    std::string AnotherCode(std::string code)
    {
        if (!code.empty())
            code.back() = code.back() == kCodeAlphabet[0] ? kCodeAlphabet[1] : kCodeAlphabet[0];
        return code;
    }

    // As the application shows codes: characters 1-2, 3-4, 5-6, 7-8 and the rest, with " - "
    // between the groups.
    std::string Grouped(const std::string& code)
    {
        std::string grouped;
        for (std::size_t at = 0; at < code.size(); at += 2) {
            if (at > 0)
                grouped += " - ";
            if (at == 8)
                return grouped + code.substr(at);
            grouped += code.substr(at, 2);
        }
        return grouped;
    }

    // As the application derives "DeviceID2": the MD5 digest text of a fixed identifier.
    std::string DeviceId2(const std::string& seed)
    {
        Poco::MD5Engine md5;
        md5.update(seed);
        return Poco::DigestEngine::digestToHex(md5.digest());
    }

    // -- Mail -----------------------------------------------------------------------------

    struct Mail {
        // The outbox file's name, or the message's place at the relay.
        std::string id;
        std::string to;
        std::string subject;
        std::string plain;
        std::string html;

        bool IsFor(const std::string& address) const
        {
            const std::string recipient = Lower(to);
            const std::string wanted = Lower(address);
            return recipient == wanted || Contains(recipient, "<" + wanted + ">");
        }
        // The subject and the plain text, where every text the server was given must appear.
        std::string Everything() const { return subject + "\n" + plain; }
    };

    class MailParts final : public Poco::Net::PartHandler {
    public:
        void handlePart(const Poco::Net::MessageHeader& header, std::istream& stream) override
        {
            std::string body;
            Poco::StreamCopier::copyToString(stream, body);
            if (StartsWith(Lower(header.get("Content-Type", "")), "text/html"))
                html += body;
            else
                plain += body;
        }

        std::string plain;
        std::string html;
    };

    // `recipient` empty: the message's own "To".
    Mail ParseMail(std::string id, const std::string& raw, const std::string& recipient)
    {
        Mail mail;
        mail.id = std::move(id);
        try {
            std::istringstream in(raw);
            Poco::Net::MailMessage message;
            MailParts parts;
            message.read(in, parts);
            mail.to = recipient.empty() ? message.get("To", "") : recipient;
            mail.subject = message.getSubject();
            mail.plain = parts.plain.empty() && parts.html.empty() ? message.getContent() : parts.plain;
            mail.html = parts.html;
        } catch (const Poco::Exception& exception) {
            ADD_FAILURE() << "unreadable mail " << mail.id << ": " << exception.displayText();
        }
        return mail;
    }

    // The device code in a registration mail: what follows the application's first text in
    // its paragraph, spaces and dashes left out.
    std::string DeviceCodeIn(const Mail& mail)
    {
        const std::size_t intro = mail.plain.find(kCodeIntro);
        if (intro == std::string::npos) {
            ADD_FAILURE() << "the registration mail lacks the application's text:\n" << mail.plain;
            return "";
        }
        const std::size_t from = intro + std::string(kCodeIntro).size();
        const std::size_t end = mail.plain.find("\r\n\r\n", from);
        std::string code;
        for (char c : mail.plain.substr(from, end == std::string::npos ? std::string::npos : end - from))
            if (c != ' ' && c != '-' && c != '\r' && c != '\n' && c != '\t')
                code += c;
        EXPECT_TRUE(HasCodeShape(code, "", kDeviceCodeLength)) << "device code \"" << code << "\" in:\n" << mail.plain;
        return code;
    }

    // The paragraphs of a mail's plain text that hold more than white space.
    std::vector<std::string> Paragraphs(const std::string& plain)
    {
        std::vector<std::string> paragraphs;
        for (std::size_t start = 0; start < plain.size();) {
            std::size_t end = plain.find("\r\n\r\n", start);
            if (end == std::string::npos)
                end = plain.size();
            const std::string paragraph = plain.substr(start, end - start);
            if (paragraph.find_first_not_of(" \t\r\n") != std::string::npos)
                paragraphs.push_back(paragraph);
            start = end + 4;
        }
        return paragraphs;
    }

    // Every run of exactly a device code's length of code characters.
    std::vector<std::string> CodeRuns(const std::string& text)
    {
        std::vector<std::string> runs;
        std::string run;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && kCodeAlphabet.find(text[i]) != std::string_view::npos) {
                run += text[i];
                continue;
            }
            if (run.size() == kDeviceCodeLength)
                runs.push_back(run);
            run.clear();
        }
        return runs;
    }

    // -- Plain requests -------------------------------------------------------------------

    struct RawUpload {
        std::string fileName;
        std::string bytes;
    };

    struct RawReply {
        int status = 0;
        std::string body;
        std::string success = "<absent>";
        // The ErrorPrefix; "" when there is none.
        std::string refusal;
    };

    Poco::Net::Context::Ptr ClientContext()
    {
        Poco::Net::Context::Params params;
        params.caLocation = Orvex::Testing::kTestCaFile;
        params.verificationMode = Poco::Net::Context::VERIFY_RELAXED;
        params.loadDefaultCAs = false;
        return new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    }

    std::string MultipartBody(const std::string& boundary, const Fields& fields, const std::optional<RawUpload>& upload)
    {
        std::string body;
        for (const auto& [name, value] : fields)
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value
                + "\r\n";
        if (upload) {
            body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"userfile\"; filename=\""
                + upload->fileName + "\"\r\nContent-Type: application/base64\r\n\r\n" + upload->bytes + "\r\n";
        }
        return body + "--" + boundary + "--\r\n";
    }

    // An HTTPS session on a connection the test opened itself.
    class SessionOnConnection final : public Poco::Net::HTTPSClientSession {
    public:
        SessionOnConnection(unsigned short port, const Poco::Net::SecureStreamSocket& connection)
            : HTTPSClientSession("localhost", port, ClientContext())
        {
            attachSocket(connection);
            // A session that is not kept alive closes its connection before a request and
            // opens another, which would not be bound.
            setKeepAlive(true);
        }
    };

    // A multipart POST to /php/<script> as the application makes it, but with any values;
    // from `sourceAddress` when given.
    RawReply PostRaw(unsigned short port, const std::string& script, const Fields& fields,
        const std::optional<RawUpload>& upload = std::nullopt, const char* sourceAddress = nullptr)
    {
        static const std::string kBoundary = "CuemoraIntegrationBoundary";
        RawReply reply;
        try {
            std::unique_ptr<Poco::Net::HTTPSClientSession> session;
            if (sourceAddress) {
                // Bound before it connects, so that the server sees the other address.
                Poco::Net::StreamSocket plain;
                plain.impl()->bind(Poco::Net::SocketAddress(sourceAddress, 0));
                plain.connect(Poco::Net::SocketAddress("127.0.0.1", port), Poco::Timespan(30, 0));
                plain.setReceiveTimeout(Poco::Timespan(30, 0));
                session = std::make_unique<SessionOnConnection>(
                    port, Poco::Net::SecureStreamSocket::attach(plain, "localhost", ClientContext()));
            } else {
                session = std::make_unique<Poco::Net::HTTPSClientSession>("localhost", port, ClientContext());
                session->setTimeout(Poco::Timespan(30, 0));
            }
            Poco::Net::HTTPRequest request(
                Poco::Net::HTTPRequest::HTTP_POST, "/php/" + script, Poco::Net::HTTPMessage::HTTP_1_1);
            request.setHost("localhost", port);
            request.setContentType("multipart/form-data; boundary=\"" + kBoundary + "\"");
            const std::string body = MultipartBody(kBoundary, fields, upload);
            request.setContentLength64(static_cast<Poco::Int64>(body.size()));
            session->sendRequest(request) << body;
            Poco::Net::HTTPResponse response;
            std::istream& in = session->receiveResponse(response);
            reply.status = response.getStatus();
            Poco::StreamCopier::copyToString(in, reply.body);
        } catch (const Poco::Exception& exception) {
            ADD_FAILURE() << script << ": " << exception.displayText();
            return reply;
        }
        Orvex::XML document;
        if (Orvex::ErrorInfo* error = document.ReadText(FromUTF8(reply.body))) {
            ADD_FAILURE() << script << ": " << TextOf(error) << "\n" << Tail(reply.body);
            return reply;
        }
        if (Orvex::XMLTag* success = document.GetRoot()->FindNestedTag(L"Success"))
            reply.success = ToUTF8(success->GetValue());
        if (Orvex::XMLTag* prefix = document.GetRoot()->FindNestedTag(L"ErrorPrefix"))
            reply.refusal = ToUTF8(prefix->GetValue());
        return reply;
    }

    // -- The application's side -----------------------------------------------------------

    // The application's own client and exchange queue, trusting the test authority.
    class AppClient {
    public:
        explicit AppClient(unsigned short port)
            : m_client(L"Cuemora", FromUTF8("localhost:" + std::to_string(port)), true, 30, 30)
        {
            m_client.SetTrustedCaFile(FromUTF8(Orvex::Testing::kTestCaFile));
            EXPECT_EQ(TextOf(m_queue.StartRunning(&m_client)), "");
        }
        ~AppClient() { m_queue.StopRunning(); }

        AppClient(const AppClient&) = delete;
        AppClient& operator=(const AppClient&) = delete;

        Orvex::SoapQueue& Queue() { return m_queue; }

    private:
        Orvex::LimelitHttpClient m_client;
        Orvex::SoapQueue m_queue;
    };

    // One exchange's reply, read through the application's document classes.
    struct Reply {
        std::string refusal;
        Orvex::SafeItem<Orvex::SimpleSoap> soap;

        Orvex::XMLTag* Tag(const wchar_t* name) const
        {
            Orvex::XMLTag* root = soap ? soap->GetRoot() : nullptr;
            return root ? root->FindNestedTag(name) : nullptr;
        }
        std::string Child(const wchar_t* name) const
        {
            Orvex::XMLTag* tag = Tag(name);
            return tag ? ToUTF8(tag->GetValue()) : std::string("<absent>");
        }
    };

    // A registered user with the device code the server accepted.
    struct User {
        std::string email;
        std::string deviceCode;
        std::string deviceId2;

        Orvex::ServerIdentity Identity() const { return { FromUTF8(email), FromUTF8(deviceCode) }; }
        // The identity fields of most scripts, and of the profile and upload scripts.
        Fields Rg() const { return { { "Rg", email }, { "DeviceID", deviceCode } }; }
        Fields ByEmail() const { return { { "Email", email }, { "DeviceID", deviceCode } }; }
        Fields ById() const { return { { "Rg", email }, { "ID", deviceCode } }; }
    };

    Fields operator+(Fields first, const Fields& second)
    {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }

    // -- Productions ----------------------------------------------------------------------

    // Backstage roles as the commit's crew list orders them.
    enum CrewRole : unsigned int { kStageManager = 1, kAssistant = 2, kLights = 4, kSound = 8, kProps = 16 };

    struct Assignment {
        std::string character;
        // 'p' principal, 'u' understudy, 'a' alternate: the application's status codes.
        char status;
    };

    struct CastMember {
        std::string name;
        std::string email;
        unsigned int crew = 0;
        // In the order of the production's characters.
        std::vector<Assignment> acting;
    };

    struct ProductionPlan {
        std::string originalName;
        std::string name;
        std::string writer;
        std::string book;
        std::vector<std::string> characters;
        std::vector<CastMember> personnel;
        std::vector<std::string> scenes;
    };

    // Ann is principal of Hamlet and stage manager; Ben understudies Hamlet and is principal
    // of Ophelia; Cat is an alternate for Ophelia and the Ghost, and does the lights. The Ghost
    // has no principal, so nobody records it.
    const ProductionPlan& Hamlet()
    {
        static const ProductionPlan kPlan { "Hamlet", "Hamlet at the Globe", "William Shakespeare", "First Folio",
            { "Ghost", "Hamlet", "Ophelia" },
            { { "Ann Able", "Ann@Cast.example", kStageManager, { { "Hamlet", 'p' } } },
                { "Ben Baker", "ben@cast.example", 0, { { "Hamlet", 'u' }, { "Ophelia", 'p' } } },
                { "Cat Cole", "cat@cast.example", kLights, { { "Ghost", 'a' }, { "Ophelia", 'a' } } } },
            { "The battlements", "A room in the castle" } };
        return kPlan;
    }

    std::string Joined(const std::vector<std::string>& items, const char* separator)
    {
        std::string joined;
        for (const std::string& item : items)
            joined += (joined.empty() ? "" : separator) + item;
        return joined;
    }

    // The change lists of a first commit, as the application writes them.
    Orvex::NamedValues FirstCommitChanges(const ProductionPlan& plan)
    {
        std::vector<std::string> personnel;
        std::vector<std::string> crew;
        std::vector<std::string> acting;
        for (const CastMember& member : plan.personnel) {
            personnel.push_back(member.name + "," + Lower(member.email));
            std::string flags = member.name;
            for (unsigned int role : { kStageManager, kAssistant, kLights, kSound, kProps })
                flags += (member.crew & role) ? ",yes" : ",no";
            crew.push_back(flags);
            for (const Assignment& assignment : member.acting)
                acting.push_back(member.name + "," + assignment.character + "," + assignment.status);
        }
        const Fields fields { { "Writer", plan.writer }, { "Book", plan.book },
            { "AddedCharacters", Joined(plan.characters, ",") }, { "UpdatedPersonnel", Joined(personnel, "]") },
            { "UpdatedCrewRoles", Joined(crew, "]") }, { "UpdatedActingRoles", Joined(acting, "]") },
            { "UpdatedScenes", Joined(plan.scenes, ",") } };
        Orvex::NamedValues changes;
        for (const auto& [name, value] : fields)
            changes.emplace_back(FromUTF8(name), FromUTF8(value));
        return changes;
    }

    Orvex::NamedValues Changes(const Fields& fields)
    {
        Orvex::NamedValues changes;
        for (const auto& [name, value] : fields)
            changes.emplace_back(FromUTF8(name), FromUTF8(value));
        return changes;
    }

    std::string ValueOf(const Orvex::XMLTag* parent, const wchar_t* name)
    {
        const Orvex::XMLTag* tag = parent ? parent->FindNestedTag(name) : nullptr;
        return tag ? ToUTF8(tag->GetValue()) : std::string("<absent>");
    }

    std::vector<std::string> ValuesOf(const Orvex::XMLTag* list)
    {
        std::vector<std::string> values;
        for (unsigned long i = 0; list && i < list->GetNestedCount(); ++i)
            values.push_back(ToUTF8(list->GetNestedTag(i)->GetValue()));
        return values;
    }

    std::string Attribute(const Orvex::XMLTag* tag, unsigned long index)
    {
        return tag && index < tag->GetAttrCount() ? ToUTF8(tag->GetAttrValue(index)) : std::string("<absent>");
    }

    // A "Person" of the production file against the plan: Name then Email, the five flags,
    // the acting assignments with Principal then Understudy.
    void ExpectPerson(const Orvex::XMLTag* person, const CastMember& member)
    {
        SCOPED_TRACE(member.name);
        ASSERT_NE(person, nullptr);
        EXPECT_EQ(Attribute(person, 0), member.name);
        EXPECT_EQ(Lower(Attribute(person, 1)), Lower(member.email));
        const std::pair<const wchar_t*, unsigned int> flags[] = { { L"SM", kStageManager }, { L"ASM", kAssistant },
            { L"Sound", kSound }, { L"Lights", kLights }, { L"Props", kProps } };
        for (const auto& [tag, role] : flags)
            EXPECT_EQ(ValueOf(person, tag) == "yes", (member.crew & role) != 0) << ToUTF8(tag);
        const Orvex::XMLTag* characters = person->FindNestedTag(L"Characters");
        ASSERT_EQ(characters ? characters->GetNestedCount() : 0ul, member.acting.size());
        for (std::size_t i = 0; i < member.acting.size(); ++i) {
            const Orvex::XMLTag* character = characters->GetNestedTag(i);
            const Assignment& assignment = member.acting[i];
            EXPECT_EQ(ToUTF8(character->GetValue()), assignment.character);
            EXPECT_EQ(Attribute(character, 0), assignment.status == 'p' ? "yes" : "no") << assignment.character;
            EXPECT_EQ(Attribute(character, 1), assignment.status == 'u' ? "yes" : "no") << assignment.character;
        }
    }

    // A production document (the reply of getproduction or acceptinvite) against the plan:
    // "Production" first, its details and lists, and the personnel given.
    void ExpectProduction(const Orvex::SimpleSoap& document, const ProductionPlan& plan, const std::string& code,
        const std::vector<const CastMember*>& personnel)
    {
        const Orvex::XMLTag* root = document.GetRoot();
        ASSERT_TRUE(root && root->GetNestedCount() > 0);
        const Orvex::XMLTag* production = root->GetNestedTag(0);
        ASSERT_EQ(ToUTF8(production->GetName()), "Production");
        EXPECT_EQ(ValueOf(production, L"Name"), plan.name);
        EXPECT_EQ(ValueOf(production, L"OriginalName"), plan.originalName);
        EXPECT_EQ(ValueOf(production, L"Writer"), plan.writer);
        EXPECT_EQ(ValueOf(production, L"Book"), plan.book);
        EXPECT_EQ(ValueOf(production, L"ProductionCode"), code);
        EXPECT_EQ(ValuesOf(production->FindNestedTag(L"Characters")), plan.characters);
        EXPECT_EQ(ValuesOf(production->FindNestedTag(L"Scenes")), plan.scenes);
        const Orvex::XMLTag* people = production->FindNestedTag(L"Personnel");
        ASSERT_NE(people, nullptr);
        ASSERT_EQ(people->GetNestedCount(), personnel.size());
        for (std::size_t i = 0; i < personnel.size(); ++i)
            ExpectPerson(people->GetNestedTag(i), *personnel[i]);
    }

    const CastMember& MemberOf(const ProductionPlan& plan, const std::string& name)
    {
        for (const CastMember& member : plan.personnel)
            if (member.name == name)
                return member;
        throw std::out_of_range("no member " + name);
    }

    // A production set up by its director and the members who registered.
    struct Company {
        const ProductionPlan* plan = nullptr;
        User director;
        // By member name.
        std::map<std::string, User> members;
        std::string productionCode;
        std::map<std::string, std::string> crewCodes;

        const User& Member(const std::string& name) const { return members.at(name); }
    };

    enum class Acceptance { kEveryone, kNobody };

    // One part of an upload as the application sends it, open to tampering.
    struct PartRequest {
        // `datSize` unset: the bytes' count, as the application sends it.
        PartRequest(std::string name, std::string content, std::uint64_t total = 1, std::uint64_t label = 1,
            std::optional<std::uint64_t> size = std::nullopt)
            : datName(std::move(name))
            , bytes(std::move(content))
            , totalDats(total)
            , datLabel(label)
            , datSize(size)
        {
        }

        std::string datName;
        std::string bytes;
        std::uint64_t totalDats;
        std::uint64_t datLabel;
        std::optional<std::uint64_t> datSize;
    };

    // What a package download got: through the application's download into a file.
    struct Fetched {
        std::string refusal;
        std::string stem;
        std::string bytes;
        bool ready = false;
    };

    // One reply of getrecordings or getmix, read element by element.
    struct PartReply {
        std::string refusal;
        std::string fileCount = "<absent>";
        std::string fileName = "<absent>";
        std::string data;
        bool hasData = false;
    };

    // Whether the application may take `name` as a file name: no path, nothing hidden.
    ::testing::AssertionResult IsPlainFileName(const std::string& name)
    {
        const bool control = std::any_of(
            name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
        if (name.empty() || name.size() > 255 || name[0] == '.' || Contains(name, "/") || Contains(name, "\\")
            || Contains(name, "..") || control)
            return ::testing::AssertionFailure() << "unsafe file name \"" << name << "\"";
        return ::testing::AssertionSuccess();
    }

    // -- The fixture ----------------------------------------------------------------------

    enum class Backend { kSQLite, kPostgreSQL };

    const char* NameOf(Backend backend) { return backend == Backend::kSQLite ? "SQLite" : "PostgreSQL"; }

    // How the tests' names and messages show the database.
    void PrintTo(Backend backend, std::ostream* out) { *out << NameOf(backend); }

    // Where the server's mail goes.
    enum class MailRoute { kOutbox, kRelay };

    struct ServerOptions {
        unsigned int codeChecksPerMinute = kGenerousCodeChecks;
        MailRoute mail = MailRoute::kOutbox;
    };

    // The libpq connection string of the test cluster, or empty.
    std::string PostgreSqlConnection()
    {
        const char* value = std::getenv("CUEMORA_TEST_POSTGRESQL");
        std::string connection = value ? value : "";
        if (StartsWith(connection, "postgresql:"))
            connection.erase(0, std::string("postgresql:").size());
        return connection;
    }

    // The real server on a data folder of its own (deep inside the test's folder, so that a
    // name escaping it still lands where the test looks) and a database of its own: the
    // default SQLite file, or a fresh schema in the PostgreSQL cluster.
    class ServerIntegration : public ::testing::TestWithParam<Backend> {
    protected:
        void SetUp() override
        {
            std::filesystem::create_directories(DataFolder());
            if (GetParam() != Backend::kPostgreSQL)
                return;
            m_adminConnection = PostgreSqlConnection();
            if (m_adminConnection.empty())
                GTEST_SKIP() << "CUEMORA_TEST_POSTGRESQL is not set";
            std::random_device random;
            m_schema = "integration_" + std::to_string(random()) + "_" + std::to_string(random());
            Poco::Data::PostgreSQL::Connector::registerConnector();
            Poco::Data::Session admin("PostgreSQL", m_adminConnection);
            admin << "CREATE SCHEMA " + m_schema, Poco::Data::Keywords::now;
        }

        void TearDown() override
        {
            m_client.reset();
            if (m_server) {
                // SIGTERM must end the server cleanly (a sanitizer build also checks its leaks here).
                EXPECT_EQ(m_server->Stop(), 0) << Tail(m_server->Errors());
                if (HasFailure())
                    std::cerr << "cuemora-server's errors:\n" << Tail(m_server->Errors()) << "\n";
                m_server.reset();
            }
            m_sink.reset();
            if (!m_schema.empty()) {
                Poco::Data::Session admin("PostgreSQL", m_adminConnection);
                // The cascade's notices name every table; nobody needs them.
                admin << "SET client_min_messages TO WARNING", Poco::Data::Keywords::now;
                admin << "DROP SCHEMA " + m_schema + " CASCADE", Poco::Data::Keywords::now;
            }
        }

        std::filesystem::path DataFolder() const { return m_root.Root() / "n1" / "n2" / "n3" / "n4" / "data"; }
        std::filesystem::path ConfigFile() const { return m_root.Root() / "cuemora-server.conf"; }

        // Starts the server, or starts it again after a stop, on the same data folder and
        // database; the application's client follows it to its new port.
        void StartServer(const ServerOptions& options = {})
        {
            m_options = options;
            if (options.mail == MailRoute::kRelay && !m_sink) {
                SmtpSink::Options sinkOptions;
                sinkOptions.startTls = SmtpSink::StartTls::kNotOffered;
                m_sink = std::make_unique<SmtpSink>(sinkOptions);
            }
            std::ofstream config(ConfigFile(), std::ios::trunc);
            config << "ratelimit.codechecks.per.minute = " << options.codeChecksPerMinute << "\n"
                   << "limits.upload.parts = " << kUploadPartsLimit << "\n"
                   << "mail.from = " << kMailFrom << "\n"
                   << "shutdown.grace.seconds = 5\n";
            if (m_sink)
                config << "mail.smtp.host = 127.0.0.1\nmail.smtp.port = " << m_sink->Port()
                       << "\nmail.smtp.starttls = no\n";
            config.close();
            std::vector<std::string> arguments { "--config", ConfigFile().string(), "--listen", "127.0.0.1", "--port",
                "0", "--cert", Orvex::Testing::kLocalhostCertificate.certificate, "--key",
                Orvex::Testing::kLocalhostCertificate.key, "--data", DataFolder().string() };
            if (!m_schema.empty()) {
                arguments.push_back("--database");
                arguments.push_back("postgresql:" + m_adminConnection + " options=-csearch_path=" + m_schema);
            }
            m_client.reset();
            if (m_server)
                m_server->Restart(arguments);
            else
                m_server = std::make_unique<ServerProcess>(arguments);
            m_port = m_server->WaitForListening();
            ASSERT_NE(m_port, 0) << Tail(m_server->Output()) << Tail(m_server->Errors());
            m_client = std::make_unique<AppClient>(m_port);
        }

        // SIGTERM, which must end the server cleanly, then a start on the same data folder
        // and database.
        void RestartServer(const ServerOptions& options)
        {
            m_client.reset();
            ASSERT_EQ(m_server->Stop(), 0) << Tail(m_server->Errors());
            StartServer(options);
        }
        void RestartServer() { RestartServer(m_options); }

        Orvex::SoapQueue& Queue() { return m_client->Queue(); }
        unsigned short Port() const { return m_port; }

        // Any script through the application's queue, with the fields in the order given.
        Reply Call(const std::string& script, const Fields& fields, const std::string& uploadFile = "")
        {
            Reply reply;
            reply.soap = Orvex::SafeItem<Orvex::SimpleSoap>(new Orvex::SimpleSoap(FromUTF8("php/" + script), 0, L"0"));
            for (const auto& [name, value] : fields)
                reply.soap->AddParameter(FromUTF8(name), FromUTF8(value));
            reply.soap->uploadFile = FromUTF8(uploadFile);
            reply.refusal = RefusalOf(Queue().AddBlockingSoap(reply.soap));
            return reply;
        }

        RawReply Raw(const std::string& script, const Fields& fields,
            const std::optional<RawUpload>& upload = std::nullopt, const char* sourceAddress = nullptr)
        {
            return PostRaw(m_port, script, fields, upload, sourceAddress);
        }

        // A folder of its own outside the data folder: for "transfer.dat" and downloads.
        std::filesystem::path NewFolder()
        {
            const std::filesystem::path folder = m_staging.Root() / std::to_string(m_folders++);
            std::filesystem::create_directories(folder);
            return folder;
        }

        std::filesystem::path StageTransfer(const std::string& bytes)
        {
            const std::filesystem::path folder = NewFolder();
            std::ofstream(folder / "transfer.dat", std::ios::binary) << bytes;
            return folder;
        }

        // -- Mail

        std::vector<Mail> Mails()
        {
            std::vector<Mail> mails;
            if (m_sink) {
                const std::vector<Testing::SmtpSinkMessage> messages = m_sink->Messages();
                for (std::size_t i = 0; i < messages.size(); ++i)
                    mails.push_back(ParseMail(
                        "relay-" + std::to_string(i), messages[i].data, Joined(messages[i].recipients, ", ")));
                return mails;
            }
            std::vector<std::string> names;
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(DataFolder() / "outbox", error)) {
                const std::string name = entry.path().filename().string();
                if (!name.empty() && name[0] != '.' && name.ends_with(".eml"))
                    names.push_back(name);
            }
            // Named by the time they were written.
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) {
                auto cached = m_parsedMail.find(name);
                if (cached == m_parsedMail.end())
                    cached = m_parsedMail.emplace(name, ParseMail(name, ReadWhole(DataFolder() / "outbox" / name), ""))
                                 .first;
                mails.push_back(cached->second);
            }
            return mails;
        }

        std::set<std::string> MailIds()
        {
            std::set<std::string> ids;
            for (const Mail& mail : Mails())
                ids.insert(mail.id);
            return ids;
        }

        // The mails to `address` that are not among `before`.
        std::vector<Mail> NewMailsTo(const std::string& address, const std::set<std::string>& before)
        {
            std::vector<Mail> found;
            for (const Mail& mail : Mails())
                if (!before.count(mail.id) && mail.IsFor(address))
                    found.push_back(mail);
            return found;
        }

        // Waits until at least `count` new mails to `address` are there; those there by then.
        std::vector<Mail> WaitForNewMails(
            const std::string& address, const std::set<std::string>& before, std::size_t count = 1)
        {
            const auto deadline = Clock::now() + kDeadline;
            for (;;) {
                std::vector<Mail> found = NewMailsTo(address, before);
                if (found.size() >= count || Clock::now() > deadline) {
                    EXPECT_GE(found.size(), count) << "mails to " << address;
                    return found;
                }
                std::this_thread::sleep_for(kMailPollInterval);
            }
        }

        // -- Users and productions

        // Registers the address with the application's texts; the device code mailed.
        std::string RequestDeviceCode(const std::string& email)
        {
            const std::set<std::string> before = MailIds();
            const std::string refusal = RefusalOf(Orvex::RegisterUser(
                Queue(), FromUTF8(email), L"En", FromUTF8(kCodeIntro), FromUTF8(kCodeUse), FromUTF8(kCodeThanks)));
            EXPECT_EQ(refusal, "") << email;
            if (!refusal.empty())
                return "";
            const std::vector<Mail> mails = WaitForNewMails(email, before);
            return mails.empty() ? "" : DeviceCodeIn(mails.back());
        }

        User Register(const std::string& email, const std::string& device = "laptop")
        {
            User user { email, RequestDeviceCode(email), DeviceId2(email + "/" + device) };
            EXPECT_EQ(RefusalOf(Orvex::VerifyDeviceCode(
                          Queue(), FromUTF8(user.email), FromUTF8(user.deviceCode), FromUTF8(user.deviceId2))),
                "")
                << email;
            return user;
        }

        std::string Commit(const Company& company, const Orvex::NamedValues& changes, Orvex::NamedValues& crewCodes)
        {
            return RefusalOf(
                Orvex::CommitProduction(Queue(), company.director.Identity(), FromUTF8(company.plan->originalName),
                    FromUTF8(company.plan->name), FromUTF8(company.productionCode), changes, crewCodes));
        }

        // Registers the director and every member, takes a production code, commits the
        // plan and, when asked, lets every member accept his invitation.
        Company SetUpCompany(const ProductionPlan& plan, Acceptance acceptance)
        {
            Company company;
            company.plan = &plan;
            company.director = Register(kDirectorEmail);
            for (const CastMember& member : plan.personnel)
                company.members[member.name] = Register(member.email);
            Orvex::String code;
            EXPECT_EQ(RefusalOf(Orvex::AllocateProductionCode(Queue(), company.director.Identity(),
                          FromUTF8(plan.originalName), FromUTF8(plan.name), code)),
                "");
            company.productionCode = ToUTF8(code);
            Orvex::NamedValues crewCodes;
            EXPECT_EQ(Commit(company, FirstCommitChanges(plan), crewCodes), "");
            for (const auto& [name, crewCode] : crewCodes)
                company.crewCodes[ToUTF8(name)] = ToUTF8(crewCode);
            if (acceptance == Acceptance::kEveryone) {
                for (const CastMember& member : plan.personnel) {
                    Orvex::SafeItem<Orvex::SimpleSoap> job;
                    EXPECT_EQ(Accept(company, member.name, job), "") << member.name;
                }
            }
            return company;
        }

        std::string Accept(const Company& company, const std::string& member, Orvex::SafeItem<Orvex::SimpleSoap>& job)
        {
            const auto crewCode = company.crewCodes.find(member);
            return RefusalOf(
                Orvex::AcceptInvitation(Queue(), company.Member(member).Identity(), FromUTF8(company.productionCode),
                    FromUTF8(crewCode == company.crewCodes.end() ? "" : crewCode->second), job));
        }

        // -- Uploads and downloads

        Fields PartFields(const PartRequest& part) const
        {
            return { { "DatSize", std::to_string(part.datSize.value_or(part.bytes.size())) },
                { "DatName", part.datName }, { "TotalDats", std::to_string(part.totalDats) },
                { "DatLabel", std::to_string(part.datLabel) } };
        }

        Fields RecordingFields(const Company& company, const User& member, const std::string& character,
            const PartRequest& part, const std::string& message1 = "A new recording",
            const std::string& message2 = "Your cast member has sent a recording.") const
        {
            return member.ById() + PartFields(part)
                + Fields { { "ProductionName", company.plan->name }, { "ProductionCode", company.productionCode },
                      { "Character", character }, { "Msg1", message1 }, { "Msg2", message2 } };
        }

        Fields MixFields(const Company& company, const User& director, const PartRequest& part) const
        {
            return PartFields(part)
                + Fields { { "ProductionName", company.plan->name }, { "ProductionCode", company.productionCode } }
            + director.ById() + Fields { { "Msg1", "The mix is ready" }, { "Msg2", "Download it in the app." } };
        }

        // One part of a recording through the application's client; the refusal.
        std::string SendRecordingPart(
            const Company& company, const std::string& member, const std::string& character, const PartRequest& part)
        {
            const std::filesystem::path folder = StageTransfer(part.bytes);
            return Call("recordings.php", RecordingFields(company, company.Member(member), character, part),
                (folder / "transfer.dat").string())
                .refusal;
        }

        std::string SendMixPart(const Company& company, const PartRequest& part)
        {
            const std::filesystem::path folder = StageTransfer(part.bytes);
            return Call("mixes.php", MixFields(company, company.director, part), (folder / "transfer.dat").string())
                .refusal;
        }

        // A whole package in the application's parts, through its own upload.
        std::string UploadRecording(const Company& company, const std::string& member, const std::string& character,
            const std::string& datName, const std::string& bytes, const std::string& message1,
            const std::string& message2)
        {
            const std::filesystem::path folder = StageTransfer(bytes);
            return RefusalOf(Orvex::SendRecordings(Queue(), company.Member(member).Identity(),
                FromUTF8(folder.string()), FromUTF8(datName), FromUTF8(company.plan->name),
                FromUTF8(company.productionCode), FromUTF8(character), FromUTF8(message1), FromUTF8(message2), {}));
        }

        Fetched DownloadRecording(const Company& company, const std::string& character)
        {
            const std::filesystem::path folder = NewFolder();
            Orvex::String stem;
            Fetched fetched;
            fetched.refusal = RefusalOf(Orvex::GetRecordings(Queue(), company.director.Identity(),
                FromUTF8(company.plan->originalName), FromUTF8(character), FromUTF8(folder.string()), stem, {}));
            fetched.stem = ToUTF8(stem);
            fetched.ready = fetched.refusal.empty();
            if (fetched.ready)
                fetched.bytes = ReadWhole(folder / (fetched.stem + ".dat"));
            return fetched;
        }

        Fetched DownloadMix(const Company& company, const std::string& member)
        {
            const std::filesystem::path folder = NewFolder();
            Orvex::String stem;
            Fetched fetched;
            fetched.refusal = RefusalOf(Orvex::GetMix(Queue(), company.Member(member).Identity(),
                FromUTF8(company.productionCode), FromUTF8(folder.string()), stem, fetched.ready, {}));
            fetched.stem = ToUTF8(stem);
            if (fetched.refusal.empty() && fetched.ready)
                fetched.bytes = ReadWhole(folder / (fetched.stem + ".dat"));
            return fetched;
        }

        PartReply ReadPart(const Reply& reply, const wchar_t* holder)
        {
            PartReply part;
            part.refusal = reply.refusal;
            part.fileCount = reply.Child(L"Filecount");
            const Orvex::XMLTag* from = holder ? reply.Tag(holder) : (reply.soap ? reply.soap->GetRoot() : nullptr);
            part.fileName = ValueOf(from, L"Filename");
            if (const Orvex::XMLTag* data = from ? from->FindNestedTag(L"Data") : nullptr) {
                part.hasData = true;
                part.data = ToUTF8(data->GetValue());
            }
            return part;
        }

        PartReply FetchRecordingPart(const Company& company, const std::string& character, int number)
        {
            return ReadPart(Call("getrecordings.php",
                                company.director.ById()
                                    + Fields { { "OriginalName", company.plan->originalName },
                                        { "Character", character }, { "Filenumber", std::to_string(number) } }),
                nullptr);
        }

        PartReply FetchMixPart(const Company& company, const std::string& member, int number)
        {
            return ReadPart(Call("getmix.php",
                                company.Member(member).ById()
                                    + Fields { { "ProductionCode", company.productionCode },
                                        { "Filenumber", std::to_string(number) } }),
                L"MixInfo");
        }

        Fields Statuses(const Company& company)
        {
            Orvex::NamedValues statuses;
            EXPECT_EQ(RefusalOf(Orvex::QueryRecordings(
                          Queue(), company.director.Identity(), FromUTF8(company.plan->originalName), statuses)),
                "");
            Fields result;
            for (const auto& [role, status] : statuses)
                result.emplace_back(ToUTF8(role), ToUTF8(status));
            return result;
        }

        // The status of one role, or "<absent>".
        std::string StatusOf(const Company& company, const std::string& role)
        {
            for (const auto& [name, status] : Statuses(company))
                if (name == role)
                    return status;
            return "<absent>";
        }

        // Everything under the test's folder is the configuration, a folder on the way to the
        // data folder, or inside the data folder.
        void ExpectNothingOutsideTheDataFolder()
        {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root.Root())) {
                const std::filesystem::path inside = entry.path().lexically_relative(DataFolder());
                if (!inside.empty() && *inside.begin() != "..")
                    continue;
                const bool ours = entry.path() == ConfigFile()
                    || (entry.is_directory() && DataFolder().string().rfind(entry.path().string() + "/", 0) == 0);
                EXPECT_TRUE(ours) << "outside the data folder: " << entry.path();
            }
        }

        std::filesystem::path EscapeTarget() const { return m_root.Root() / "escaped" / "take"; }

        void PutTranslations(const std::string& language, const std::string& bytes)
        {
            const std::filesystem::path folder = DataFolder() / "translations";
            std::filesystem::create_directories(folder);
            std::ofstream(folder / (language + ".zip"), std::ios::binary) << bytes;
        }

        // The relay's own record of the messages; empty with the outbox.
        std::vector<Testing::SmtpSinkMessage> RelayMessages() const
        {
            return m_sink ? m_sink->Messages() : std::vector<Testing::SmtpSinkMessage> {};
        }

    private:
        TestFolder m_root;
        TestFolder m_staging;
        unsigned int m_folders = 0;
        std::string m_adminConnection;
        std::string m_schema;
        ServerOptions m_options;
        std::unique_ptr<SmtpSink> m_sink;
        std::unique_ptr<ServerProcess> m_server;
        unsigned short m_port = 0;
        std::unique_ptr<AppClient> m_client;
        std::map<std::string, Mail> m_parsedMail;
    };

    // Refusals answered so far in a guessing run: every one but the last is `wrong`, at least
    // one guess was answered, and the run ended in kTooManyAttempts within the limit.
    void ExpectCutOff(const std::vector<std::string>& answers, const std::string& wrong)
    {
        ASSERT_FALSE(answers.empty());
        EXPECT_EQ(answers.back(), Messages::kTooManyAttempts) << "never cut off";
        const std::size_t answered = answers.size() - 1;
        EXPECT_GE(answered, 1u);
        EXPECT_LE(answered, kSmallCodeChecks);
        for (std::size_t i = 0; i < answered; ++i)
            EXPECT_EQ(answers[i], wrong) << "guess " << i + 1;
    }

    // -- The road --------------------------------------------------------------------------

    TEST_P(ServerIntegration, TheRoadFromRegistrationToTheMix)
    {
        ASSERT_NO_FATAL_FAILURE(StartServer());
        const ProductionPlan& plan = Hamlet();
        const Company company = SetUpCompany(plan, Acceptance::kNobody);
        ASSERT_FALSE(HasFailure());

        EXPECT_TRUE(HasCodeShape(company.productionCode, kProductionCodePrefix, kProductionCodeLength))
            << company.productionCode;
        ASSERT_EQ(company.crewCodes.size(), plan.personnel.size());
        std::set<std::string> distinct;
        for (const CastMember& member : plan.personnel) {
            ASSERT_EQ(company.crewCodes.count(member.name), 1u) << member.name;
            const std::string& crewCode = company.crewCodes.at(member.name);
            EXPECT_TRUE(HasCodeShape(crewCode, kCrewCodePrefix, kCrewCodeLength)) << crewCode;
            distinct.insert(crewCode);
        }
        EXPECT_EQ(distinct.size(), plan.personnel.size());

        // The director invites everyone through the server, as the application does after
        // its first commit.
        for (const CastMember& member : plan.personnel) {
            SCOPED_TRACE(member.name);
            const std::string crewCode = company.crewCodes.at(member.name);
            const std::string codes = kInvitationCodes + Grouped(company.productionCode) + " " + Grouped(crewCode);
            const std::set<std::string> before = MailIds();
            ASSERT_EQ(
                RefusalOf(Orvex::SendNotification(Queue(), company.director.Identity(), FromUTF8(member.name),
                    FromUTF8(kInvitationWelcome), FromUTF8(kInvitationDownload), FromUTF8(codes), FromUTF8(plan.name))),
                "");
            const std::vector<Mail> invitations = WaitForNewMails(member.email, before);
            ASSERT_EQ(invitations.size(), 1u);
            EXPECT_EQ(invitations[0].subject, "Cuemora: " + plan.name);
            EXPECT_TRUE(Contains(invitations[0].plain, "As a cast or crew member for this production"));
            EXPECT_TRUE(Contains(invitations[0].plain, Grouped(crewCode))) << invitations[0].plain;
        }

        // Each member accepts with the codes of the commit's reply and gets his job: the
        // production, with himself alone in its personnel.
        for (const CastMember& member : plan.personnel) {
            SCOPED_TRACE(member.name);
            Orvex::SafeItem<Orvex::SimpleSoap> job;
            ASSERT_EQ(Accept(company, member.name, job), "");
            ExpectProduction(*job, plan, company.productionCode, { &member });
        }

        // Two principals send their recordings in three parts each; each completion is
        // mailed to the director.
        const std::string annTake = PackageText(2 * kPartBytes + 1000, 1);
        const std::string benTake = PackageText(2 * kPartBytes + 2000, 2);
        const struct {
            std::string member;
            std::string character;
            std::string datName;
            const std::string& bytes;
        } uploads[]
            = { { "Ann Able", "Hamlet", "Hamlet_Ann", annTake }, { "Ben Baker", "Ophelia", "Ophelia_Ben", benTake } };
        for (const auto& upload : uploads) {
            SCOPED_TRACE(upload.member);
            const std::string message1 = upload.member + " sent " + upload.character;
            const std::string message2 = "Recorded scene by scene for " + upload.character + ".";
            const std::set<std::string> before = MailIds();
            ASSERT_EQ(UploadRecording(
                          company, upload.member, upload.character, upload.datName, upload.bytes, message1, message2),
                "");
            const std::vector<Mail> notices = WaitForNewMails(kDirectorEmail, before);
            ASSERT_FALSE(notices.empty());
            EXPECT_TRUE(Contains(notices.back().Everything(), message1)) << notices.back().Everything();
            EXPECT_TRUE(Contains(notices.back().Everything(), message2)) << notices.back().Everything();
        }
        const Fields waiting { { "Hamlet", "1" }, { "Ophelia", "1" }, { "Stage Manager", "0" } };
        EXPECT_EQ(Statuses(company), waiting);

        // Fetching a part is not collecting the package: only its last part is.
        const PartReply firstOfOphelia = FetchRecordingPart(company, "Ophelia", 1);
        ASSERT_EQ(firstOfOphelia.refusal, "");
        EXPECT_EQ(firstOfOphelia.fileCount, "3");
        EXPECT_EQ(firstOfOphelia.fileName, "Ophelia_Ben");
        EXPECT_TRUE(SameBytes(firstOfOphelia.data, benTake.substr(0, kPartBytes)));
        EXPECT_EQ(StatusOf(company, "Ophelia"), "1");

        // The director collects Hamlet: the bytes sent, under the name sent; then it counts
        // as collected.
        const Fetched hamlet = DownloadRecording(company, "Hamlet");
        ASSERT_EQ(hamlet.refusal, "");
        EXPECT_EQ(hamlet.stem, "Hamlet_Ann");
        EXPECT_TRUE(SameBytes(hamlet.bytes, annTake));
        const Fields collected { { "Hamlet", "n" }, { "Ophelia", "1" }, { "Stage Manager", "0" } };
        EXPECT_EQ(Statuses(company), collected);

        // The director sends the mix; every member is told and downloads the same bytes.
        const std::string mix = PackageText(kPartBytes + 3000, 3);
        const std::filesystem::path mixFolder = StageTransfer(mix);
        const std::set<std::string> beforeMix = MailIds();
        ASSERT_EQ(RefusalOf(Orvex::SendMix(Queue(), company.director.Identity(), FromUTF8(mixFolder.string()),
                      L"Hamlet_mix", FromUTF8(plan.name), FromUTF8(company.productionCode), L"The mix is ready",
                      L"Open the rehearsal page to download it.", {})),
            "");
        for (const CastMember& member : plan.personnel) {
            SCOPED_TRACE(member.name);
            const std::vector<Mail> notices = WaitForNewMails(member.email, beforeMix);
            ASSERT_FALSE(notices.empty());
            EXPECT_TRUE(Contains(notices.back().Everything(), "The mix is ready"));
            EXPECT_TRUE(Contains(notices.back().Everything(), "Open the rehearsal page to download it."));
            const Fetched fetched = DownloadMix(company, member.name);
            ASSERT_EQ(fetched.refusal, "");
            EXPECT_TRUE(fetched.ready);
            EXPECT_EQ(fetched.stem, "Hamlet_mix");
            EXPECT_TRUE(SameBytes(fetched.bytes, mix));
        }

        // The director's own copy of the production, and his list of productions.
        Orvex::SafeItem<Orvex::SimpleSoap> committed;
        ASSERT_EQ(RefusalOf(Orvex::GetProduction(
                      Queue(), company.director.Identity(), FromUTF8(plan.originalName), committed)),
            "");
        std::vector<const CastMember*> everyone;
        for (const CastMember& member : plan.personnel)
            everyone.push_back(&member);
        ExpectProduction(*committed, plan, company.productionCode, everyone);
        Orvex::VArray<Orvex::String> productions;
        ASSERT_EQ(RefusalOf(Orvex::GetProductions(Queue(), company.director.Identity(), productions)), "");
        ASSERT_EQ(productions.Count(), 1ul);
        EXPECT_EQ(ToUTF8(productions[0]), plan.name + "+" + plan.originalName);

        // A second commit removes Cat: she can no longer fetch the mix; the others can.
        Orvex::NamedValues crewCodes;
        ASSERT_EQ(
            Commit(company, Changes({ { "PreviousName", plan.name }, { "RemovedPersonnel", "Cat Cole" } }), crewCodes),
            "");
        EXPECT_TRUE(crewCodes.empty());
        EXPECT_EQ(DownloadMix(company, "Cat Cole").refusal, Messages::kNotMember);
        const Fetched stillThere = DownloadMix(company, "Ann Able");
        EXPECT_EQ(stillThere.refusal, "");
        EXPECT_TRUE(SameBytes(stillThere.bytes, mix));
        ASSERT_EQ(RefusalOf(Orvex::GetProduction(
                      Queue(), company.director.Identity(), FromUTF8(plan.originalName), committed)),
            "");
        ExpectProduction(
            *committed, plan, company.productionCode, { &MemberOf(plan, "Ann Able"), &MemberOf(plan, "Ben Baker") });
    }

    // -- Each script's answers ------------------------------------------------------------

    TEST_P(ServerIntegration, RegistrationMailsACodeThatVerifiesADevice)
    {
        ASSERT_NO_FATAL_FAILURE(StartServer());

        // Addresses the server cannot write to; nothing is mailed for them.
        const std::set<std::string> before = MailIds();
        const struct {
            std::string email;
            std::vector<std::string> refusals;
        } badAddresses[] = {
            { "not-an-address", { Messages::kBadEmail } },
            { "two@@example.org", { Messages::kBadEmail } },
            { "ann@example.org\r\nBcc: eve@example.org", { Messages::kBadEmail } },
            { "ann@example.org, eve@example.org", { Messages::kBadEmail } },
            { "", { Messages::kBadEmail, MissingField("Email") } },
        };
        for (const auto& c : badAddresses) {
            SCOPED_TRACE(c.email);
            EXPECT_TRUE(RefusedWithOneOf(RefusalOf(Orvex::RegisterUser(Queue(), FromUTF8(c.email), L"En",
                                             FromUTF8(kCodeIntro), FromUTF8(kCodeUse), FromUTF8(kCodeThanks))),
                c.refusals));
        }
        EXPECT_EQ(MailIds(), before);

        // The mail: subject str1, then str2 with the code, str3 and str4.
        const std::string email = "zoe@cast.example";
        const std::set<std::string> beforeZoe = MailIds();
        const std::string code = RequestDeviceCode(email);
        ASSERT_FALSE(code.empty());
        const std::vector<Mail> mails = NewMailsTo(email, beforeZoe);
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(mails[0].subject, "Cuemora");
        const std::size_t use = mails[0].plain.find(kCodeUse);
        const std::size_t thanks = mails[0].plain.find(kCodeThanks);
        EXPECT_TRUE(use != std::string::npos && thanks != std::string::npos && use < thanks) << mails[0].plain;
        EXPECT_TRUE(Contains(mails[0].html, kCodeUse));

        // A wrong code is refused; the code as a user may type it (lower case, grouped,
        // spaced) verifies, and verifies again from the same device.
        const std::string device = DeviceId2("zoe's laptop");
        EXPECT_EQ(
            RefusalOf(Orvex::VerifyDeviceCode(Queue(), FromUTF8(email), FromUTF8(AnotherCode(code)), FromUTF8(device))),
            Messages::kBadDeviceCode);
        const std::string typed = " " + Lower(Grouped(code)) + " ";
        EXPECT_EQ(RefusalOf(Orvex::VerifyDeviceCode(Queue(), FromUTF8(email), FromUTF8(typed), FromUTF8(device))), "");
        EXPECT_EQ(RefusalOf(Orvex::VerifyDeviceCode(Queue(), FromUTF8(email), FromUTF8(code), FromUTF8(device))), "");

        // The address is compared trimmed and without regard to case.
        Orvex::String name;
        Orvex::String optIn;
        EXPECT_EQ(
            RefusalOf(Orvex::ReadUserName(Queue(), { FromUTF8(" ZOE@Cast.Example "), FromUTF8(code) }, name, optIn)),
            "");

        // Only the latest code mailed to an address verifies.
        const std::string other = "yan@cast.example";
        const std::string first = RequestDeviceCode(other);
        const std::string second = RequestDeviceCode(other);
        ASSERT_FALSE(first.empty() || second.empty());
        EXPECT_NE(first, second);
        const std::string yanDevice = DeviceId2("yan's laptop");
        EXPECT_EQ(RefusalOf(Orvex::VerifyDeviceCode(Queue(), FromUTF8(other), FromUTF8(first), FromUTF8(yanDevice))),
            Messages::kBadDeviceCode);
        EXPECT_EQ(
            RefusalOf(Orvex::VerifyDeviceCode(Queue(), FromUTF8(other), FromUTF8(second), FromUTF8(yanDevice))), "");

        // The device code is compared as typed wherever it is the identity.
        EXPECT_EQ(RefusalOf(Orvex::ReadUserName(Queue(), { FromUTF8(email), FromUTF8(typed) }, name, optIn)), "");

        // Empty texts get the server's own; str1 is the subject.
        const struct {
            std::string address;
            std::string str1;
            std::string subject;
        } texts[] = {
            { "defaults@cast.example", "", "Cuemora" },
            { "subject@cast.example", "Cuemora Test", "Cuemora Test" },
        };
        for (const auto& c : texts) {
            SCOPED_TRACE(c.address);
            const std::set<std::string> beforeTexts = MailIds();
            const RawReply registered = Raw("register.php",
                { { "Email", c.address }, { "Native", "En" }, { "str1", c.str1 }, { "str2", "" }, { "str3", "" },
                    { "str4", "" } });
            ASSERT_EQ(registered.success, "0") << registered.refusal;
            const std::vector<Mail> sent = WaitForNewMails(c.address, beforeTexts);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].subject, c.subject);
            EXPECT_GE(Paragraphs(sent[0].plain).size(), 3u) << sent[0].plain;
            const std::vector<std::string> codes = CodeRuns(sent[0].plain);
            ASSERT_EQ(codes.size(), 1u) << sent[0].plain;
            EXPECT_EQ(RefusalOf(Orvex::VerifyDeviceCode(
                          Queue(), FromUTF8(c.address), FromUTF8(codes[0]), FromUTF8(DeviceId2(c.address)))),
                "");
        }

        // A code mailed but never verified is no identity.
        const std::string unverified = RequestDeviceCode("xia@cast.example");
        EXPECT_EQ(RefusalOf(Orvex::ReadUserName(Queue(), { L"xia@cast.example", FromUTF8(unverified) }, name, optIn)),
            Messages::kNotRegistered);
    }

    TEST_P(ServerIntegration, ProfileReportTranslationsAndPing)
    {
        ASSERT_NO_FATAL_FAILURE(StartServer());
        const User laptop = Register("zoe@cast.example", "laptop");
        const User desktop = Register("zoe@cast.example", "desktop");
        ASSERT_NE(laptop.deviceCode, desktop.deviceCode);

        // A profile stored from one device is the profile of every device of the address.
        Orvex::String name;
        Orvex::String optIn;
        ASSERT_EQ(RefusalOf(Orvex::ReadUserName(Queue(), laptop.Identity(), name, optIn)), "");
        EXPECT_EQ(ToUTF8(name), "");
        EXPECT_EQ(ToUTF8(optIn), "n");
        for (const bool wanted : { true, false }) {
            ASSERT_EQ(
                RefusalOf(Orvex::StorePersonalDetails(Queue(), desktop.Identity(), L"Zo\u00eb \u00dcnal", wanted)), "");
            ASSERT_EQ(RefusalOf(Orvex::ReadUserName(Queue(), laptop.Identity(), name, optIn)), "");
            EXPECT_EQ(ToUTF8(name), "Zo\xc3\xab \xc3\x9cnal");
            EXPECT_EQ(ToUTF8(optIn), wanted ? "y" : "n");
        }

        // A problem report is acknowledged by mail with the application's two texts.
        const std::set<std::string> before = MailIds();
        ASSERT_EQ(RefusalOf(Orvex::ReportProblem(Queue(), laptop.Identity(), L"The bell rings twice.", L"Your report",
                      L"Thank you for your report.")),
            "");
        const std::vector<Mail> acknowledgements = WaitForNewMails(laptop.email, before);
        ASSERT_FALSE(acknowledgements.empty());
        EXPECT_EQ(acknowledgements.back().subject, "Your report");
        EXPECT_TRUE(Contains(acknowledgements.back().plain, "Thank you for your report."));

        // Translations: the archive as Base64 on one line, under the language's ".dat" name.
        std::string archive = PackageText(3000, 9);
        archive[10] = '\0';
        archive[11] = '\xff';
        PutTranslations(kTranslationLanguage, archive);
        Orvex::String fileName;
        Orvex::String data;
        ASSERT_EQ(RefusalOf(Orvex::GetTranslations(Queue(), laptop.Identity(), L"Fr", fileName, data)), "");
        EXPECT_EQ(ToUTF8(fileName), "Fr.dat");
        EXPECT_FALSE(Contains(ToUTF8(data), "\n") || Contains(ToUTF8(data), "\r"));
        EXPECT_TRUE(SameBytes(DecodeBase64(ToUTF8(data)), archive));
        EXPECT_EQ(RefusalOf(Orvex::GetTranslations(Queue(), laptop.Identity(), L"De", fileName, data)),
            Messages::kNoTranslations);
        for (const char* language : { "../Fr", "Fr/..", "F1", "Fr.zip" }) {
            SCOPED_TRACE(language);
            EXPECT_TRUE(RefusedWithOneOf(
                RefusalOf(Orvex::GetTranslations(Queue(), laptop.Identity(), FromUTF8(language), fileName, data)),
                { BadField("Language"), Messages::kNoTranslations }));
        }

        EXPECT_EQ(Call("ping.php", {}).refusal, "");
    }

    TEST_P(ServerIntegration, ProductionCodesCommitsAndTheDirectorsList)
    {
        ASSERT_NO_FATAL_FAILURE(StartServer());
        const ProductionPlan& plan = Hamlet();
        Company company;
        company.plan = &plan;
        company.director = Register(kDirectorEmail);
        const Orvex::ServerIdentity director = company.director.Identity();

        // Asking again before the first commit replaces the code.
        Orvex::String first;
        Orvex::String second;
        ASSERT_EQ(
            RefusalOf(Orvex::AllocateProductionCode(Queue(), director, L"Hamlet", FromUTF8(plan.name), first)), "");
        ASSERT_EQ(
            RefusalOf(Orvex::AllocateProductionCode(Queue(), director, L"Hamlet", FromUTF8(plan.name), second)), "");
        EXPECT_NE(ToUTF8(first), ToUTF8(second));
        Orvex::NamedValues crewCodes;
        company.productionCode = ToUTF8(first);
        EXPECT_EQ(Commit(company, FirstCommitChanges(plan), crewCodes), Messages::kWrongProductionCode);

        // Change lists the server cannot read change nothing.
        company.productionCode = ToUTF8(second);
        EXPECT_EQ(Commit(company, Changes({ { "UpdatedActingRoles", "Nobody Here,Hamlet" } }), crewCodes),
            Messages::kBadChanges);
        ASSERT_EQ(Commit(company, FirstCommitChanges(plan), crewCodes), "");
        EXPECT_EQ(crewCodes.size(), plan.personnel.size());
        EXPECT_EQ(Commit(company, Changes({ { "UpdatedPersonnel", "Ben Baker" } }), crewCodes), Messages::kBadChanges);
        Orvex::SafeItem<Orvex::SimpleSoap> committed;
        ASSERT_EQ(RefusalOf(Orvex::GetProduction(Queue(), director, L"Hamlet", committed)), "");
        std::vector<const CastMember*> everyone;
        for (const CastMember& member : plan.personnel)
            everyone.push_back(&member);
        ExpectProduction(*committed, plan, ToUTF8(second), everyone);

        // Once committed, the production keeps its code.
        Orvex::String third;
        EXPECT_EQ(RefusalOf(Orvex::AllocateProductionCode(Queue(), director, L"Hamlet", FromUTF8(plan.name), third)),
            Messages::kProductionExists);
        EXPECT_EQ(
            RefusalOf(Orvex::GetProduction(Queue(), director, L"Macbeth", committed)), Messages::kNoSuchProduction);

        // A rename, with the production code as a user may type it: the production goes by
        // its new name, for the director's list too.
        Orvex::NamedValues none;
        ASSERT_EQ(
            RefusalOf(Orvex::CommitProduction(Queue(), director, L"Hamlet", L"Hamlet Revived",
                FromUTF8(Lower(Grouped(ToUTF8(second)))),
                Changes({ { "PreviousName", plan.name }, { "Writer", plan.writer }, { "Book", plan.book } }), none)),
            "");
        ASSERT_EQ(RefusalOf(Orvex::GetProduction(Queue(), director, L"Hamlet", committed)), "");
        EXPECT_EQ(ValueOf(committed->GetRoot()->GetNestedTag(0), L"Name"), "Hamlet Revived");
        const auto notify = [&](const wchar_t* productionName) {
            return RefusalOf(
                Orvex::SendNotification(Queue(), director, L"Ben Baker", L"One", L"Two", L"Three", productionName));
        };
        EXPECT_EQ(notify(L"Hamlet Revived"), "");
        EXPECT_EQ(notify(L"Hamlet at the Globe"), Messages::kNoSuchProduction);

        // The director's productions, the newest first.
        Orvex::String macbethCode;
        ASSERT_EQ(
            RefusalOf(Orvex::AllocateProductionCode(Queue(), director, L"Macbeth", L"The Scottish Play", macbethCode)),
            "");
        Orvex::VArray<Orvex::String> productions;
        ASSERT_EQ(RefusalOf(Orvex::GetProductions(Queue(), director, productions)), "");
        std::vector<std::string> listed;
        for (unsigned long i = 0; i < productions.Count(); ++i)
            listed.push_back(ToUTF8(productions[i]));
        EXPECT_EQ(listed, (std::vector<std::string> { "The Scottish Play+Macbeth", "Hamlet Revived+Hamlet" }));

        // The same address on another device sees the same list.
        const User otherDevice = Register(kDirectorEmail, "desktop");
        ASSERT_EQ(RefusalOf(Orvex::GetProductions(Queue(), otherDevice.Identity(), productions)), "");
        EXPECT_EQ(productions.Count(), 2ul);
    }

    TEST_P(ServerIntegration, InvitationsCrewCodesAndNotifications)
    {
        ASSERT_NO_FATAL_FAILURE(StartServer());
        const ProductionPlan& plan = Hamlet();
        Company company = SetUpCompany(plan, Acceptance::kNobody);
        ASSERT_FALSE(HasFailure());
        const User& ann = company.Member("Ann Able");
        const std::string annCode = company.crewCodes.at("Ann Able");
        Orvex::SafeItem<Orvex::SimpleSoap> job;

        // Before she accepts, Ann holds no job: she may neither record nor fetch the mix.
        EXPECT_EQ(
            SendRecordingPart(company, "Ann Able", "Hamlet", { "early", PackageText(300, 5) }), Messages::kNotMember);
        EXPECT_EQ(DownloadMix(company, "Ann Able").refusal, Messages::kNotMember);

        // Codes typed as the invitation shows them; wrong codes.
        const struct {
            std::string what;
            std::string productionCode;
            std::string crewCode;
            std::string refusal;
        } invitations[] = {
            { "a crew code never given", company.productionCode, InventedCode(kCrewCodePrefix, kCrewCodeLength, 1),
                Messages::kBadInvitation },
            { "another production's code", InventedCode(kProductionCodePrefix, kProductionCodeLength, 2), annCode,
                Messages::kBadInvitation },
            { "the codes as shown, in lower case", Lower(Grouped(company.productionCode)), Lower(Grouped(annCode)),
                "" },
        };
        for (const auto& c : invitations) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(RefusalOf(Orvex::AcceptInvitation(
                          Queue(), ann.Identity(), FromUTF8(c.productionCode), FromUTF8(c.crewCode), job)),
                c.refusal);
        }
        ExpectProduction(*job, plan, company.productionCode, { &MemberOf(plan, "Ann Able") });

        // A commit that changes Ann's address gives her a new crew code; the old one stops.
        Orvex::NamedValues crewCodes;
        ASSERT_EQ(
            Commit(company,
                Changes({ { "PreviousName", plan.name }, { "UpdatedPersonnel", "Ann Able,ann.able@cast.example" } }),
                crewCodes),
            "");
        ASSERT_EQ(crewCodes.size(), 1u);
        EXPECT_EQ(ToUTF8(crewCodes[0].first), "Ann Able");
        const std::string renewed = ToUTF8(crewCodes[0].second);
        EXPECT_TRUE(HasCodeShape(renewed, kCrewCodePrefix, kCrewCodeLength));
        EXPECT_NE(renewed, annCode);
        EXPECT_EQ(RefusalOf(Orvex::AcceptInvitation(
                      Queue(), ann.Identity(), FromUTF8(company.productionCode), FromUTF8(annCode), job)),
            Messages::kBadInvitation);
        EXPECT_EQ(RefusalOf(Orvex::AcceptInvitation(
                      Queue(), ann.Identity(), FromUTF8(company.productionCode), FromUTF8(renewed), job)),
            "");

        // Notifications: to one member by name, to every stage manager with no name.
        const auto notify = [&](const std::string& member, const std::string& productionName) {
            return RefusalOf(Orvex::SendNotification(Queue(), company.director.Identity(), FromUTF8(member),
                L"Rehearsals move to Friday.", L"Bring the new pages.", L"Thank you, the director.",
                FromUTF8(productionName)));
        };
        const struct {
            std::string member;
            std::vector<std::string> receive;
        } notices[] = {
            { "Ben Baker", { "ben@cast.example" } },
            { "", { "ann.able@cast.example" } },
        };
        const std::vector<std::string> addresses { "ann@cast.example", "ann.able@cast.example", "ben@cast.example",
            "cat@cast.example", kDirectorEmail };
        for (const auto& c : notices) {
            SCOPED_TRACE("notice to \"" + c.member + "\"");
            const std::set<std::string> before = MailIds();
            ASSERT_EQ(notify(c.member, plan.name), "");
            for (const std::string& address : c.receive) {
                const std::vector<Mail> mails = WaitForNewMails(address, before);
                ASSERT_EQ(mails.size(), 1u) << address;
                EXPECT_EQ(mails[0].subject, "Cuemora: " + plan.name);
                const std::size_t one = mails[0].plain.find("Rehearsals move to Friday.");
                const std::size_t two = mails[0].plain.find("Bring the new pages.");
                const std::size_t three = mails[0].plain.find("Thank you, the director.");
                EXPECT_TRUE(one != std::string::npos && two != std::string::npos && three != std::string::npos
                    && one < two && two < three)
                    << mails[0].plain;
            }
            for (const std::string& address : addresses) {
                if (std::find(c.receive.begin(), c.receive.end(), address) == c.receive.end()) {
                    EXPECT_TRUE(NewMailsTo(address, before).empty()) << address;
                }
            }
        }
        const std::set<std::string> before = MailIds();
        EXPECT_EQ(notify("Nobody Here", plan.name), Messages::kNoSuchMember);
        EXPECT_EQ(notify("Ben Baker", "Macbeth"), Messages::kNoSuchProduction);
        EXPECT_EQ(MailIds(), before);
    }

    TEST_P(ServerIntegration, RecordingAndMixRefusals)
    {
        ASSERT_NO_FATAL_FAILURE(StartServer());
        const Company company = SetUpCompany(Hamlet(), Acceptance::kEveryone);
        ASSERT_FALSE(HasFailure());

        // Nothing to fetch yet: no recording; a mix not ready is no error.
        EXPECT_EQ(FetchRecordingPart(company, "Hamlet", 1).refusal, Messages::kNoRecording);
        const Fetched noMix = DownloadMix(company, "Ben Baker");
        EXPECT_EQ(noMix.refusal, "");
        EXPECT_FALSE(noMix.ready);
        const PartReply noMixPart = FetchMixPart(company, "Ben Baker", 1);
        EXPECT_EQ(noMixPart.refusal, "");
        EXPECT_EQ(noMixPart.fileCount, "0");
        EXPECT_FALSE(noMixPart.hasData);

        // Who records what: principals their characters, stage managers "Stage Manager".
        const struct {
            std::string member;
            std::string role;
            std::string refusal;
        } recorders[] = {
            { "Cat Cole", "Ophelia", Messages::kNotPrincipal },
            { "Ben Baker", "Hamlet", Messages::kNotPrincipal },
            { "Cat Cole", "Ghost", Messages::kNotPrincipal },
            { "Ben Baker", "Stage Manager", Messages::kNotPrincipal },
            { "Ann Able", "Stage Manager", "" },
            { "Ann Able", "Hamlet", "" },
        };
        for (const auto& c : recorders) {
            SCOPED_TRACE(c.member + " records " + c.role);
            EXPECT_EQ(SendRecordingPart(company, c.member, c.role, { "take", PackageText(800, 30) }), c.refusal);
        }
        const Fields statuses { { "Hamlet", "1" }, { "Ophelia", "0" }, { "Stage Manager", "1" } };
        EXPECT_EQ(Statuses(company), statuses);

        // A production code of no production.
        PartRequest part { "take", PackageText(800, 31) };
        Company elsewhere = company;
        elsewhere.productionCode = InventedCode(kProductionCodePrefix, kProductionCodeLength, 3);
        EXPECT_TRUE(RefusedWithOneOf(SendRecordingPart(elsewhere, "Ann Able", "Hamlet", part),
            { Messages::kNotMember, Messages::kWrongProductionCode, Messages::kNoSuchProduction }));

        // Part numbers beyond the package.
        for (const int number : { 0, 2, 99 }) {
            SCOPED_TRACE(number);
            EXPECT_TRUE(RefusedWithOneOf(FetchRecordingPart(company, "Hamlet", number).refusal,
                { Messages::kBadFileNumber, BadField("Filenumber") }));
        }
        const PartReply only = FetchRecordingPart(company, "Hamlet", 1);
        EXPECT_EQ(only.refusal, "");
        EXPECT_EQ(only.fileCount, "1");
        EXPECT_EQ(only.fileName, "take");

        // A part's text comes back as it was sent, line breaks and markup characters too.
        const std::string mixText = "Scene one <cue> & \"bell\"\r\nScene two\n" + PackageText(900, 32);
        ASSERT_EQ(SendMixPart(company, { "mix", mixText }), "");
        EXPECT_EQ(FetchMixPart(company, "Ben Baker", 2).refusal, Messages::kBadFileNumber);
        const PartReply mix = FetchMixPart(company, "Ben Baker", 1);
        EXPECT_EQ(mix.refusal, "");
        EXPECT_EQ(mix.fileCount, "1");
        EXPECT_EQ(mix.fileName, "mix");
        EXPECT_TRUE(SameBytes(mix.data, mixText));
    }

    // -- Who may call what ----------------------------------------------------------------

    struct Expectation {
        bool allowed = true;
        std::vector<std::string> refusals;
    };

    Expectation Allowed() { return {}; }
    Expectation Refused(std::vector<std::string> refusals) { return { false, std::move(refusals) }; }

    struct MatrixRow {
        std::string script;
        std::function<Fields(const User& caller)> fields;
        // Sends a one-part package with the request.
        bool upload;
        Expectation director;
        Expectation member;
        Expectation stranger;
    };

    TEST_P(ServerIntegration, WhoMayCallWhat)
    {
        ASSERT_NO_FATAL_FAILURE(StartServer());
        PutTranslations(kTranslationLanguage, PackageText(500, 40));
        const ProductionPlan& plan = Hamlet();
        const Company company = SetUpCompany(plan, Acceptance::kEveryone);
        const User stranger = Register(kStrangerEmail);
        ASSERT_FALSE(HasFailure());
        const User& member = company.Member("Ann Able");
        User wrongDevice = company.director;
        wrongDevice.deviceCode = AnotherCode(wrongDevice.deviceCode);
        // Something to fetch.
        ASSERT_EQ(SendRecordingPart(company, "Ann Able", "Hamlet", { "take", PackageText(700, 41) }), "");
        ASSERT_EQ(SendMixPart(company, { "mix", PackageText(700, 42) }), "");
        const std::string package = PackageText(600, 43);
        const std::string packageFile = (StageTransfer(package) / "transfer.dat").string();
        const PartRequest part { "take2", package };
        const Fields production { { "OriginalName", plan.originalName } };

        const std::vector<MatrixRow> rows {
            { "read_username.php", [](const User& u) { return u.ByEmail(); }, false, Allowed(), Allowed(), Allowed() },
            { "personal.php",
                [](const User& u) {
                    return u.ByEmail() + Fields { { "Name", "Sam" }, { "OptIn", "y" } };
                },
                false, Allowed(), Allowed(), Allowed() },
            { "problemreport.php",
                [](const User& u) {
                    return u.ByEmail()
                        + Fields { { "Comments", "It froze." }, { "Msg1", "Your report" }, { "Msg2", "Thanks." } };
                },
                false, Allowed(), Allowed(), Allowed() },
            { "gettranslations.php",
                [](const User& u) {
                    return u.Rg() + Fields { { "Language", kTranslationLanguage } };
                },
                false, Allowed(), Allowed(), Allowed() },
            { "getproductions.php", [](const User& u) { return u.Rg(); }, false, Allowed(), Allowed(), Allowed() },
            // Everyone may start a production of his own.
            { "newproductioncode.php",
                [](const User& u) {
                    return u.Rg() + Fields { { "OriginalName", "Own show of " + u.email }, { "Name", "Own show" } };
                },
                false, Allowed(), Allowed(), Allowed() },
            { "getproduction.php", [&](const User& u) { return u.Rg() + production; }, false, Allowed(),
                Refused({ Messages::kNoSuchProduction }), Refused({ Messages::kNoSuchProduction }) },
            { "commitproduction.php",
                [&](const User& u) {
                    return u.Rg() + production
                        + Fields { { "Name", plan.name }, { "ProductionCode", company.productionCode } };
                },
                false, Allowed(), Refused({ Messages::kNoSuchProduction, Messages::kWrongProductionCode }),
                Refused({ Messages::kNoSuchProduction, Messages::kWrongProductionCode }) },
            { "sendnotification.php",
                [&](const User& u) {
                    return u.Rg()
                        + Fields { { "Name", "Ann Able" }, { "Msg1", "One" }, { "Msg2", "Two" }, { "Msg3", "Three" },
                              { "ProductionName", plan.name } };
                },
                false, Allowed(), Refused({ Messages::kNoSuchProduction }), Refused({ Messages::kNoSuchProduction }) },
            // The member with his own codes; the others with a crew code nobody was given.
            { "acceptinvite.php",
                [&](const User& u) {
                    const std::string crewCode = u.email == member.email
                        ? company.crewCodes.at("Ann Able")
                        : InventedCode(kCrewCodePrefix, kCrewCodeLength, 44);
                    return u.Rg() + Fields { { "ProductionCode", company.productionCode }, { "CrewCode", crewCode } };
                },
                false, Refused({ Messages::kBadInvitation }), Allowed(), Refused({ Messages::kBadInvitation }) },
            { "queryrecordings.php", [&](const User& u) { return u.ById() + production; }, false, Allowed(),
                Refused({ Messages::kNoSuchProduction }), Refused({ Messages::kNoSuchProduction }) },
            { "getrecordings.php",
                [&](const User& u) {
                    return u.ById() + production + Fields { { "Character", "Hamlet" }, { "Filenumber", "1" } };
                },
                false, Allowed(), Refused({ Messages::kNoSuchProduction }), Refused({ Messages::kNoSuchProduction }) },
            { "recordings.php", [&](const User& u) { return RecordingFields(company, u, "Hamlet", part); }, true,
                Refused({ Messages::kNotMember }), Allowed(), Refused({ Messages::kNotMember }) },
            { "mixes.php", [&](const User& u) { return MixFields(company, u, part); }, true, Allowed(),
                Refused({ Messages::kNoSuchProduction, Messages::kWrongProductionCode }),
                Refused({ Messages::kNoSuchProduction, Messages::kWrongProductionCode }) },
            { "getmix.php",
                [&](const User& u) {
                    return u.ById() + Fields { { "ProductionCode", company.productionCode }, { "Filenumber", "1" } };
                },
                false, Refused({ Messages::kNotMember }), Allowed(), Refused({ Messages::kNotMember }) },
        };
        for (const MatrixRow& row : rows) {
            const std::pair<const char*, std::pair<const User*, Expectation>> callers[] = {
                { "the director", { &company.director, row.director } },
                { "a member", { &member, row.member } },
                { "a stranger", { &stranger, row.stranger } },
                { "a wrong device code", { &wrongDevice, Refused({ Messages::kNotRegistered }) } },
            };
            for (const auto& [who, call] : callers) {
                SCOPED_TRACE(row.script + " by " + who);
                const Reply reply = Call(row.script, row.fields(*call.first), row.upload ? packageFile : "");
                if (call.second.allowed) {
                    EXPECT_EQ(reply.refusal, "");
                } else {
                    EXPECT_TRUE(RefusedWithOneOf(reply.refusal, call.second.refusals));
                }
            }
        }

        // Nothing a refused caller sent changed the production.
        Orvex::SafeItem<Orvex::SimpleSoap> committed;
        ASSERT_EQ(RefusalOf(Orvex::GetProduction(
                      Queue(), company.director.Identity(), FromUTF8(plan.originalName), committed)),
            "");
        std::vector<const CastMember*> everyone;
        for (const CastMember& person : plan.personnel)
            everyone.push_back(&person);
        ExpectProduction(*committed, plan, company.productionCode, everyone);
    }

    // -- Limits on code checks ------------------------------------------------------------

    TEST_P(ServerIntegration, GuessingDeviceCodesIsCutOffEvenForTheRightCode)
    {
        ASSERT_NO_FATAL_FAILURE(StartServer({ kSmallCodeChecks }));
        const std::string email = "guesser@cast.example";
        const std::string code = RequestDeviceCode(email);
        ASSERT_FALSE(code.empty());
        const Orvex::String device = FromUTF8(DeviceId2(email));

        std::vector<std::string> answers;
        for (unsigned int guess = 0; guess <= kSmallCodeChecks; ++guess) {
            std::string wrong = InventedCode("", kDeviceCodeLength, 100 + guess);
            if (wrong == code)
                wrong = AnotherCode(wrong);
            answers.push_back(RefusalOf(Orvex::VerifyDeviceCode(Queue(), FromUTF8(email), FromUTF8(wrong), device)));
            if (answers.back() == Messages::kTooManyAttempts)
                break;
        }
        ExpectCutOff(answers, Messages::kBadDeviceCode);

        // The right code now: from this client, and for this address from another client.
        EXPECT_EQ(RefusalOf(Orvex::VerifyDeviceCode(Queue(), FromUTF8(email), FromUTF8(code), device)),
            Messages::kTooManyAttempts);
        EXPECT_EQ(Raw("verifycode.php", { { "Email", email }, { "DeviceID", code }, { "DeviceID2", ToUTF8(device) } },
                      std::nullopt, kOtherClientAddress)
                      .refusal,
            Messages::kTooManyAttempts);
        // Registrations are limited apart, per e-mail address, so that nobody floods a mailbox
        // with codes: this address has had one already, another is not held up by it.
        const auto registration = [&](const std::string& address) {
            return RefusalOf(Orvex::RegisterUser(
                Queue(), FromUTF8(address), L"En", FromUTF8(kCodeIntro), FromUTF8(kCodeUse), FromUTF8(kCodeThanks)));
        };
        for (unsigned int again = 1; again < kSmallCodeChecks; ++again)
            EXPECT_EQ(registration(email), "") << again;
        EXPECT_EQ(registration(email), Messages::kTooManyAttempts);
        EXPECT_EQ(registration("someone@cast.example"), "");
    }

    TEST_P(ServerIntegration, GuessingDeviceCodesThroughAnyScriptIsCutOff)
    {
        ASSERT_NO_FATAL_FAILURE(StartServer({ kSmallCodeChecks }));
        const User user = Register("victim@cast.example");
        ASSERT_FALSE(HasFailure());
        const auto readFromOtherClient = [&](const std::string& code) {
            return Raw("read_username.php", { { "Email", user.email }, { "DeviceID", code } }, std::nullopt,
                kOtherClientAddress)
                .refusal;
        };

        std::vector<std::string> answers;
        for (unsigned int guess = 0; guess <= kSmallCodeChecks; ++guess) {
            std::string wrong = InventedCode("", kDeviceCodeLength, 300 + guess);
            if (wrong == user.deviceCode)
                wrong = AnotherCode(wrong);
            answers.push_back(readFromOtherClient(wrong));
            if (answers.back() == Messages::kTooManyAttempts)
                break;
        }
        ExpectCutOff(answers, Messages::kNotRegistered);

        // The right code: from the guessing client, and from the device's own client.
        EXPECT_EQ(readFromOtherClient(user.deviceCode), Messages::kTooManyAttempts);
        Orvex::String name;
        Orvex::String optIn;
        EXPECT_EQ(RefusalOf(Orvex::ReadUserName(Queue(), user.Identity(), name, optIn)), Messages::kTooManyAttempts);
    }

    TEST_P(ServerIntegration, GuessingCrewCodesIsCutOffEvenForTheRightCode)
    {
        ASSERT_NO_FATAL_FAILURE(StartServer());
        const Company company = SetUpCompany(Hamlet(), Acceptance::kNobody);
        ASSERT_FALSE(HasFailure());
        // The small limit from here on; the guesses come from another client than the set-up.
        ASSERT_NO_FATAL_FAILURE(RestartServer({ kSmallCodeChecks }));
        const User& ann = company.Member("Ann Able");
        const auto acceptFromOtherClient = [&](const std::string& crewCode) {
            return Raw("acceptinvite.php",
                ann.Rg() + Fields { { "ProductionCode", company.productionCode }, { "CrewCode", crewCode } },
                std::nullopt, kOtherClientAddress)
                .refusal;
        };

        std::vector<std::string> answers;
        for (unsigned int guess = 0; guess <= kSmallCodeChecks; ++guess) {
            answers.push_back(acceptFromOtherClient(InventedCode(kCrewCodePrefix, kCrewCodeLength, 200 + guess)));
            if (answers.back() == Messages::kTooManyAttempts)
                break;
        }
        ExpectCutOff(answers, Messages::kBadInvitation);

        EXPECT_EQ(acceptFromOtherClient(company.crewCodes.at("Ann Able")), Messages::kTooManyAttempts);
        Orvex::SafeItem<Orvex::SimpleSoap> job;
        EXPECT_EQ(Accept(company, "Ann Able", job), Messages::kTooManyAttempts);
    }

    // -- Hostile names --------------------------------------------------------------------

    TEST_P(ServerIntegration, HostileDatNamesAreStoredAsPlainFileNames)
    {
        ASSERT_NO_FATAL_FAILURE(StartServer());
        const Company company = SetUpCompany(Hamlet(), Acceptance::kEveryone);
        ASSERT_FALSE(HasFailure());
        const User& ann = company.Member("Ann Able");

        const struct {
            std::string what;
            std::string datName;
            // Nothing safe is left of it, or it is longer than any field the application
            // sends: a refusal for the field is as good as a safe name.
            bool mayBeRefused;
        } cases[] = {
            { "parent folders", "../../etc/passwd", false },
            { "an absolute path", EscapeTarget().string(), false },
            { "slashes", "takes/act1/scene2", false },
            { "backslashes", "..\\..\\takes\\scene2", false },
            { "a NUL byte", std::string("take\0/../../etc/passwd", 22), false },
            { "a long name", std::string(900, 'n'), false },
            { "a name longer than any field", std::string(5000, 'n'), true },
            { "line breaks", "take\r\nX-Injected: yes", false },
            { "markup", "<take name=\"x\">&amp;", false },
            { "a hidden name", ".take", false },
            { "dots alone", "..", true },
        };
        unsigned int seed = 50;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string bytes = PackageText(400 + seed, seed);
            ++seed;
            const RawReply upload = Raw("recordings.php", RecordingFields(company, ann, "Hamlet", { c.datName, bytes }),
                RawUpload { "transfer.dat", bytes });
            if (c.mayBeRefused && upload.success != "0") {
                EXPECT_TRUE(RefusedWithOneOf(upload.refusal, { BadField("DatName") }));
                continue;
            }
            ASSERT_EQ(upload.success, "0") << upload.refusal;
            const PartReply part = FetchRecordingPart(company, "Hamlet", 1);
            ASSERT_EQ(part.refusal, "");
            EXPECT_TRUE(IsPlainFileName(part.fileName));
            EXPECT_TRUE(SameBytes(part.data, bytes));
            // The application's own download takes the name as it is.
            const Fetched fetched = DownloadRecording(company, "Hamlet");
            EXPECT_EQ(fetched.refusal, "");
            EXPECT_EQ(fetched.stem, part.fileName);
            EXPECT_TRUE(SameBytes(fetched.bytes, bytes));
        }
        ExpectNothingOutsideTheDataFolder();
    }

    // -- Uploads in parts -----------------------------------------------------------------

    // Three parts of one package, each its own text.
    std::vector<PartRequest> ThreeParts(const std::string& datName, unsigned int seed)
    {
        std::vector<PartRequest> parts;
        for (std::uint64_t label = 1; label <= 3; ++label)
            parts.push_back(
                { datName, PackageText(1500 + 100 * label, seed + static_cast<unsigned int>(label)), 3, label });
        return parts;
    }

    std::string Whole(const std::vector<PartRequest>& parts)
    {
        std::string bytes;
        for (const PartRequest& part : parts)
            bytes += part.bytes;
        return bytes;
    }

    TEST_P(ServerIntegration, AnInterruptedUploadNeverReplacesTheLastCompleteOne)
    {
        ASSERT_NO_FATAL_FAILURE(StartServer());
        const Company company = SetUpCompany(Hamlet(), Acceptance::kEveryone);
        ASSERT_FALSE(HasFailure());
        const std::vector<PartRequest> first = ThreeParts("takeA", 60);
        const std::vector<PartRequest> interrupted = ThreeParts("takeB", 70);
        const std::vector<PartRequest> fresh = ThreeParts("takeC", 80);

        for (const PartRequest& part : first)
            ASSERT_EQ(SendRecordingPart(company, "Ann Able", "Hamlet", part), "");
        const Fetched collected = DownloadRecording(company, "Hamlet");
        ASSERT_EQ(collected.refusal, "");
        EXPECT_TRUE(SameBytes(collected.bytes, Whole(first)));
        EXPECT_EQ(StatusOf(company, "Hamlet"), "n");

        // Two parts of three, then nothing: the complete package is still the one served,
        // and the director hears of no new one.
        const std::set<std::string> beforeInterruption = MailIds();
        ASSERT_EQ(SendRecordingPart(company, "Ann Able", "Hamlet", interrupted[0]), "");
        ASSERT_EQ(SendRecordingPart(company, "Ann Able", "Hamlet", interrupted[1]), "");
        EXPECT_TRUE(NewMailsTo(kDirectorEmail, beforeInterruption).empty());
        EXPECT_EQ(StatusOf(company, "Hamlet"), "n");
        const Fetched meanwhile = DownloadRecording(company, "Hamlet");
        ASSERT_EQ(meanwhile.refusal, "");
        EXPECT_EQ(meanwhile.stem, "takeA");
        EXPECT_TRUE(SameBytes(meanwhile.bytes, Whole(first)));

        // A new upload from the first part: the director gets exactly it.
        for (const PartRequest& part : fresh)
            ASSERT_EQ(SendRecordingPart(company, "Ann Able", "Hamlet", part), "");
        EXPECT_EQ(WaitForNewMails(kDirectorEmail, beforeInterruption).size(), 1u);
        EXPECT_EQ(StatusOf(company, "Hamlet"), "1");
        const Fetched renewed = DownloadRecording(company, "Hamlet");
        ASSERT_EQ(renewed.refusal, "");
        EXPECT_EQ(renewed.stem, "takeC");
        EXPECT_TRUE(SameBytes(renewed.bytes, Whole(fresh)));
        EXPECT_EQ(StatusOf(company, "Hamlet"), "n");
    }

    TEST_P(ServerIntegration, AnUploadContinuesAcrossAServerRestart)
    {
        ASSERT_NO_FATAL_FAILURE(StartServer());
        const Company company = SetUpCompany(Hamlet(), Acceptance::kEveryone);
        ASSERT_FALSE(HasFailure());
        const std::vector<PartRequest> parts = ThreeParts("take", 90);

        ASSERT_EQ(SendRecordingPart(company, "Ann Able", "Hamlet", parts[0]), "");
        ASSERT_EQ(SendRecordingPart(company, "Ann Able", "Hamlet", parts[1]), "");
        ASSERT_NO_FATAL_FAILURE(RestartServer());
        ASSERT_EQ(SendRecordingPart(company, "Ann Able", "Hamlet", parts[2]), "");

        EXPECT_EQ(StatusOf(company, "Hamlet"), "1");
        const Fetched fetched = DownloadRecording(company, "Hamlet");
        ASSERT_EQ(fetched.refusal, "");
        EXPECT_EQ(fetched.stem, "take");
        EXPECT_TRUE(SameBytes(fetched.bytes, Whole(parts)));
    }

    TEST_P(ServerIntegration, UploadsOutsideTheLimitsAreRefused)
    {
        ASSERT_NO_FATAL_FAILURE(StartServer());
        const Company company = SetUpCompany(Hamlet(), Acceptance::kEveryone);
        ASSERT_FALSE(HasFailure());

        const struct {
            std::string what;
            PartRequest part;
            bool attachFile;
            std::vector<std::string> refusals;
        } cases[] = {
            { "a part one byte larger than a part may be", { "big", PackageText(kPartBytes + 1, 100) }, true,
                { Messages::kUploadTooLarge } },
            { "more parts than the server takes", { "many", PackageText(500, 101), kUploadPartsLimit + 1, 1 }, true,
                { Messages::kUploadTooLarge, BadField("TotalDats") } },
            { "DatSize above the bytes sent", { "short", PackageText(500, 102), 1, 1, 501 }, true,
                { Messages::kPartIncomplete } },
            { "DatSize below the bytes sent", { "long", PackageText(500, 103), 1, 1, 499 }, true,
                { Messages::kPartIncomplete } },
            { "no file", { "none", "" }, false, { Messages::kNoUpload } },
            { "a later part with no first", { "late", PackageText(500, 104), 3, 2 }, true,
                { Messages::kUploadNotStarted } },
            { "a part number above the count", { "over", PackageText(500, 105), 3, 4 }, true,
                { BadField("DatLabel"), Messages::kUploadNotStarted } },
        };
        const User& ann = company.Member("Ann Able");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const std::string file = c.attachFile ? (StageTransfer(c.part.bytes) / "transfer.dat").string() : "";
            EXPECT_TRUE(RefusedWithOneOf(
                Call("recordings.php", RecordingFields(company, ann, "Hamlet", c.part), file).refusal, c.refusals));
        }
        EXPECT_EQ(StatusOf(company, "Hamlet"), "0");
        EXPECT_EQ(FetchRecordingPart(company, "Hamlet", 1).refusal, Messages::kNoRecording);

        // A part of exactly the largest size is taken.
        const std::string largest = PackageText(kPartBytes, 106);
        ASSERT_EQ(SendRecordingPart(company, "Ann Able", "Hamlet", { "largest", largest }), "");
        const Fetched fetched = DownloadRecording(company, "Hamlet");
        ASSERT_EQ(fetched.refusal, "");
        EXPECT_TRUE(SameBytes(fetched.bytes, largest));
    }

    // -- Mail through a relay -------------------------------------------------------------

    TEST_P(ServerIntegration, MailGoesThroughTheConfiguredRelay)
    {
        ASSERT_NO_FATAL_FAILURE(StartServer({ kGenerousCodeChecks, MailRoute::kRelay }));
        // The device codes themselves come through the relay.
        const Company company = SetUpCompany(Hamlet(), Acceptance::kNobody);
        ASSERT_FALSE(HasFailure());

        const std::set<std::string> before = MailIds();
        ASSERT_EQ(
            RefusalOf(Orvex::SendNotification(Queue(), company.director.Identity(), L"Cat Cole",
                L"The lights plot is ready.", L"See the prompt book.", L"The director.", FromUTF8(Hamlet().name))),
            "");
        const std::vector<Mail> mails = WaitForNewMails("cat@cast.example", before);
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(mails[0].subject, "Cuemora: " + Hamlet().name);
        EXPECT_TRUE(Contains(mails[0].plain, "The lights plot is ready."));
        EXPECT_TRUE(Contains(mails[0].plain, "See the prompt book."));
        EXPECT_TRUE(Contains(mails[0].plain, "The director."));
        for (const Testing::SmtpSinkMessage& message : RelayMessages())
            EXPECT_EQ(message.mailFrom, kMailFrom);
        EXPECT_FALSE(
            std::filesystem::exists(DataFolder() / "outbox") && !std::filesystem::is_empty(DataFolder() / "outbox"));
    }

    INSTANTIATE_TEST_SUITE_P(Databases, ServerIntegration, ::testing::Values(Backend::kSQLite, Backend::kPostgreSQL),
        [](const ::testing::TestParamInfo<Backend>& info) { return std::string(NameOf(info.param)); });

} // namespace
} // namespace CuemoraServer
