// The server's core: its settings, the reply dialect, the HTTPS server with its limits,
// logs and graceful stop (in-process, on loopback, with the test certificates), and the
// real program started as a child process.
#include "server/AccessLog.h"
#include "server/HttpsServer.h"
#include "server/ScriptReply.h"
#include "server/ScriptRouter.h"
#include "server/ServerConfig.h"
#include "server/ServerMail.h"
#include "server/scripts/Scripts.h"
#include "server/testing/ServerProcess.h"

#include "foundation/String.h"
#include "foundation/XML.h"
#include "net/HttpClient.h"
#include "net/SimpleSoap.h"
#include "net/SoapQueue.h"
#include "net/testing/TestCertificates.h"
#include "storage/testing/TestFolder.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace CuemoraServer;
using namespace Orvex::Testing;
using CuemoraServer::Testing::ServerProcess;

namespace {

using Clock = std::chrono::steady_clock;
// One bound for every wait in this file: log lines, polls, the slow script's release and the
// graceful stop.
constexpr auto kDeadline = std::chrono::seconds(10);
// Set as the server's request limit in SetUp; the limit cases size their bodies from it, 64 KiB +
// 16 KiB = 81920 bytes over and 64 KiB - 1 KiB = 64512 bytes under.
constexpr std::uint64_t kTestRequestBytes = 64 * 1024;
// The server's part limit: Fields(8) must pass while Fields(9) and Fields(13) are refused.
constexpr unsigned int kTestParts = 8;
// Used both to separate the parts in Form and in the Content-Type header Send sets; the two must
// agree for the server to split the body.
const char* const kBoundary = "CuemoraTestBoundary";

// -- Requests and replies on the wire ------------------------------------------------

struct RawReply {
    // The reply exactly as received, before any XML parsing, so tests can check status, header and
    // raw bytes.
    int status = 0;
    std::string contentType;
    std::string body;
};

// How Send frames a POST body on the wire.
enum class BodyMode {
    kContentLength,
    kChunked,
    // Announces the body's length but sends only the headers.
    kHeadersOnly,
};

struct Part {
    std::string name;
    std::string value;
    // Set for a file part.
    std::string fileName;
};

// Builds a multipart/form-data body: each part opens with "--" and the boundary, a file part adds
// its file name and a content type, and "--boundary--" closes the body. Form({}) is only that
// closing line. Values go in as they are.
std::string Form(const std::vector<Part>& parts)
{
    std::string body;
    for (const Part& part : parts) {
        body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        if (!part.fileName.empty())
            body += "; filename=\"" + part.fileName + "\"\r\nContent-Type: application/base64";
        body += "\r\n\r\n" + part.value + "\r\n";
    }
    return body + "--" + kBoundary + "--\r\n";
}

// Plain fields named F0, F1, ... with values v0, v1, ...; Fields(3) gives F0=v0, F1=v1, F2=v2.
std::vector<Part> Fields(unsigned int count)
{
    std::vector<Part> parts;
    for (unsigned int i = 0; i < count; ++i)
        parts.push_back({ "F" + std::to_string(i), "v" + std::to_string(i), "" });
    return parts;
}

// Only the test authority's file is trusted: default CAs are not loaded, so a certificate not
// issued by that authority fails the handshake.
Poco::Net::Context::Ptr ClientContext()
{
    Poco::Net::Context::Params params;
    params.caLocation = kTestCaFile;
    params.verificationMode = Poco::Net::Context::VERIFY_RELAXED;
    params.loadDefaultCAs = false;
    return new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
}

// The HTTPS session connects by the name localhost to match kLocalhostCertificate; plain HTTP
// needs no name and uses the loopback address.
std::unique_ptr<Poco::Net::HTTPClientSession> Session(unsigned short port, bool secure)
{
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    if (secure)
        session = std::make_unique<Poco::Net::HTTPSClientSession>("localhost", port, ClientContext());
    else
        session = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", port);
    // Timespan(10, 0) is ten seconds, so a server that never answers fails the test rather than
    // hanging it.
    session->setTimeout(Poco::Timespan(10, 0));
    return session;
}

// Opens a new connection for each call, so one request never sees another's kept-alive state.
RawReply Send(unsigned short port, bool secure, const std::string& method, const std::string& path,
    const std::string& body = "", BodyMode mode = BodyMode::kContentLength)
{
    auto session = Session(port, secure);
    Poco::Net::HTTPRequest request(method, path, Poco::Net::HTTPMessage::HTTP_1_1);
    // Only POST gets the multipart content type and a length or chunked framing; other methods
    // send no Content-Type or Content-Length header.
    if (method == Poco::Net::HTTPRequest::HTTP_POST) {
        request.setContentType(std::string("multipart/form-data; boundary=\"") + kBoundary + "\"");
        if (mode == BodyMode::kChunked)
            request.setChunkedTransferEncoding(true);
        else
            request.setContentLength64(static_cast<Poco::Int64>(body.size()));
    }
    std::ostream& out = session->sendRequest(request);
    // kHeadersOnly keeps the body back while Content-Length still promises it, so a reply can only
    // come from the server judging the headers alone.
    if (mode != BodyMode::kHeadersOnly)
        out << body;
    Poco::Net::HTTPResponse response;
    std::istream& in = session->receiveResponse(response);
    RawReply reply;
    reply.status = response.getStatus();
    reply.contentType = response.getContentType();
    // Reads the reply body to the end of the stream.
    Poco::StreamCopier::copyToString(in, reply.body);
    return reply;
}

RawReply Post(unsigned short port, const std::string& path, const std::vector<Part>& parts,
    BodyMode mode = BodyMode::kContentLength)
{
    // Always over HTTPS, with the body built by Form.
    return Send(port, true, Poco::Net::HTTPRequest::HTTP_POST, path, Form(parts), mode);
}

// A reply document parsed with the application's own reader; fails the test on a
// document it cannot read.
std::unique_ptr<Orvex::XML> Parse(const std::string& text)
{
    auto document = std::make_unique<Orvex::XML>();
    // ReadText answers its error text, empty when the document parsed; on failure the whole reply
    // text is printed beside the error and the document is still returned.
    EXPECT_EQ(TextOf(document->ReadText(Orvex::FromUTF8(text))), "") << text;
    return document;
}

std::string ChildValue(const Orvex::XML& document, const wchar_t* name)
{
    // FindNestedTag searches the root's nested tags by name.
    Orvex::XMLTag* child = document.GetRoot()->FindNestedTag(name);
    // "<absent>" tells a missing element from an empty one: a success reply's ErrorPrefix compares
    // equal to "<absent>", not "".
    return child ? Orvex::ToUTF8(child->GetValue()) : std::string("<absent>");
}

// "Success" and "ErrorPrefix" of a reply text.
std::pair<std::string, std::string> Status(const std::string& text)
{
    auto document = Parse(text);
    // The pair lets tests compare success flag and error prefix in one EXPECT_EQ.
    return { ChildValue(*document, L"Success"), ChildValue(*document, L"ErrorPrefix") };
}

template <typename Done>
bool PollUntil(Done done, std::chrono::milliseconds within = kDeadline)
{
    // The deadline is measured from the first call, not from each check.
    const auto deadline = Clock::now() + within;
    // done is tested before any sleep, so a condition already true returns at once; after that it
    // is rechecked every 5 ms until the deadline passes, then false.
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Texts a reply carries and how the dialect writes them.
struct DialectCase {
    std::string value;
    std::string written;
};

const std::vector<DialectCase>& DialectCases()
{
    // A function-local static, so the dialect script in SetUp and the test that reads its reply
    // share one list; the last case's value and written form are identical, showing non-ASCII
    // bytes pass through unescaped.
    static const std::vector<DialectCase> kCases {
        { "a<b", "a&lt;b" },
        { "x & y", "x &amp; y" },
        { "say \"hi\"", "say &quot;hi&quot;" },
        { "2 > 1", "2 &gt; 1" },
        { "Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac", "Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac" },
    };
    return kCases;
}

// -- A server in this process ---------------------------------------------------------

// Lines of one of the server's logs, collected for the test.
class LogCapture {
public:
    // The sink keeps a pointer to this capture, so it must outlive any AccessLog holding the sink;
    // ServerCore declares its captures before m_log so they are built first and destroyed last.
    AccessLog::Sink Sink()
    {
        return [this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
            // Wakes any WaitFor so it rescans the lines.
            m_changed.notify_all();
        };
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy under the lock, so callers iterate without holding it while the server
        // keeps logging.
        return m_lines;
    }
    // Waits for a line containing `text`; returns it, or empty after the deadline.
    std::string WaitFor(const std::string& text)
    {
        std::unique_lock lock(m_mutex);
        std::string found;
        // The predicate rescans every line on each wakeup and keeps the last match; if the
        // deadline passes with no match, found stays empty.
        m_changed.wait_for(lock, kDeadline, [&] {
            for (const std::string& line : m_lines)
                if (line.find(text) != std::string::npos)
                    found = line;
            return !found.empty();
        });
        return found;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

// The HTTPS server on 127.0.0.1 and a free port, with the built-in scripts and a few of
// the test's own: one echoing what it received, one throwing, one waiting to be released.
class ServerCore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port; the real one is read back from Port() after
        // Start.
        m_config.port = 0;
        m_config.certificateFile = kLocalhostCertificate.certificate;
        m_config.keyFile = kLocalhostCertificate.key;
        m_config.limits.requestBytes = kTestRequestBytes;
        m_config.limits.parts = kTestParts;
        // Four threads are enough for the slow-script test, where one thread stays busy while
        // others answer the kept-alive health request.
        m_config.limits.threads = 4;
        RegisterPing(m_router);
        // Writes each field back as a Field element with a Name attribute, in the order received,
        // then the upload, the client address and the first Rg value, so tests can check order,
        // encoding and address.
        m_router.Register("/php/echo.php", [](const ScriptRequest& request) {
            ScriptReply reply = ScriptReply::Ok();
            for (const auto& [name, value] : request.fields)
                reply.AddChild("Field", value).AddAttribute("Name", name);
            if (request.upload)
                reply.AddChild("Upload", request.upload->bytes).AddAttribute("FileName", request.upload->fileName);
            reply.AddChild("Client", request.clientAddress);
            reply.AddChild("FirstRg", request.Field("Rg"));
            return reply;
        });
        // Each case's value is written both as element text and as the Label attribute, so
        // escaping is checked in both places.
        m_router.Register("/php/dialect.php", [](const ScriptRequest&) {
            ScriptReply reply = ScriptReply::Ok();
            ReplyElement& list = reply.AddChild("List");
            for (const DialectCase& c : DialectCases())
                list.AddChild("Item", c.value).AddAttribute("Label", c.value);
            return reply;
        });
        m_router.Register("/php/throw.php",
            [](const ScriptRequest&) -> ScriptReply { throw std::runtime_error("the database went away"); });
        // m_slowEntered is a promise, so each test may send this script only one request.
        m_router.Register("/php/slow.php", [this](const ScriptRequest&) {
            m_slowEntered.set_value();
            // The wait is bounded by kDeadline so a test that never releases the script cannot
            // hang the server's stop.
            m_slowRelease.wait_for(kDeadline);
            return ScriptReply::Ok();
        });
        // Built only after every script is registered with m_router.
        m_server = std::make_unique<HttpsServer>(m_config, m_router, m_log);
        // An ASSERT in SetUp stops the test before its body runs on a server that did not start.
        ASSERT_EQ(TextOf(m_server->Start()), "");
        m_port = m_server->Port();
        ASSERT_NE(m_port, 0);
    }

    ServerConfig m_config;
    ScriptRouter m_router;
    LogCapture m_access;
    LogCapture m_errors;
    // Initialised from the two captures' sinks, which relies on m_access and m_errors being
    // declared above it.
    AccessLog m_log { m_access.Sink(), m_errors.Sink() };
    std::promise<void> m_slowEntered;
    std::promise<void> m_releaseSlow;
    // Initialised from m_releaseSlow, declared just above; each wait on the shared future returns
    // once the test sets the promise.
    std::shared_future<void> m_slowRelease { m_releaseSlow.get_future().share() };
    // Declared last among the server's collaborators, so it is destroyed before the router, log
    // and captures it was given.
    std::unique_ptr<HttpsServer> m_server;
    unsigned short m_port = 0;
};

// The application's own client and exchange queue, trusting the test authority.
class ApplicationClient {
public:
    explicit ApplicationClient(unsigned short port)
        : m_client(L"Cuemora", Orvex::FromUTF8("localhost:" + std::to_string(port)), true, 5, 5)
    {
        // Trusts the test authority, matching what ClientContext does for raw requests.
        m_client.SetTrustedCaFile(Orvex::FromUTF8(kTestCaFile));
        // Non-empty error text means the queue did not start.
        EXPECT_EQ(TextOf(m_queue.StartRunning(&m_client)), "");
    }
    // Stops the queue before the client it runs on is destroyed.
    ~ApplicationClient() { m_queue.StopRunning(); }

    // The exchange's error text ("" on success); the reply is left in `soap`.
    std::string Run(Orvex::SafeItem<Orvex::SimpleSoap> soap) { return TextOf(m_queue.AddBlockingSoap(soap)); }

private:
    Orvex::LimelitHttpClient m_client;
    Orvex::SoapQueue m_queue;
};

Orvex::SafeItem<Orvex::SimpleSoap> Exchange(const wchar_t* script)
{
    // Names the script path the exchange posts to.
    return Orvex::SafeItem<Orvex::SimpleSoap>(new Orvex::SimpleSoap(script, 0, L"0"));
}

TEST_F(ServerCore, HealthAnswersOkAsPlainText)
{
    // GET over HTTPS with no body.
    const RawReply reply = Send(m_port, true, "GET", "/health");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "ok");
    // Checked as a prefix so a charset parameter after text/plain still passes.
    EXPECT_EQ(reply.contentType.rfind("text/plain", 0), 0u) << reply.contentType;
    // The access line may be written after the reply is sent, so the test waits for it rather than
    // reading the lines once.
    EXPECT_NE(m_access.WaitFor("path=/health"), "");
}

TEST_F(ServerCore, PingSucceedsThroughTheApplicationsClient)
{
    ApplicationClient client(m_port);
    auto ping = Exchange(L"php/ping.php");
    EXPECT_EQ(client.Run(ping), "");
    // Success "0" with no ErrorPrefix element is what a successful exchange looks like to the
    // client.
    EXPECT_EQ(ChildValue(*ping, L"Success"), "0");
    EXPECT_EQ(ping->GetRoot()->FindNestedTag(L"ErrorPrefix"), nullptr);
}

TEST_F(ServerCore, UnknownScriptIsAnErrorThroughTheClientsQueue)
{
    ApplicationClient client(m_port);
    // The queue joins the error prefix and code 1 with " Soap error:  " (two spaces), which is the
    // text compared here.
    EXPECT_EQ(client.Run(Exchange(L"php/no-such-script.php")), "Unknown script Soap error:  1");
}

TEST_F(ServerCore, OtherMethodsAndPathsGet404WithTheErrorReply)
{
    struct Case {
        std::string method;
        std::string path;
    };
    // A real script by the wrong method, near-miss paths and another method on /health must each
    // get the XML error reply, not a plain-text 404.
    const std::vector<Case> cases {
        { "GET", "/php/ping.php" },
        { "POST", "/php/no-such-script.php" },
        { "POST", "/ping.php" },
        { "POST", "/php/ping.php.bak" },
        { "GET", "/" },
        { "DELETE", "/health" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        // Every case sends Form({}), whatever its method.
        const RawReply reply = Send(m_port, true, c.method, c.path, Form({}));
        EXPECT_EQ(reply.status, 404);
        EXPECT_EQ(reply.contentType, "text/xml; charset=utf-8");
        EXPECT_EQ(Status(reply.body), std::make_pair(std::string("1"), std::string("Unknown script")));
    }
}

TEST_F(ServerCore, FieldsAndTheUploadReachTheScriptInTheirOrder)
{
    TestFolder folder;
    // The upload file's content is compared unchanged in the echo reply below.
    folder.Put("transfer.dat", "QUJDREVG");
    ApplicationClient client(m_port);
    auto echo = Exchange(L"php/echo.php");
    echo->AddParameter(L"Rg", L"ann@example.org");
    echo->AddParameter(L"Name", L"Zo\u00eb <&> \"Bo\"");
    echo->AddParameter(L"Empty", L"");
    echo->AddParameter(L"DatLabel", L"2");
    // Setting uploadFile makes the exchange carry the file as an upload part beside the fields.
    echo->uploadFile = folder("transfer.dat");
    ASSERT_EQ(client.Run(echo), "");

    std::vector<std::pair<std::string, std::string>> fields;
    Orvex::XMLTag* root = echo->GetRoot();
    // Walks the root's children in document order, keeping only Field elements.
    for (unsigned long i = 0; i < root->GetNestedCount(); ++i) {
        Orvex::XMLTag* child = root->GetNestedTag(i);
        if (child->GetName() == L"Field")
            fields.emplace_back(Orvex::ToUTF8(child->GetAttrValue(0)), Orvex::ToUTF8(child->GetValue()));
    }
    // The expected order is the order of AddParameter above, with the empty value kept as an empty
    // field.
    const std::vector<std::pair<std::string, std::string>> expected { { "Rg", "ann@example.org" },
        { "Name", "Zo\xc3\xab <&> \"Bo\"" }, { "Empty", "" }, { "DatLabel", "2" } };
    EXPECT_EQ(fields, expected);
    Orvex::XMLTag* upload = root->FindNestedTag(L"Upload");
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(Orvex::ToUTF8(upload->GetValue()), "QUJDREVG");
    EXPECT_EQ(Orvex::ToUTF8(upload->GetAttrValue(0)), "transfer.dat");
    // The client address the script sees is the loopback address the test connected from.
    EXPECT_EQ(ChildValue(*echo, L"Client"), "127.0.0.1");
    EXPECT_EQ(ChildValue(*echo, L"FirstRg"), "ann@example.org");
}

// -- The reply dialect ----------------------------------------------------------------

TEST(ServerCoreReply, ScriptElementsComeFirstThenTheStatus)
{
    // Children added after Failure still come before the status elements: the root holds
    // Production, Success and ErrorPrefix, three in all.
    ScriptReply failure = ScriptReply::Failure(3, "No such production.");
    failure.AddChild("Production").AddChild("Name", "Hamlet");
    auto document = Parse(failure.ToText());
    Orvex::XMLTag* root = document->GetRoot();
    ASSERT_EQ(root->GetNestedCount(), 3u);
    EXPECT_EQ(root->GetNestedTag(0)->GetName(), L"Production");
    EXPECT_EQ(root->GetNestedTag(0)->GetNestedTag(0)->GetValue(), L"Hamlet");
    // ReplyStatus joins prefix and code the same way the queue does for an unknown script.
    EXPECT_EQ(TextOf(Orvex::SoapQueue::ReplyStatus(*document)), "No such production. Soap error:  3");

    // An Ok reply carries Success "0" and no ErrorPrefix element, and ReplyStatus reads it as no
    // error.
    auto ok = Parse(ScriptReply::Ok().ToText());
    EXPECT_EQ(ChildValue(*ok, L"Success"), "0");
    EXPECT_EQ(ok->GetRoot()->FindNestedTag(L"ErrorPrefix"), nullptr);
    EXPECT_EQ(TextOf(Orvex::SoapQueue::ReplyStatus(*ok)), "");
}

// The reply is written straight from its elements, not through the dialect's own writer,
// so that a download never holds its megabytes several times over: both must write the
// same bytes.
TEST(ServerCoreReply, IsWrittenAsTheDialectsOwnWriterWritesIt)
{
    // The prefix mixes markup characters, quotes and a CRLF so both writers must escape and keep
    // them alike.
    ScriptReply reply = ScriptReply::Failure(2, "Nope: <&> \"quoted\"\r\nnext line");
    ReplyElement& production = reply.AddChild("Production", "text beside children");
    production.AddAttribute("Name", "Zo\xC3\xAB & <Bo>").AddAttribute("Empty", "");
    production.AddChild("Scene", "Act one\r\nScene two");
    production.AddChild("Empty");
    production.AddChild("Nested").AddChild("Deeper", "\xE2\x82\xAC 5 > 4");
    // A value of 100000 bytes plus CRLF is compared byte for byte.
    reply.AddChild("Data", std::string(100000, 'Q') + "\r\n==");

    // A std::function so the lambda can call itself for nested children; it rebuilds the reply's
    // element tree as Orvex tags, element by element.
    std::function<void(Orvex::XMLTag&, const ReplyElement&)> nest
        = [&](Orvex::XMLTag& parent, const ReplyElement& element) {
              Orvex::XMLTag* tag = parent.NestTag(Orvex::FromUTF8(element.Name()), Orvex::FromUTF8(element.Value()));
              for (const auto& [name, value] : element.Attributes())
                  tag->AddAttr(Orvex::FromUTF8(name), Orvex::FromUTF8(value));
              for (const ReplyElement& child : element.Children())
                  nest(*tag, child);
          };
    Orvex::XML document(Orvex::FromUTF8(ScriptReply::kRootName));
    for (const ReplyElement& child : reply.Children())
        nest(*document.GetRoot(), child);
    // "2" matches the code given to Failure, and the status elements go last as in the reply.
    document.GetRoot()->NestTag(L"Success", L"2");
    document.GetRoot()->NestTag(L"ErrorPrefix", Orvex::FromUTF8(reply.ErrorPrefix()));
    Orvex::String expected;
    // Writes the document from depth 0 into expected, which the reply's own text must equal.
    document.GetRoot()->RecursiveWrite(expected, 0);

    const std::string text = reply.ToText();
    EXPECT_EQ(text, Orvex::ToUTF8(expected));
    // TextSize, ToText and WriteTo must all agree on the same bytes.
    EXPECT_EQ(reply.TextSize(), text.size());
    std::ostringstream streamed;
    reply.WriteTo(streamed);
    EXPECT_EQ(streamed.str(), text);
}

TEST_F(ServerCore, ReplyIsTheDialectWithEscapesAndCrLf)
{
    const std::vector<DialectCase>& cases = DialectCases();
    // An empty form: the dialect script reads no fields.
    const RawReply reply = Post(m_port, "/php/dialect.php", {});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "text/xml; charset=utf-8");
    // rfind from 0 checks that the body starts with the XML declaration and a CRLF.
    EXPECT_EQ(reply.body.rfind("<?xml version=\"1.0\"?>\r\n", 0), 0u) << reply.body;
    // Every LF must follow a CR; since the body starts with the declaration, the first LF is never
    // at index 0.
    for (std::size_t at = reply.body.find('\n'); at != std::string::npos; at = reply.body.find('\n', at + 1))
        EXPECT_EQ(reply.body[at - 1], '\r') << "line end at " << at;

    auto document = Parse(reply.body);
    Orvex::XMLTag* list = document->GetRoot()->FindNestedTag(L"List");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetNestedCount(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].value);
        // The exact line expected for each case, escaped in both attribute and text.
        const std::string line = "<Item Label=\"" + cases[i].written + "\">" + cases[i].written + "</Item>\r\n";
        EXPECT_NE(reply.body.find(line), std::string::npos) << reply.body;
        // Parsing undoes the escapes, giving back the value the script wrote.
        EXPECT_EQ(Orvex::ToUTF8(list->GetNestedTag(i)->GetValue()), cases[i].value);
        EXPECT_EQ(Orvex::ToUTF8(list->GetNestedTag(i)->GetAttrValue(0)), cases[i].value);
    }
}

