#pragma once

// The fixture of the server's integration tests: the real program on a data folder and a
// database of its own, the application's client that talks to it, and the production and
// people the tests work with.
#include "server/db/Database.h"
#include "server/db/Session.h"
#include "server/scripts/ScriptMessages.h"
#include "server/security/Codes.h"
#include "server/testing/ReceivedMail.h"
#include "server/testing/ServerProcess.h"
#include "server/testing/SmtpSink.h"
#include "server/testing/TestCluster.h"
#include "server/text/Text.h"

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
#include <Poco/DigestEngine.h>
#include <Poco/Exception.h>
#include <Poco/MD5Engine.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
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

namespace CuemoraServer::IntegrationTesting {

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

// Texts a client sends for the registration mail, which the server must not mail (it
// writes its own), and what the application sends with an invitation (the codes are
// appended to the third text).
constexpr const char* kCodeIntro = "Your Cuemora device code is:";
constexpr const char* kCodeUse = "Type it into the app to finish registering.";
constexpr const char* kCodeThanks = "Thank you for using Cuemora.";
// What the server's registration mail says before the code, in English and in Spanish.
constexpr const char* kMailedCodeIntro = "Here is the code to enter in the device code screen of the app:";
constexpr const char* kMailedCodeIntroSpanish = "Aqu\xC3\xAD est\xC3\xA1 el c\xC3\xB3"
                                                "digo para ingresar en la pantalla de c\xC3\xB3"
                                                "digo del dispositivo de la aplicaci\xC3\xB3n :";
constexpr const char* kInvitationWelcome
    = "<br /> As a cast or crew member for this production, you are encouraged to use the Cuemora app.";
constexpr const char* kInvitationDownload = "<br /> If you have not yet installed Cuemora, download it.";
constexpr const char* kInvitationCodes = "<br /> Select \"Get Jobs\" then \"Register For Job\" and enter: ";

// -- Texts and bytes ---------------------------------------------------------------

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Text of the Base64 alphabet, as packages are in real use; each seed gives other text,
// so a misplaced or mixed-in part shows.
inline std::string PackageText(std::size_t size, unsigned int seed)
{
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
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
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected, the first difference at byte " << (left - actual.begin());
}

inline std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline std::string Tail(const std::string& text, std::size_t bytes = 4000)
{
    return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

inline std::string DecodeBase64(const std::string& text)
{
    std::istringstream in(text);
    Poco::Base64Decoder decoder(in);
    std::string bytes;
    Poco::StreamCopier::copyToString(decoder, bytes);
    return bytes;
}

// The failure text of a reply as the server wrote it: the client appends
// " Soap error:  <n>" to the ErrorPrefix. "" for success.
inline std::string RefusalOf(Orvex::ErrorInfo* error)
{
    const std::string text = TextOf(error);
    const std::size_t suffix = text.find(" Soap error:");
    return suffix == std::string::npos ? text : text.substr(0, suffix);
}

// Whether `refusal` is `expected`; an expected text naming a field (kMissingField or
// kBadField and the field's name) matches whatever the server adds after the name.
inline bool RefusalMatches(const std::string& refusal, const std::string& expected)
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

inline std::string BadField(const char* field) { return std::string(Messages::kBadField) + field; }
inline std::string MissingField(const char* field) { return std::string(Messages::kMissingField) + field; }

// -- Codes ----------------------------------------------------------------------------

inline bool HasCodeShape(const std::string& code, std::string_view prefix, std::size_t length)
{
    if (code.size() != length || !StartsWith(code, std::string(prefix)))
        return false;
    return std::all_of(code.begin() + static_cast<std::ptrdiff_t>(prefix.size()), code.end(),
        [](char c) { return kCodeAlphabet.find(c) != std::string_view::npos; });
}

// A code of the right shape that nobody was given.
inline std::string InventedCode(std::string_view prefix, std::size_t length, unsigned int seed)
{
    std::minstd_rand random(seed + 7);
    std::string code(prefix);
    while (code.size() < length)
        code += kCodeAlphabet[random() % kCodeAlphabet.size()];
    return code;
}

// `code` with its last character changed.
inline std::string AnotherCode(std::string code)
{
    if (!code.empty())
        code.back() = code.back() == kCodeAlphabet[0] ? kCodeAlphabet[1] : kCodeAlphabet[0];
    return code;
}

// As the application shows codes: characters 1-2, 3-4, 5-6, 7-8 and the rest, with " - "
// between the groups.
inline std::string Grouped(const std::string& code)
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
inline std::string DeviceId2(const std::string& seed)
{
    Poco::MD5Engine md5;
    md5.update(seed);
    return Poco::DigestEngine::digestToHex(md5.digest());
}

// -- Mail -----------------------------------------------------------------------------

using Mail = Testing::ReceivedMail;

// The device code in a registration mail: what follows the server's introduction in its
// paragraph, spaces and dashes left out.
inline std::string DeviceCodeIn(const Mail& mail, const char* intro = kMailedCodeIntro)
{
    const std::string code = mail.CodeAfter(intro);
    if (mail.plain.find(intro) == std::string::npos) {
        ADD_FAILURE() << "the registration mail lacks the server's introduction:\n" << mail.plain;
        return "";
    }
    EXPECT_TRUE(HasCodeShape(code, "", kDeviceCodeLength)) << "device code \"" << code << "\" in:\n" << mail.plain;
    return code;
}

// The paragraphs of a mail's plain text that hold more than white space.
inline std::vector<std::string> Paragraphs(const std::string& plain)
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
inline std::vector<std::string> CodeRuns(const std::string& text)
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

inline Poco::Net::Context::Ptr ClientContext()
{
    Poco::Net::Context::Params params;
    params.caLocation = Orvex::Testing::kTestCaFile;
    params.verificationMode = Poco::Net::Context::VERIFY_RELAXED;
    params.loadDefaultCAs = false;
    return new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
}

inline std::string MultipartBody(
    const std::string& boundary, const Fields& fields, const std::optional<RawUpload>& upload)
{
    std::string body;
    for (const auto& [name, value] : fields)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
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
inline RawReply PostRaw(unsigned short port, const std::string& script, const Fields& fields,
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

inline Fields operator+(Fields first, const Fields& second)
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
inline const ProductionPlan& Hamlet()
{
    static const ProductionPlan kPlan { "Hamlet", "Hamlet at the Globe", "William Shakespeare", "First Folio",
        { "Ghost", "Hamlet", "Ophelia" },
        { { "Ann Able", "Ann@Cast.example", kStageManager, { { "Hamlet", 'p' } } },
            { "Ben Baker", "ben@cast.example", 0, { { "Hamlet", 'u' }, { "Ophelia", 'p' } } },
            { "Cat Cole", "cat@cast.example", kLights, { { "Ghost", 'a' }, { "Ophelia", 'a' } } } },
        { "The battlements", "A room in the castle" } };
    return kPlan;
}

inline std::string Joined(const std::vector<std::string>& items, const char* separator)
{
    std::string joined;
    for (const std::string& item : items)
        joined += (joined.empty() ? "" : separator) + item;
    return joined;
}

// The change lists of a first commit, as the application writes them.
inline Orvex::NamedValues FirstCommitChanges(const ProductionPlan& plan)
{
    std::vector<std::string> personnel;
    std::vector<std::string> crew;
    std::vector<std::string> acting;
    for (const CastMember& member : plan.personnel) {
        personnel.push_back(member.name + "," + AsciiLowerCased(member.email));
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

inline Orvex::NamedValues Changes(const Fields& fields)
{
    Orvex::NamedValues changes;
    for (const auto& [name, value] : fields)
        changes.emplace_back(FromUTF8(name), FromUTF8(value));
    return changes;
}

inline std::string ValueOf(const Orvex::XMLTag* parent, const wchar_t* name)
{
    const Orvex::XMLTag* tag = parent ? parent->FindNestedTag(name) : nullptr;
    return tag ? ToUTF8(tag->GetValue()) : std::string("<absent>");
}

inline std::vector<std::string> ValuesOf(const Orvex::XMLTag* list)
{
    std::vector<std::string> values;
    for (unsigned long i = 0; list && i < list->GetNestedCount(); ++i)
        values.push_back(ToUTF8(list->GetNestedTag(i)->GetValue()));
    return values;
}

inline std::string Attribute(const Orvex::XMLTag* tag, unsigned long index)
{
    return tag && index < tag->GetAttrCount() ? ToUTF8(tag->GetAttrValue(index)) : std::string("<absent>");
}

// A "Person" of the production file against the plan: Name then Email, the five flags,
// the acting assignments with Principal then Understudy.
inline void ExpectPerson(const Orvex::XMLTag* person, const CastMember& member)
{
    SCOPED_TRACE(member.name);
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(Attribute(person, 0), member.name);
    EXPECT_EQ(AsciiLowerCased(Attribute(person, 1)), AsciiLowerCased(member.email));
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
inline void ExpectProduction(const Orvex::SimpleSoap& document, const ProductionPlan& plan, const std::string& code,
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

inline const CastMember& MemberOf(const ProductionPlan& plan, const std::string& name)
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

inline const char* NameOf(Backend backend) { return backend == Backend::kSQLite ? "SQLite" : "PostgreSQL"; }

// How the tests' names and messages show the database.
inline void PrintTo(Backend backend, std::ostream* out) { *out << NameOf(backend); }

// Where the server's mail goes: the outbox, a relay that takes it, or a relay that
// refuses every message.
enum class MailRoute { kOutbox, kRelay, kRefusingRelay };

struct ServerOptions {
    unsigned int codeChecksPerMinute = kGenerousCodeChecks;
    MailRoute mail = MailRoute::kOutbox;
    // The threads that serve requests; 0 for the server's default.
    unsigned int threads = 0;
    // Registrations per hour from one client address, and codes mailed per hour to one
    // e-mail address.
    unsigned int registrationsPerHour = kGenerousCodeChecks;
    unsigned int registrationsPerEmailPerHour = kGenerousCodeChecks;
    // Most members and characters of one production; 0 for the server's defaults.
    unsigned int productionMembers = 0;
    unsigned int productionRoles = 0;
    // Notices per hour per account and per production, and the wait before a refused
    // notice is tried again.
    unsigned int noticesPerAccountPerHour = kGenerousCodeChecks;
    unsigned int noticesPerProductionPerHour = kGenerousCodeChecks;
    unsigned int noticeRetrySeconds = 1;
    // Connections at once per client address, and the time a request may take; 0 for the
    // server's defaults.
    unsigned int connectionsPerClient = 0;
    unsigned int requestSeconds = 0;
    // Productions and bytes of uploads per account; 0 for the server's defaults.
    unsigned int accountProductions = 0;
    std::uint64_t accountBytes = 0;
};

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
        const std::string adminConnection = Testing::TestClusterConnection();
        if (adminConnection.empty()) {
            if (Testing::TestClusterRequired())
                FAIL() << "CUEMORA_TEST_POSTGRESQL is not set on CI";
            GTEST_SKIP() << "CUEMORA_TEST_POSTGRESQL is not set";
        }
        m_schema.emplace(adminConnection, "integration");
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
        m_refusingSink.reset();
        m_schema.reset();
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
        if (options.mail == MailRoute::kRefusingRelay && !m_refusingSink) {
            SmtpSink::Options sinkOptions;
            sinkOptions.startTls = SmtpSink::StartTls::kNotOffered;
            sinkOptions.dataReply = SmtpSink::DataReply::kReject;
            m_refusingSink = std::make_unique<SmtpSink>(sinkOptions);
        }
        const SmtpSink* relay = options.mail == MailRoute::kRefusingRelay ? m_refusingSink.get() : m_sink.get();
        std::ofstream config(ConfigFile(), std::ios::trunc);
        config << "ratelimit.codechecks.per.minute = " << options.codeChecksPerMinute << "\n"
               << "ratelimit.registrations.per.hour = " << options.registrationsPerHour << "\n"
               << "ratelimit.registrations.per.email.per.hour = " << options.registrationsPerEmailPerHour << "\n"
               << "ratelimit.mails.per.account.per.hour = " << options.noticesPerAccountPerHour << "\n"
               << "ratelimit.mails.per.production.per.hour = " << options.noticesPerProductionPerHour << "\n"
               << "mail.retry.seconds = " << options.noticeRetrySeconds << "\n"
               << "limits.upload.parts = " << kUploadPartsLimit << "\n"
               << "mail.from = " << kMailFrom << "\n"
               << "shutdown.grace.seconds = 5\n";
        if (relay)
            config << "mail.smtp.host = 127.0.0.1\nmail.smtp.port = " << relay->Port() << "\nmail.smtp.starttls = no\n";
        if (options.threads > 0)
            config << "limits.threads = " << options.threads << "\n";
        if (options.accountProductions > 0)
            config << "limits.account.productions = " << options.accountProductions << "\n";
        if (options.accountBytes > 0)
            config << "limits.account.bytes = " << options.accountBytes << "\n";
        if (options.connectionsPerClient > 0)
            config << "limits.connections.per.client = " << options.connectionsPerClient << "\n";
        if (options.requestSeconds > 0)
            config << "limits.request.seconds = " << options.requestSeconds << "\n";
        if (options.productionRoles > 0)
            config << "limits.production.roles = " << options.productionRoles << "\n";
        if (options.productionMembers > 0)
            config << "limits.production.members = " << options.productionMembers << "\n";
        config.close();
        std::vector<std::string> arguments { "--config", ConfigFile().string(), "--listen", "127.0.0.1", "--port", "0",
            "--cert", Orvex::Testing::kLocalhostCertificate.certificate, "--key",
            Orvex::Testing::kLocalhostCertificate.key, "--data", DataFolder().string() };
        if (m_schema) {
            arguments.push_back("--database");
            arguments.push_back(m_schema->DatabaseUrl());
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

    // SIGTERM, which must end the server cleanly, and no start.
    void StopServer()
    {
        m_client.reset();
        ASSERT_EQ(m_server->Stop(), 0) << Tail(m_server->Errors());
    }

    // A start on the same data folder and database that must fail: what the program said
    // on its way out.
    std::string StartExpectingFailure()
    {
        m_server->Restart();
        EXPECT_EQ(m_server->WaitForListening(), 0);
        EXPECT_NE(m_server->WaitForExit(), 0);
        std::string errors = m_server->Errors();
        m_server.reset();
        return errors;
    }

    // PostgreSQL only: ends every connection the server holds, as a restart of the
    // database would; answers how many there were.
    std::int64_t DropServerConnections() { return m_schema->DropConnections(); }

    // The server's own database, opened beside the running server: for what no script shows.
    std::unique_ptr<Database> OpenServerDatabase() const
    {
        return Database::Open(
            m_schema ? m_schema->DatabaseUrl() : "sqlite:" + (DataFolder() / "cuemora.db").string(), 1);
    }
    void ExecuteInServerDatabase(Sql sql, std::initializer_list<SqlValue> values)
    {
        OpenServerDatabase()->WithTransaction([&](Session& session) { session.Execute(sql, values); });
    }
    std::int64_t CountInServerDatabase(Sql sql, std::initializer_list<SqlValue> values)
    {
        std::int64_t count = -1;
        OpenServerDatabase()->WithTransaction([&](Session& session) {
            if (auto row = session.QueryOne<std::int64_t>(sql, values))
                count = std::get<0>(*row);
        });
        return count;
    }

    Orvex::SoapQueue& Queue() { return m_client->Queue(); }
    unsigned short Port() const { return m_port; }

    // Any script through the application's queue, with the fields in the order given.
    Reply Call(const std::string& script, const Fields& fields, const std::string& uploadFile = "")
    {
        return CallThrough(Queue(), script, fields, uploadFile);
    }

    // The same through a client of its own, as another person's program: for any thread.
    static Reply CallThrough(
        Orvex::SoapQueue& queue, const std::string& script, const Fields& fields, const std::string& uploadFile = "")
    {
        Reply reply;
        reply.soap = Orvex::SafeItem<Orvex::SimpleSoap>(new Orvex::SimpleSoap(FromUTF8("php/" + script), 0, L"0"));
        for (const auto& [name, value] : fields)
            reply.soap->AddParameter(FromUTF8(name), FromUTF8(value));
        reply.soap->uploadFile = FromUTF8(uploadFile);
        reply.refusal = RefusalOf(queue.AddBlockingSoap(reply.soap));
        return reply;
    }

    RawReply Raw(const std::string& script, const Fields& fields, const std::optional<RawUpload>& upload = std::nullopt,
        const char* sourceAddress = nullptr)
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
                mails.push_back(Testing::ReadMail(
                    "relay-" + std::to_string(i), messages[i].data, Joined(messages[i].recipients, ", ")));
            return mails;
        }
        for (const std::string& name : Testing::OutboxNames(DataFolder() / "outbox")) {
            auto cached = m_parsedMail.find(name);
            if (cached == m_parsedMail.end())
                cached = m_parsedMail.emplace(name, Testing::ReadMail(name, ReadWhole(DataFolder() / "outbox" / name)))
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

    // Registers the director and takes a production code for the plan; nothing committed.
    Company StartCompany(const ProductionPlan& plan, const std::string& directorEmail = kDirectorEmail)
    {
        Company company;
        company.plan = &plan;
        company.director = Register(directorEmail);
        Orvex::String code;
        EXPECT_EQ(RefusalOf(Orvex::AllocateProductionCode(
                      Queue(), company.director.Identity(), FromUTF8(plan.originalName), FromUTF8(plan.name), code)),
            "");
        company.productionCode = ToUTF8(code);
        return company;
    }

    // Registers the director and every member, takes a production code, commits the
    // plan and, when asked, lets every member accept his invitation.
    Company SetUpCompany(
        const ProductionPlan& plan, Acceptance acceptance, const std::string& directorEmail = kDirectorEmail)
    {
        Company company = StartCompany(plan, directorEmail);
        for (const CastMember& member : plan.personnel)
            company.members[member.name] = Register(member.email);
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
        return { { "DatSize", std::to_string(part.datSize.value_or(part.bytes.size())) }, { "DatName", part.datName },
            { "TotalDats", std::to_string(part.totalDats) }, { "DatLabel", std::to_string(part.datLabel) } };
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
        const std::string& datName, const std::string& bytes, const std::string& message1, const std::string& message2)
    {
        const std::filesystem::path folder = StageTransfer(bytes);
        return RefusalOf(Orvex::SendRecordings(Queue(), company.Member(member).Identity(), FromUTF8(folder.string()),
            FromUTF8(datName), FromUTF8(company.plan->name), FromUTF8(company.productionCode), FromUTF8(character),
            FromUTF8(message1), FromUTF8(message2), {}));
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
                                + Fields { { "OriginalName", company.plan->originalName }, { "Character", character },
                                    { "Filenumber", std::to_string(number) } }),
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

    // What the running server wrote so far: its access log and its errors.
    std::string ServerLog() const { return m_server->Output() + m_server->Errors(); }

    // What one request cost the server, from its access line.
    struct Cost {
        std::uint64_t statements = 0;
        std::uint64_t mails = 0;
        bool logged = false;
    };

    // Runs `request` and answers what it cost: the access line of `script` that it added.
    Cost CostOf(const std::string& script, const std::function<void()>& request)
    {
        const std::string marker = "path=/php/" + script + " ";
        const auto lines = [&] {
            std::vector<std::string> found;
            std::istringstream log(m_server->Output());
            for (std::string line; std::getline(log, line);)
                if (Contains(line, marker))
                    found.push_back(line);
            return found;
        };
        const std::size_t before = lines().size();
        request();
        const auto deadline = Clock::now() + kDeadline;
        for (;;) {
            const std::vector<std::string> now = lines();
            if (now.size() > before) {
                const std::string& line = now[before];
                const auto number = [&](const std::string& key) -> std::uint64_t {
                    const std::size_t at = line.find(" " + key + "=");
                    return at == std::string::npos ? 0 : std::stoull(line.substr(at + key.size() + 2));
                };
                return Cost { number("sql"), number("mail"), true };
            }
            if (Clock::now() > deadline)
                return Cost {};
            std::this_thread::sleep_for(kMailPollInterval);
        }
    }

    // Waits until the server's log holds `event` at least `count` times; whether it did.
    bool WaitForLogged(const std::string& event, std::size_t count = 1) const
    {
        const auto deadline = Clock::now() + kDeadline;
        for (;;) {
            const std::string log = ServerLog();
            std::size_t seen = 0;
            for (std::size_t at = log.find(event); at != std::string::npos; at = log.find(event, at + 1))
                ++seen;
            if (seen >= count)
                return true;
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(kMailPollInterval);
        }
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
    std::optional<Testing::TestSchema> m_schema;
    ServerOptions m_options;
    std::unique_ptr<SmtpSink> m_sink;
    std::unique_ptr<SmtpSink> m_refusingSink;
    std::unique_ptr<ServerProcess> m_server;
    unsigned short m_port = 0;
    std::unique_ptr<AppClient> m_client;
    std::map<std::string, Mail> m_parsedMail;
};

// Refusals answered so far in a guessing run: every one but the last is `wrong`, at least
// one guess was answered, and the run ended in kTooManyAttempts within the limit.
inline void ExpectCutOff(const std::vector<std::string>& answers, const std::string& wrong)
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

} // namespace CuemoraServer::IntegrationTesting