// -- Limits -----------------------------------------------------------------------------

TEST_F(ServerCore, RequestsOverTheLimitsGet413AndAClearError)
{
    struct Case {
        std::string what;
        std::vector<Part> parts;
        BodyMode mode;
        int status;
        std::string errorPrefix;
    };
    // 81920 bytes, 16 KiB over the limit.
    const std::string big(kTestRequestBytes + 16 * 1024, 'x');
    // 64512 bytes, so with the part headers the body still stays under 64 KiB.
    const std::string fits(kTestRequestBytes - 1024, 'y');
    // The cases cover a length refused from the header alone, chunked bodies that must be counted
    // as they arrive, an upload, part counts one and five over, and two that sit just inside the
    // limits and must succeed.
    const std::vector<Case> cases {
        { "announced length over the limit, body never sent", { { "F", big, "" } }, BodyMode::kHeadersOnly, 413,
            "The request is too large." },
        { "chunked body over the limit", { { "F", big, "" } }, BodyMode::kChunked, 413, "The request is too large." },
        { "upload over the limit", { { "Rg", "a", "" }, { "userfile", big, "t.dat" } }, BodyMode::kChunked, 413,
            "The request is too large." },
        { "one part more than allowed", Fields(kTestParts + 1), BodyMode::kContentLength, 413,
            "Too many parts in the request." },
        { "parts over the limit, chunked", Fields(kTestParts + 5), BodyMode::kChunked, 413,
            "Too many parts in the request." },
        { "exactly the parts allowed", Fields(kTestParts), BodyMode::kChunked, 200, "<absent>" },
        { "a body just under the limit", { { "F", fits, "" } }, BodyMode::kContentLength, 200, "<absent>" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawReply reply = Post(m_port, "/php/echo.php", c.parts, c.mode);
        EXPECT_EQ(reply.status, c.status);
        // Refusals carry Success "1" and their prefix; the 200 cases carry Success "0" and no
        // ErrorPrefix, hence "<absent>".
        EXPECT_EQ(Status(reply.body), std::make_pair(std::string(c.status == 200 ? "0" : "1"), c.errorPrefix));
    }
    // At least one refusal must reach the access log with its status.
    EXPECT_NE(m_access.WaitFor("status=413"), "");
}

TEST_F(ServerCore, AFormThatIsNotMultipartIsRefused)
{
    auto session = Session(m_port, true);
    Poco::Net::HTTPRequest request("POST", "/php/ping.php", Poco::Net::HTTPMessage::HTTP_1_1);
    // A URL-encoded form is refused with 400 even for a script that exists.
    request.setContentType("application/x-www-form-urlencoded");
    const std::string body = "Rg=a";
    request.setContentLength64(static_cast<Poco::Int64>(body.size()));
    session->sendRequest(request) << body;
    Poco::Net::HTTPResponse response;
    std::string text;
    Poco::StreamCopier::copyToString(session->receiveResponse(response), text);
    EXPECT_EQ(response.getStatus(), 400);
    EXPECT_EQ(Status(text), std::make_pair(std::string("1"), std::string("The request is not a form.")));
}

// -- Failures and logs ----------------------------------------------------------------

TEST_F(ServerCore, AThrowingScriptGets500AndTheErrorGoesToTheErrorLog)
{
    // The field value is marked SECRET so the checks below can find it if it leaks into a log.
    const RawReply reply = Post(m_port, "/php/throw.php", { { "DeviceID", "SECRET-CODE-123", "" } });
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(Status(reply.body),
        std::make_pair(std::string("1"), std::string("The server could not complete the request.")));
    // The exception's message goes to the error log with the script's path, while the reply
    // carries only a general prefix.
    const std::string error = m_errors.WaitFor("the database went away");
    EXPECT_NE(error.find("/php/throw.php"), std::string::npos) << error;
    EXPECT_NE(m_access.WaitFor("status=500"), "");
    // Every error line is scanned, not just the one found.
    for (const std::string& line : m_errors.Lines())
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
}

TEST_F(ServerCore, TheAccessLineTellsTheRequestButNoValues)
{
    // Fields, upload bytes and file name are all marked SECRET; none may appear in any log.
    const RawReply reply = Post(m_port, "/php/echo.php",
        { { "Rg", "SECRET-MAIL@example.org", "" }, { "DeviceID", "SECRET-CODE-123", "" },
            { "userfile", "SECRET-UPLOAD-BYTES", "SECRET-NAME.dat" } });
    ASSERT_EQ(reply.status, 200);
    const std::string line = m_access.WaitFor("path=/php/echo.php");
    ASSERT_NE(line, "");
    for (const char* expected : { "method=POST", "status=200", "success=0", "client=127.0.0.1", "time=" })
        EXPECT_NE(line.find(expected), std::string::npos) << expected << " in " << line;
    // Splitting on spaces and requiring key=value in each token shows no value added a space or a
    // field of its own.
    std::istringstream tokens(line);
    std::string token;
    std::vector<std::string> keys;
    while (tokens >> token) {
        ASSERT_NE(token.find('='), std::string::npos) << token;
        keys.push_back(token.substr(0, token.find('=')));
    }
    // Keys appear in exactly this order on each access line.
    EXPECT_EQ(keys,
        (std::vector<std::string> {
            "time", "client", "method", "path", "status", "success", "ms", "in", "out", "sql", "mail" }));
    // out= records the reply body's size in bytes.
    EXPECT_NE(line.find("out=" + std::to_string(reply.body.size())), std::string::npos) << line;
    for (const std::string& logged : m_access.Lines())
        EXPECT_EQ(logged.find("SECRET"), std::string::npos) << logged;
    for (const std::string& logged : m_errors.Lines())
        EXPECT_EQ(logged.find("SECRET"), std::string::npos) << logged;
}

TEST(ServerCoreLog, ValuesCannotForgeAField)
{
    struct Case {
        std::string text;
        std::string logged;
    };
    const std::vector<Case> cases {
        { "/php/ping.php", "/php/ping.php" },
        { "/a b", "/a%20b" },
        { "/x\r\nstatus=200", "/x%0D%0Astatus%3D200" },
        { "/\"quoted\"", "/%22quoted%22" },
        { "/caf\xc3\xa9", "/caf%C3%A9" },
        { "", "-" },
    };
    // Clean percent-encodes spaces, CR, LF, '=', quotes and non-ASCII bytes in upper-case hex, so
    // "/a b" becomes "/a%20b", and an empty value becomes "-".
    for (const Case& c : cases)
        EXPECT_EQ(AccessLog::Clean(c.text), c.logged) << c.text;
    // A 1000-character value is cut to 256 characters.
    EXPECT_EQ(AccessLog::Clean(std::string(1000, 'a')).size(), 256u);
}

// -- Graceful stop ----------------------------------------------------------------------

TEST_F(ServerCore, StopLetsTheRequestInFlightFinishAndRefusesNewConnections)
{
    // The slow request runs on its own thread, and the test waits until the script has been
    // entered so a request is really in flight.
    auto slow = std::async(std::launch::async, [this] { return Post(m_port, "/php/slow.php", {}); });
    ASSERT_EQ(m_slowEntered.get_future().wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(m_server->RequestsInFlight(), 1u);
    // Neither a kept-alive connection between requests nor one that never said anything
    // may hold the stop up.
    auto keptAlive = Session(m_port, true);
    Poco::Net::HTTPRequest health("GET", "/health", Poco::Net::HTTPMessage::HTTP_1_1);
    keptAlive->sendRequest(health);
    Poco::Net::HTTPResponse healthResponse;
    std::string ok;
    Poco::StreamCopier::copyToString(keptAlive->receiveResponse(healthResponse), ok);
    EXPECT_EQ(ok, "ok");
    // Connected but never sending anything.
    Poco::Net::StreamSocket silent(Poco::Net::SocketAddress("127.0.0.1", m_port));

    // Stop blocks until the slow request ends, so it runs on another thread while the test probes
    // the port.
    auto stopped = std::async(std::launch::async, [this] { return m_server->Stop(kDeadline); });
    // A connect that still succeeds returns false and closes its probe at scope end; refusal shows
    // the listener has closed.
    const bool refused = PollUntil([this] {
        try {
            Poco::Net::StreamSocket probe(Poco::Net::SocketAddress("127.0.0.1", m_port));
            return false;
        } catch (const Poco::Net::ConnectionRefusedException&) {
            return true;
        }
    });
    EXPECT_TRUE(refused);
    // Stop must still be waiting, since the slow script has not been released.
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    // Releasing the script lets it answer; Stop then returns true and the slow client gets a full
    // 200 reply.
    m_releaseSlow.set_value();
    EXPECT_TRUE(stopped.get());
    const RawReply reply = slow.get();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(Status(reply.body).first, "0");
    EXPECT_EQ(m_server->RequestsInFlight(), 0u);
}

// -- Settings -------------------------------------------------------------------------

struct ConfigRun {
    std::string error;
    ServerConfig config;
    ServerConfig::Action action = ServerConfig::Action::kRun;
};

ConfigRun ParseConfig(std::vector<std::string> arguments, const std::string& file = "")
{
    TestFolder folder;
    // With file text, the file is written to a temporary folder and --config is put first, so
    // later flags can override it; the folder lives until the parse has read it.
    if (!file.empty()) {
        folder.Put("cuemora-server.conf", file);
        arguments.insert(arguments.begin(), { "--config", folder.Native("cuemora-server.conf") });
    }
    ConfigRun run;
    // The error text is empty on success.
    run.error = TextOf(ServerConfig::Parse(arguments, run.config, run.action));
    return run;
}

TEST(ServerCoreConfig, DefaultsFileAndFlags)
{
    struct Case {
        std::string what;
        std::string file;
        std::vector<std::string> arguments;
        std::function<void(const ServerConfig&)> check;
    };
    const std::vector<Case> cases {
        { "defaults", "", { "--plain-http" },
            [](const ServerConfig& c) {
                EXPECT_EQ(c.listenAddress, "127.0.0.1");
                EXPECT_EQ(c.port, 8443);
                EXPECT_TRUE(c.plainHttp);
                EXPECT_FALSE(c.trustForwardedFor);
                EXPECT_EQ(c.dataFolder, "./cuemora-data");
                // The database and outbox default to paths inside the data folder.
                EXPECT_EQ(c.database, "sqlite:./cuemora-data/cuemora.db");
                EXPECT_EQ(c.mail.smtpHost, "");
                EXPECT_EQ(c.mail.smtpPort, 587);
                EXPECT_TRUE(c.mail.startTls);
                EXPECT_EQ(c.mail.outboxFolder, "./cuemora-data/outbox");
                EXPECT_EQ(c.translationsFolder, "./cuemora-data/translations");
                EXPECT_EQ(c.publicUrl, "http://localhost:8443");
                EXPECT_EQ(c.accessLogFile, "");
                EXPECT_EQ(c.limits.requestBytes, 6u * 1024 * 1024);
                EXPECT_EQ(c.limits.parts, 64u);
                EXPECT_EQ(c.limits.uploadParts, 64u);
                EXPECT_EQ(c.limits.uploadBytes, 512u * 1024 * 1024);
                EXPECT_EQ(c.limits.threads, 64u);
                EXPECT_EQ(c.limits.queue, 128u);
                EXPECT_EQ(c.codeChecksPerMinute, 10u);
                EXPECT_EQ(c.shutdownGraceSeconds, 10u);
            } },
        { "every key from the file",
            "# comment\n"
            "listen.address = 0.0.0.0\nlisten.port = 9443\ntls.certificate = /etc/c.pem\ntls.key = /etc/c.key\n"
            "data.folder = /srv/cuemora\nmail.smtp.host = smtp.example.org\nmail.smtp.port = 2525\n"
            "mail.smtp.user = relay\nmail.smtp.password = pa${ss}word\nmail.smtp.starttls = no\n"
            "mail.from = cast@example.org\npublic.url = https://cue.example.org\n"
            "log.access.file = /var/log/cuemora/access.log\nproxy.forwarded.for = yes\n"
            "limits.request.bytes = 1048576\nlimits.parts = 32\nlimits.upload.parts = 8\n"
            "limits.upload.bytes = 99999\nlimits.threads = 50\nlimits.queue = 500\n"
            "limits.timeout.seconds = 30\nlimits.keepalive.seconds = 2\n"
            "ratelimit.codechecks.per.minute = 3\nshutdown.grace.seconds = 4\n",
            {},
            [](const ServerConfig& c) {
                EXPECT_EQ(c.listenAddress, "0.0.0.0");
                EXPECT_EQ(c.port, 9443);
                EXPECT_FALSE(c.plainHttp);
                EXPECT_EQ(c.certificateFile, "/etc/c.pem");
                EXPECT_EQ(c.keyFile, "/etc/c.key");
                // The database moves with data.folder; the password's ${ss} is kept as written.
                EXPECT_EQ(c.database, "sqlite:/srv/cuemora/cuemora.db");
                EXPECT_EQ(c.mail.smtpHost, "smtp.example.org");
                EXPECT_EQ(c.mail.smtpPort, 2525);
                EXPECT_EQ(c.mail.smtpUser, "relay");
                EXPECT_EQ(c.mail.smtpPassword, "pa${ss}word");
                EXPECT_FALSE(c.mail.startTls);
                EXPECT_EQ(c.mail.from, "cast@example.org");
                EXPECT_EQ(c.mail.outboxFolder, "/srv/cuemora/outbox");
                EXPECT_EQ(c.publicUrl, "https://cue.example.org");
                EXPECT_EQ(c.accessLogFile, "/var/log/cuemora/access.log");
                EXPECT_TRUE(c.trustForwardedFor);
                EXPECT_EQ(c.limits.requestBytes, 1048576u);
                EXPECT_EQ(c.limits.parts, 32u);
                EXPECT_EQ(c.limits.uploadParts, 8u);
                EXPECT_EQ(c.limits.uploadBytes, 99999u);
                EXPECT_EQ(c.limits.threads, 50u);
                EXPECT_EQ(c.limits.queue, 500u);
                EXPECT_EQ(c.limits.receiveTimeoutSeconds, 30u);
                EXPECT_EQ(c.limits.keepAliveSeconds, 2u);
                EXPECT_EQ(c.codeChecksPerMinute, 3u);
                EXPECT_EQ(c.shutdownGraceSeconds, 4u);
            } },
        { "flags override the file and move the derived folders",
            "listen.port = 9000\ndata.folder = /srv/a\nplain.http = yes\ntranslations.folder = /srv/t\n",
            { "--port", "9443", "--data=/var/lib/cuemora", "--listen", "::1", "--cert", "c.pem", "--key", "k.pem" },
            [](const ServerConfig& c) {
                EXPECT_EQ(c.port, 9443);
                EXPECT_EQ(c.listenAddress, "::1");
                EXPECT_EQ(c.dataFolder, "/var/lib/cuemora");
                EXPECT_EQ(c.database, "sqlite:/var/lib/cuemora/cuemora.db");
                EXPECT_EQ(c.translationsFolder, "/srv/t");
                EXPECT_EQ(c.certificateFile, "c.pem");
                EXPECT_TRUE(c.plainHttp);
            } },
        { "a PostgreSQL database and any free port", "",
            { "--plain-http", "--database", "postgresql:host=db dbname=cuemora", "--port", "0" },
            [](const ServerConfig& c) {
                EXPECT_EQ(c.database, "postgresql:host=db dbname=cuemora");
                EXPECT_EQ(c.port, 0);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConfigRun run = ParseConfig(c.arguments, c.file);
        ASSERT_EQ(run.error, "");
        EXPECT_EQ(run.action, ServerConfig::Action::kRun);
        c.check(run.config);
    }
}

TEST(ServerCoreConfig, BadSettingsGiveAClearError)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string file;
        std::string error;
    };
    // Each error must contain its expected text; the rejected database string's password must not
    // be echoed back.
    const std::vector<Case> cases {
        { { "--plain-http", "--port", "70000" }, "", "listen.port: '70000' is not a whole number from 0 to 65535" },
        { { "--plain-http", "--port", "http" }, "", "listen.port: 'http' is not a whole number" },
        { { "--plain-http", "--port" }, "", "--port needs a value" },
        { { "--plain-http=no" }, "", "--plain-http takes no value" },
        { { "--plain-http", "--listen", "example.org" }, "", "listen.address: 'example.org' is not an IP address" },
        { { "--plain-http", "--verbose" }, "", "unknown argument '--verbose'" },
        { { "--plain-http" }, "limits.thread = 4\n", "unknown key 'limits.thread'" },
        { { "--plain-http" }, "limits.parts = 0\n", "limits.parts: '0' is not a whole number from 1" },
        { { "--plain-http" }, "mail.smtp.starttls = maybe\n", "mail.smtp.starttls: 'maybe' is not yes or no" },
        { { "--plain-http", "--database", "mysql:user=x password=hunter2" }, "",
            "database: must be sqlite:<file> or postgresql:<connection string>" },
        { { "--plain-http", "--config", "/nonexistent/cuemora-server.conf" }, "",
            "cannot read the configuration file /nonexistent/cuemora-server.conf" },
        { {}, "", "HTTPS needs tls.certificate and tls.key" },
        { { "--cert", "c.pem" }, "", "HTTPS needs tls.certificate and tls.key" },
    };
    for (const Case& c : cases) {
        const ConfigRun run = ParseConfig(c.arguments, c.file);
        EXPECT_NE(run.error.find(c.error), std::string::npos) << "got: " << run.error;
        EXPECT_EQ(run.error.find("hunter2"), std::string::npos) << run.error;
    }
}

TEST(ServerCoreConfig, HelpExplainsEveryFlagAndKey)
{
    // --help after other flags still chooses kShowHelp with no error.
    const ConfigRun run = ParseConfig({ "--port", "1", "--help" });
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.action, ServerConfig::Action::kShowHelp);

    const std::string help = ServerConfig::HelpText();
    for (const char* item :
        { "--config", "--listen", "--port", "--cert", "--key", "--data", "--database", "--plain-http", "--help",
            "listen.address", "listen.port", "plain.http", "proxy.forwarded.for", "tls.certificate", "tls.key",
            "data.folder", "database", "mail.smtp.host", "mail.smtp.port", "mail.smtp.user", "mail.smtp.password",
            "mail.smtp.starttls", "mail.from", "mail.outbox", "public.url", "translations.folder", "log.access.file",
            "limits.request.bytes", "limits.parts", "limits.upload.parts", "limits.upload.bytes",
            "limits.production.members", "limits.production.roles", "limits.account.productions",
            "limits.account.bytes", "limits.threads", "limits.queue", "limits.timeout.seconds",
            "limits.keepalive.seconds", "limits.keepalive.requests", "limits.connections.per.client",
            "limits.request.seconds", "limits.request.min.rate", "ratelimit.codechecks.per.minute",
            "ratelimit.registrations.per.hour", "ratelimit.registrations.per.email.per.hour", "registration.code.hours",
            "ratelimit.mails.per.account.per.hour", "ratelimit.mails.per.production.per.hour", "mail.retry.seconds",
            "shutdown.grace.seconds" })
        EXPECT_NE(help.find(item), std::string::npos) << item;
}

TEST(ServerCoreConfig, TheSampleConfigurationNamesEveryKeyAndParsesUncommented)
{
    // In the source tree, beside the server's sources.
    const std::filesystem::path sample
        = std::filesystem::path(CUEMORA_SERVER_SOURCE_DIR) / "cuemora-server.conf.sample";
    std::ifstream in(sample);
    ASSERT_TRUE(in) << sample;
    std::string uncommented;
    std::vector<std::string> keys;
    // A commented setting is '#', a key of lower-case words joined by dots, and " =" at
    // the end or before a value: the explanations are prose.
    for (std::string line; std::getline(in, line);) {
        const std::size_t equals = line.find(" =");
        if (line.size() < 2 || line[0] != '#' || equals == std::string::npos)
            continue;
        // For "#limits.parts = 64" the key is "limits.parts"; for a prose line such as "# Note =
        // ..." the key starts with a space and fails the test below.
        const std::string key = line.substr(1, equals - 1);
        const bool keyLike = !key.empty() && key.find_first_not_of("abcdefghijklmnopqrstuvwxyz.") == std::string::npos;
        // The character after " =" must be a space or the line's end, so a setting with an empty
        // value counts too.
        if (keyLike && (equals + 2 == line.size() || line[equals + 2] == ' ')) {
            keys.push_back(key);
            // The line without its '#' becomes a setting of the file parsed below.
            uncommented += line.substr(1) + "\n";
        }
    }
    const std::string help = ServerConfig::HelpText();
    for (const std::string& key : keys)
        EXPECT_NE(help.find(key + " = "), std::string::npos) << key;
    // The sample names 43 settings, each of which HelpText must show as "key = ".
    EXPECT_EQ(keys.size(), 43u);
    const ConfigRun run = ParseConfig({}, uncommented);
    EXPECT_EQ(run.error, "");
    // Uncommented, the sample chooses a PostgreSQL database.
    EXPECT_EQ(run.config.database.rfind("postgresql:", 0), 0u);
}

// -- The real program -----------------------------------------------------------------

TEST(ServerCoreProgram, ServesHealthAndPingAndStopsCleanlyOnSigterm)
{
    TestFolder data;
    // Port 0 and a data folder of the test's own, so runs do not collide.
    ServerProcess server({ "--plain-http", "--port", "0", "--data", data.Native() });
    const std::string listening = server.WaitForLine("cuemora-server listening on http://127.0.0.1:");
    ASSERT_NE(listening, "") << server.Output();
    // The port follows the last ':' of the listening line, for example 40123 from
    // "...127.0.0.1:40123".
    const auto port = static_cast<unsigned short>(std::stoi(listening.substr(listening.rfind(':') + 1)));

    const RawReply health = Send(port, false, "GET", "/health");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body, "ok");
    const RawReply ping = Send(port, false, "POST", "/php/ping.php", Form({ { "Rg", "a@example.org", "" } }));
    EXPECT_EQ(Status(ping.body), std::make_pair(std::string("0"), std::string("<absent>")));

    // SIGTERM must end the program with exit code 0, after which the access lines are on its
    // standard output.
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(), 0) << server.Errors();
    EXPECT_NE(server.Output().find("path=/health status=200"), std::string::npos) << server.Output();
    EXPECT_NE(server.Output().find("path=/php/ping.php status=200 success=0"), std::string::npos);
    // Field values must not appear in the program's output.
    EXPECT_EQ(server.Output().find("a@example.org"), std::string::npos);
}

TEST(ServerCoreProgram, HelpAndBadFlagsEndWithTheirExitCodes)
{
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string output;
        std::string errors;
    };
    // The server opens its data folder before it listens: a folder of the test's own.
    TestFolder data;
    // Help exits 0, bad settings exit 2, and a failure to listen with unreadable certificate files
    // exits 1.
    const std::vector<Case> cases {
        { { "--help" }, 0, "limits.request.bytes", "" },
        { { "--plain-http", "--port", "-1" }, 2, "", "listen.port: '-1'" },
        { { "--port", "8443" }, 2, "", "HTTPS needs tls.certificate and tls.key" },
        { { "--cert", "/nonexistent.pem", "--key", "/nonexistent.key", "--port", "0", "--data", data.Native() }, 1, "",
            "cannot listen" },
    };
    for (const Case& c : cases) {
        // Each case is traced by its first argument.
        SCOPED_TRACE(c.arguments.front());
        ServerProcess program(c.arguments);
        EXPECT_EQ(program.WaitForExit(), c.exitCode) << program.Errors();
        // An empty expectation means the stream stays empty.
        const auto expectHolds = [](const std::string& stream, const std::string& expected) {
            if (expected.empty())
                EXPECT_EQ(stream, "");
            else
                EXPECT_NE(stream.find(expected), std::string::npos) << stream;
        };
        expectHolds(program.Output(), c.output);
        expectHolds(program.Errors(), c.errors);
    }
}

TEST(ServerCoreMail, SettingsBecomeTheMailersRelayOrOutbox)
{
    ServerConfig config;
    config.mail.from = "cuemora@example.org";
    config.mail.outboxFolder = "/data/outbox";
    // With no SMTP host, mail goes to the outbox folder.
    MailConfig outbox = MailConfigFrom(config);
    EXPECT_FALSE(outbox.UsesRelay());
    EXPECT_EQ(outbox.outboxFolder, "/data/outbox");
    EXPECT_EQ(outbox.fromAddress, "cuemora@example.org");

    config.mail.smtpHost = "mail.example.org";
    config.mail.smtpPort = 2525;
    config.mail.smtpUser = "cuemora";
    config.mail.smtpPassword = "not-in-any-log";
    // Setting a host switches to the relay, with STARTTLS by default and a login because a user is
    // set.
    MailConfig relay = MailConfigFrom(config);
    EXPECT_TRUE(relay.UsesRelay());
    EXPECT_EQ(relay.relay.port, 2525);
    EXPECT_EQ(relay.relay.security, SmtpRelayConfig::Security::kStartTls);
    EXPECT_EQ(relay.relay.login, SmtpRelayConfig::Login::kLogin);
    EXPECT_EQ(relay.relay.password, "not-in-any-log");

    config.mail.startTls = false;
    config.mail.smtpUser.clear();
    // Without STARTTLS the relay uses no security, and without a user it does no login.
    relay = MailConfigFrom(config);
    EXPECT_EQ(relay.relay.security, SmtpRelayConfig::Security::kNone);
    EXPECT_EQ(relay.relay.login, SmtpRelayConfig::Login::kNone);
}

} // namespace
