/*
 * Tests of HttpClient: how it builds and sends requests, what it makes of replies, how it keeps,
 * retries and drops connections, how it checks certificates, its time-outs and cancelling, and its
 * progress reports. Most tests start a TestHttpServer whose handler picks the reply, run one or
 * more exchanges through a client made by ClientOf, then compare the requests the server recorded
 * with what the client should have sent. MuteListener supplies a port that accepts connections but
 * never speaks, for the connect time-out. FakeImp, placed under a FakeClient, records the client's
 * platform calls and fails one chosen step, so the order of steps can be checked without a
 * network.
 */
#include "net/HttpClient.h"

#include "foundation/Base64.h"
#include "foundation/testing/TimeMargins.h"
#include "net/platform/HttpClientImp.h"
#include "net/testing/TestCertificates.h"
#include "net/testing/TestHttpServer.h"
#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Orvex {
namespace {

    using Testing::kTestCaFile;
    using Testing::RecordedRequest;
    using Testing::TestFolder;
    using Testing::TestHttpServer;
    using Testing::TestReply;
    using Testing::TextOf;
    using Clock = std::chrono::steady_clock;

    // Every client built here gets these connect and receive time-outs; ZeroTimeoutsAreRefused
    // shows that zero is not allowed for either.
    constexpr unsigned int kConnectSeconds = 5;
    constexpr unsigned int kReceiveSeconds = 5;
    // Time-out of the tests that wait for it, short to keep the suite fast.
    constexpr unsigned int kShortReceiveSeconds = 1;
    // The first request test expects this exact text, in UTF-8, as the User-Agent header.
    const wchar_t* const kAgent = L"CuemoraTest/1.0";

    // The default Options transport is kTls, so a plain server has to ask for kPlain explicitly.
    TestHttpServer::Options Plain()
    {
        TestHttpServer::Options options;
        options.transport = TestHttpServer::Transport::kPlain;
        return options;
    }

    // Names the certificate files explicitly instead of leaving them empty, so a test can choose
    // the self-signed or other-host certificate; the default is the localhost one.
    TestHttpServer::Options Tls(const Testing::CertificateFiles& certificate = Testing::kLocalhostCertificate)
    {
        TestHttpServer::Options options;
        options.certificateFile = certificate.certificate;
        options.keyFile = certificate.key;
        return options;
    }

    // The body is captured by value because the handler runs on server threads long after Answer
    // has returned.
    TestHttpServer::Handler Answer(std::string body)
    {
        return [body](const RecordedRequest&) { return TestReply::Text(body); };
    }

    // A client of the server, trusting the test authority when secure.
    std::unique_ptr<HttpClient> ClientOf(const TestHttpServer& server,
        TestHttpServer::Transport transport = TestHttpServer::Transport::kTls,
        unsigned int receiveSeconds = kReceiveSeconds)
    {
        // ClientOf defaults to kTls, matching a server built without Options, so the two pair up
        // unless a test asks for a plain server.
        const bool secure = transport == TestHttpServer::Transport::kTls;
        auto client
            = std::make_unique<HttpClient>(kAgent, FromUTF8(server.Address()), secure, kConnectSeconds, receiveSeconds);
        // Only a secure client trusts the test authority; without it the localhost certificate
        // would be refused.
        if (secure)
            client->SetTrustedCaFile(FromUTF8(kTestCaFile));
        return client;
    }

    // Names and values are kept in two parallel lists, so both are added together to keep their
    // indices paired.
    void AddParameter(HttpClientBase& client, const wchar_t* name, const wchar_t* value)
    {
        client.parameterNames.Add(name);
        client.parameterValues.Add(value);
    }

    // The reply's text as UTF-8, or the error's text prefixed with "error: ".
    std::string Exchange(HttpClient& client, const wchar_t* script = L"php/test.php")
    {
        String reply;
        // Retrieve returns null on success and an ErrorInfo otherwise, so a single string lets
        // tests compare success and failure the same way.
        if (ErrorInfo* error = client.Retrieve(script, reply))
            return "error: " + TextOf(error);
        return ToUTF8(reply);
    }

    // Uses the steady clock, so timings are not thrown off by wall-clock changes during a test.
    double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

    // -- The request on the wire ------------------------------------------------------

    TEST(HttpClientRequest, PostsTheFieldsAndTheFileAsAChunkedMultipartForm)
    {
        TestFolder folder;
        // Holds a NUL, a 0xff byte, a CRLF and a boundary-like "--", so the body must carry binary
        // data verbatim. The length 17 is the size of the literal array, its terminating NUL
        // included, so the file also ends in a NUL; without the explicit length the string would
        // stop at the first NUL.
        const std::string fileBytes("QUJD\0\xff\r\n--binary", 17);
        folder.Put("take.b64", fileBytes);
        TestHttpServer server(Answer("ok\n"));
        auto client = ClientOf(server);
        client->ResetRequest();
        AddParameter(*client, L"Rg", L"42");
        // Non-ASCII letters, an ampersand and quotes, which must arrive as the raw UTF-8 bytes
        // shown in the expected parts.
        AddParameter(*client, L"title", L"Gr\u00fc\u00dfe & \"quotes\"");
        // On the wire the empty field is still expected as a part with no bytes, unlike
        // GetRequestBuffer below, which leaves empty values out.
        AddParameter(*client, L"empty", L"");
        AddParameter(*client, L"last", L"z");
        // The expected parts name the file part "userfile" with type application/base64, even
        // though uploadField is set to "package" here.
        client->uploadFile = folder("take.b64");
        client->uploadField = L"package";

        // The handler answers "ok\n"; the client returns each line ending in CRLF, so the reply
        // reads "ok\r\n".
        ASSERT_EQ(Exchange(*client, L"php/upload.php"), "ok\r\n");

        ASSERT_EQ(server.RequestCount(), 1u);
        const RecordedRequest request = server.Requests()[0];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.uri, "/php/upload.php");
        EXPECT_EQ(request.version, "HTTP/1.1");
        EXPECT_EQ(request.Header("User-Agent"), "CuemoraTest/1.0");
        const std::string contentType = request.Header("Content-Type");
        // rfind with position 0 tests for a prefix; together with the next check, the boundary is
        // expected in quotes.
        EXPECT_EQ(contentType.rfind("multipart/form-data; boundary=\"", 0), 0u) << contentType;
        EXPECT_EQ(contentType.back(), '"') << contentType;
        // The body is streamed with chunked encoding, so no Content-Length may accompany it.
        EXPECT_EQ(request.Header("Transfer-Encoding"), "chunked");
        EXPECT_FALSE(request.HasHeader("Content-Length"));

        // An empty partsError means the server could decode the multipart body, so the part checks
        // below are meaningful.
        ASSERT_EQ(request.partsError, "");
        struct Expected {
            const char* name;
            std::string bytes;
            const char* fileName;
            const char* contentType;
        };
        const std::vector<Expected> expected {
            { "Rg", "42", "", "" },
            { "title",
                "Gr\xc3\xbc\xc3\x9f"
                "e & \"quotes\"",
                "", "" },
            { "empty", "", "", "" },
            { "last", "z", "", "" },
            { "userfile", fileBytes, "take.b64", "application/base64" },
        };
        // Parts arrive in the order the parameters were added, with the file last.
        ASSERT_EQ(request.parts.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(expected[i].name);
            EXPECT_EQ(request.parts[i].name, expected[i].name);
            EXPECT_EQ(request.parts[i].bytes, expected[i].bytes);
            EXPECT_EQ(request.parts[i].fileName, expected[i].fileName);
            EXPECT_EQ(request.parts[i].contentType, expected[i].contentType);
        }
    }

    // Even with no fields and no file, the request is still a POST carrying a multipart form.
    TEST(HttpClientRequest, AnExchangeWithoutFieldsStillPostsAFieldlessForm)
    {
        TestHttpServer server(Answer("ok"));
        auto client = ClientOf(server);
        client->ResetRequest();

        ASSERT_EQ(Exchange(*client), "ok\r\n");

        const RecordedRequest request = server.Requests().at(0);
        EXPECT_EQ(request.method, "POST");
        const std::string contentType = request.Header("Content-Type");
        // The boundary is taken from between the first and last quote of Content-Type; the
        // ASSERT_LT requires at least one character between them.
        const std::size_t open = contentType.find('"');
        const std::size_t close = contentType.rfind('"');
        ASSERT_LT(open + 1, close) << contentType;
        const std::string boundary = contentType.substr(open + 1, close - open - 1);
        EXPECT_EQ(request.Header("Transfer-Encoding"), "chunked");
        EXPECT_TRUE(request.parts.empty());
        EXPECT_EQ(request.partsError, "");
        // With no parts at all, the body still holds the closing delimiter "--boundary--".
        EXPECT_NE(request.body.find("--" + boundary + "--"), std::string::npos) << request.body;
    }

    // Whether the prefix or the script has a leading slash, the URI must start with exactly one
    // slash, with the prefix before the script.
    TEST(HttpClientRequest, PathIsPrefixedAndStartsWithOneSlash)
    {
        struct Case {
            const wchar_t* prefix;
            const wchar_t* script;
            const char* uri;
        };
        const Case cases[] = {
            { L"", L"php/register.php", "/php/register.php" },
            { L"", L"/php/register.php", "/php/register.php" },
            { L"cuemora/", L"php/register.php", "/cuemora/php/register.php" },
            { L"/cuemora/", L"php/register.php", "/cuemora/php/register.php" },
        };
        // One plain server and one client serve every case; the prefix is changed before each
        // request, and ResetRequest clears the previous request's state.
        TestHttpServer server(Answer("ok"), Plain());
        auto client = ClientOf(server, TestHttpServer::Transport::kPlain);
        for (const Case& c : cases) {
            client->SetPathPrefix(c.prefix);
            client->ResetRequest();
            EXPECT_EQ(Exchange(*client, c.script), "ok\r\n");
        }
        const std::vector<RecordedRequest> requests = server.Requests();
        // std::size gives the number of cases, 4, so exactly one request per case is expected.
        ASSERT_EQ(requests.size(), std::size(cases));
        for (std::size_t i = 0; i < requests.size(); ++i)
            EXPECT_EQ(requests[i].uri, cases[i].uri);
    }

    // -- Replies ----------------------------------------------------------------------

    TEST(HttpClientReply, LinesComeBackEndingInCrLfWhateverTheStatus)
    {
        // Each case gives a status, the body the server sends, and the text Retrieve should
        // return.
        struct Case {
            int status;
            std::string body;
            String expected;
        };
        // Each LF becomes CRLF, a missing final LF is added, an empty body stays empty, and a CR
        // already before an LF stays, giving "\r\r\n". A status of 500 still yields the body as
        // the reply, not an error.
        const Case cases[] = {
            { 200, "<Success>1</Success>\n<Rg>7</Rg>\n", L"<Success>1</Success>\r\n<Rg>7</Rg>\r\n" },
            { 200, "no final line feed", L"no final line feed\r\n" },
            { 200, "", L"" },
            { 200, "\n\n", L"\r\n\r\n" },
            { 200, "crlf kept\r\n", L"crlf kept\r\r\n" },
            { 200,
                "Gr\xc3\xbc\xc3\x9f"
                "e\n",
                L"Gr\u00fc\u00dfe\r\n" },
            { 500, "server trouble\n", L"server trouble\r\n" },
        };
        // The handler runs on server threads, so the case index is atomic. Requests go one after
        // another, so request n gets case n's body.
        std::atomic<std::size_t> next { 0 };
        TestHttpServer server([&](const RecordedRequest&) {
            const Case& c = cases[next++];
            TestReply reply = TestReply::Text(c.body);
            reply.status = c.status;
            return reply;
        });
        auto client = ClientOf(server);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.body);
            client->ResetRequest();
            String reply;
            // TextOf of a null error is empty, so this asserts that Retrieve succeeded.
            ASSERT_EQ(TextOf(client->Retrieve(L"php/test.php", reply)), "");
            EXPECT_EQ(reply, c.expected);
        }
    }

    TEST(HttpClientReply, Base64RepliesAreDecodedAndANotFoundPageIsAnError)
    {
        // 100 * 1024 + 7 = 102407 bytes, which leaves a remainder of 2 when divided by 3, so the
        // encoding ends in padding. The i * 131 % 251 pattern keeps the bytes varied instead of
        // repeating.
        std::string payload(100 * 1024 + 7, '\0');
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>(i * 131 % 251);
        std::vector<char> encoded(CalculateRequiredEncodeOutputBufferSize(static_cast<unsigned int>(payload.size())));
        Base64EncodeBuffer(payload.data(), static_cast<unsigned int>(payload.size()), encoded.data());

        struct Case {
            const char* what;
            std::string body;
            // The first argument to RetrieveBase64, ranging from 1 to 4096 across the cases, so
            // decoding must not depend on how the reply is split.
            unsigned int chunk;
            std::string bytes;
            std::string error;
        };
        const Case cases[] = {
            { "short, in lines", "QUJD\nRA==\n", 4096, "ABCD", "" },
            { "one byte at a time", "QUJD\nRA==\n", 1, "ABCD", "" },
            { "large, odd chunk", encoded.data(), 1000, payload, "" },
            { "not found page", "<html><h1>404 Not Found</h1></html>", 4096, "", "Base64 data file not found" },
        };
        std::atomic<std::size_t> next { 0 };
        TestHttpServer server([&](const RecordedRequest&) { return TestReply::Text(cases[next++].body); });
        auto client = ClientOf(server);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            client->ResetRequest();
            char* data = nullptr;
            unsigned long size = 0;
            EXPECT_EQ(TextOf(client->RetrieveBase64(c.chunk, L"php/download.php", data, size)), c.error);
            // The caller owns the returned buffer and frees it with delete[]; the unique_ptr also
            // copes with a null pointer.
            const std::unique_ptr<char[]> owned(data);
            // On error data may be null, and std::string must not be built from null, so an empty
            // literal takes its place.
            EXPECT_EQ(std::string(data ? data : "", size), c.bytes);
        }
    }

    // -- Connections ------------------------------------------------------------------

    TEST(HttpClientConnection, AHostWithASchemeConnectsToTheName)
    {
        struct Case {
            bool secure;
            const char* scheme;
            const char* name;
        };
        const Case cases[] = {
            { true, "https://", "localhost" },
            { true, "", "localhost" },
            { true, "https://", "127.0.0.1" },
            { false, "http://", "127.0.0.1" },
            { false, "", "localhost" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.scheme) + c.name);
            // A fresh server per case, so RequestCount checks only that case's single request.
            TestHttpServer server(Answer("ok"), c.secure ? Tls() : Plain());
            const std::string host = std::string(c.scheme) + c.name + ":" + std::to_string(server.Port());
            HttpClient client(kAgent, FromUTF8(host), c.secure, kConnectSeconds, kReceiveSeconds);
            client.SetTrustedCaFile(FromUTF8(kTestCaFile));
            EXPECT_EQ(Exchange(client), "ok\r\n");
            EXPECT_EQ(server.RequestCount(), 1u);
        }
    }

    TEST(HttpClientConnection, KeepsTheConnectionBetweenRequests)
    {
        TestHttpServer server(Answer("ok"));
        auto client = ClientOf(server);
        // No connection exists before the first exchange; one is opened on demand.
        EXPECT_FALSE(client->Connected());
        for (int i = 0; i < 3; ++i) {
            client->ResetRequest();
            ASSERT_EQ(Exchange(*client), "ok\r\n");
            EXPECT_TRUE(client->Connected());
        }
        const std::vector<RecordedRequest> requests = server.Requests();
        ASSERT_EQ(requests.size(), 3u);
        // The client address includes the client's own port, so an equal address means the same
        // TCP connection served all three requests.
        EXPECT_EQ(requests[1].clientAddress, requests[0].clientAddress);
        EXPECT_EQ(requests[2].clientAddress, requests[0].clientAddress);
    }

    // After the server restarts on the same port, the client's kept connection is dead, yet the
    // first request afterwards must still succeed.
    TEST(HttpClientConnection, TheFirstRequestAfterTheServerRestartsSucceeds)
    {
        auto server = std::make_unique<TestHttpServer>(Answer("before"));
        auto client = ClientOf(*server);
        ASSERT_EQ(Exchange(*client), "before\r\n");
        ASSERT_TRUE(client->Connected());

        // The kept connection still leads to the stopped server when the next request goes.
        TestHttpServer::Options samePort = Tls();
        // Takes the old port before the server is destroyed, so the new server can listen where
        // the old one did.
        samePort.port = server->Port();
        // Destroying the server closes its connections and frees the port, which must happen
        // before the new server binds it.
        server.reset();
        TestHttpServer restarted(Answer("after"), samePort);

        client->ResetRequest();
        EXPECT_EQ(Exchange(*client), "after\r\n");
        EXPECT_TRUE(client->Connected());
        // Only the retried request reaches the restarted server.
        EXPECT_EQ(restarted.RequestCount(), 1u);
    }

    TEST(HttpClientConnection, ARequestTheServerHangsUpOnGoesOnceMoreOnlyFromAKeptConnection)
    {
        // Each case says whether a connection is already kept, how many sendings the server hangs
        // up on, whether the request should succeed, and how many sendings should reach the
        // server.
        struct Case {
            const char* what;
            // An earlier request leaves the connection kept.
            bool kept;
            // Of the request's sendings, those the server hangs up on without answering.
            int hangUps;
            bool succeeds;
            std::size_t sendings;
        };
        // A kept connection that is hung up on gets one more try on a new connection (2 sendings).
        // If that try is hung up on too, the request fails. A request on a new connection is not
        // retried (1 sending).
        const Case cases[] = {
            { "kept connection", true, 1, true, 2 },
            { "kept connection, and the new one too", true, 2, false, 2 },
            { "new connection", false, 1, false, 1 },
        };
        TestFolder folder;
        folder.Put("take.b64", "QUJD");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // fetch_sub returns the old value, so the first hangUps requests hang up and later
            // ones answer. Starting at 0 lets the warm-up request on a kept connection succeed.
            std::atomic<int> hangUps { 0 };
            TestHttpServer server([&](const RecordedRequest&) {
                return hangUps.fetch_sub(1) > 0 ? TestReply::HangUp() : TestReply::Text("ok");
            });
            auto client = ClientOf(server);
            if (c.kept) {
                ASSERT_EQ(Exchange(*client), "ok\r\n");
            }
            const std::size_t earlier = server.RequestCount();
            // Set only after the warm-up, so that only the request under test is hung up on.
            hangUps = c.hangUps;
            client->ResetRequest();
            AddParameter(*client, L"Rg", L"42");
            // With an upload file, a retry has to send the whole body again; the checks below look
            // at the last sending's parts.
            client->uploadFile = folder("take.b64");

            const std::string result = Exchange(*client);

            EXPECT_EQ(result.rfind("error: ", 0) != 0, c.succeeds) << result;
            const std::vector<RecordedRequest> requests = server.Requests();
            ASSERT_EQ(requests.size() - earlier, c.sendings);
            const RecordedRequest& last = requests.back();
            ASSERT_NE(last.Part("userfile"), nullptr);
            EXPECT_EQ(last.Part("userfile")->bytes, "QUJD");
            ASSERT_NE(last.Part("Rg"), nullptr);
            EXPECT_EQ(last.Part("Rg")->bytes, "42");
            if (c.kept) {
                // The retry must go out on a new connection, so its client address differs from
                // the first request's.
                EXPECT_NE(last.clientAddress, requests.front().clientAddress);
            }
        }
    }

    // Any zero time-out makes the exchange fail before connecting, so nothing reaches the server.
    TEST(HttpClientConnection, ZeroTimeoutsAreRefused)
    {
        struct Case {
            unsigned int connectSeconds;
            unsigned int receiveSeconds;
        };
        const Case cases[] = { { 0, 5 }, { 5, 0 }, { 0, 0 } };
        TestHttpServer server(Answer("ok"));
        for (const Case& c : cases) {
            HttpClient client(kAgent, FromUTF8(server.Address()), true, c.connectSeconds, c.receiveSeconds);
            EXPECT_EQ(Exchange(client), "error: Zero (infinite) connection timeouts not allowed");
            EXPECT_FALSE(client.Connected());
        }
        EXPECT_EQ(server.RequestCount(), 0u);
    }

    // A missing upload file fails the request, and the connection kept from the earlier request is
    // dropped.
    TEST(HttpClientConnection, AnUnreadableUploadFileFailsTheRequestAndClosesTheConnection)
    {
        TestFolder folder;
        TestHttpServer server(Answer("ok"));
        auto client = ClientOf(server);
        ASSERT_EQ(Exchange(*client), "ok\r\n");

        client->ResetRequest();
        client->uploadFile = folder("missing.b64");
        const std::string result = Exchange(*client);
        EXPECT_EQ(result.rfind("error: ", 0), 0u) << result;
        // The error text must name the file.
        EXPECT_NE(result.find("missing.b64"), std::string::npos) << result;
        EXPECT_FALSE(client->Connected());
        // Only the warm-up request was sent; the failing request never reached the server.
        EXPECT_EQ(server.RequestCount(), 1u);
    }

    // InitialiseHttp may run twice and TerminateHttp twice; after a new InitialiseHttp the client
    // still works.
    TEST(HttpClientConnection, InitialiseAndTerminateMayBeRepeated)
    {
        EXPECT_EQ(TextOf(HttpClient::InitialiseHttp()), "");
        EXPECT_EQ(TextOf(HttpClient::InitialiseHttp()), "");
        HttpClient::TerminateHttp();
        HttpClient::TerminateHttp();
        EXPECT_EQ(TextOf(HttpClient::InitialiseHttp()), "");

        TestHttpServer server(Answer("ok"));
        auto client = ClientOf(server);
        EXPECT_EQ(Exchange(*client), "ok\r\n");
    }

    // -- Certificates -----------------------------------------------------------------

    TEST(HttpClientCertificates, OnlyAVerifiedCertificateForTheHostIsAccepted)
    {
        // Each case gives the certificate the server presents, the CA file the client trusts, the
        // host name it connects to, and whether it should connect; for refusals, what the error
        // should say the program trusts.
        struct Case {
            const char* what;
            Testing::CertificateFiles certificate;
            const char* trustedCaFile;
            const char* hostName;
            bool accepted;
            // What a refusal says the program trusts.
            const char* trusted;
        };
        // When a CA file is trusted, the refusal is expected to name it in addition to the
        // system's authorities.
        const std::string caFileNamed = std::string("and the one in ") + kTestCaFile;
        const Case cases[] = {
            { "signed by the trusted authority", Testing::kLocalhostCertificate, kTestCaFile, "127.0.0.1", true, "" },
            { "same, reached by name", Testing::kLocalhostCertificate, kTestCaFile, "localhost", true, "" },
            { "authority not trusted", Testing::kLocalhostCertificate, "", "127.0.0.1", false,
                "the system's certificate authorities only" },
            { "self-signed", Testing::kSelfSignedCertificate, kTestCaFile, "127.0.0.1", false, caFileNamed.c_str() },
            { "self-signed, nothing trusted", Testing::kSelfSignedCertificate, "", "localhost", false,
                "the system's certificate authorities only" },
            { "another host's", Testing::kOtherHostCertificate, kTestCaFile, "localhost", false, caFileNamed.c_str() },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            TestHttpServer server(Answer("ok"), Tls(c.certificate));
            const std::string host = std::string(c.hostName) + ":" + std::to_string(server.Port());
            HttpClient client(kAgent, FromUTF8(host), true, kConnectSeconds, kReceiveSeconds);
            // With an empty trustedCaFile, the expected refusal speaks of the system's certificate
            // authorities only.
            client.SetTrustedCaFile(FromUTF8(c.trustedCaFile));
            const std::string result = Exchange(client);
            if (c.accepted) {
                EXPECT_EQ(result, "ok\r\n");
                EXPECT_EQ(server.RequestCount(), 1u);
            } else {
                EXPECT_EQ(result.rfind("error: ", 0), 0u) << result;
                EXPECT_NE(result.find("The server's certificate is not trusted"), std::string::npos) << result;
                EXPECT_NE(result.find(c.trusted), std::string::npos) << result;
                // A refused certificate leaves no connection and no request on the server.
                EXPECT_FALSE(client.Connected());
                EXPECT_EQ(server.RequestCount(), 0u);
            }
        }
    }

    // -- Time-outs and cancellation ---------------------------------------------------

    TEST(HttpClientTimeout, ASilentServerFailsAfterTheReceiveTimeoutAndTheNextRequestReconnects)
    {
        // exchange(false) returns true exactly once, so only the first request gets no answer.
        std::atomic<bool> first { true };
        TestHttpServer server([&](const RecordedRequest&) {
            return first.exchange(false) ? TestReply::Silent() : TestReply::Text("ok");
        });
        auto client = ClientOf(server, TestHttpServer::Transport::kTls, kShortReceiveSeconds);

        const Clock::time_point start = Clock::now();
        const std::string result = Exchange(*client);
        const double seconds = SecondsSince(start);
        // The receive time-out is reported as "Request cancelled", the same text as a cancel from
        // another thread.
        EXPECT_EQ(result, "error: Request cancelled");
        EXPECT_GE(seconds, kShortReceiveSeconds * 0.9);
        // At least 0.9 s and less than 1 * 3 + 2 = 5 s, scaled for slow builds by WithBuildMargin.
        EXPECT_LT(seconds, Orvex::Testing::WithBuildMargin(kShortReceiveSeconds * 3.0 + 2.0));
        EXPECT_FALSE(client->Connected());

        client->ResetRequest();
        EXPECT_EQ(Exchange(*client), "ok\r\n");
        EXPECT_TRUE(client->Connected());
        const std::vector<RecordedRequest> requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        // After the time-out the next request must use a new connection.
        EXPECT_NE(requests[1].clientAddress, requests[0].clientAddress);
    }

    // A listening socket whose connections are never accepted: the system completes them,
    // and nothing is ever said on them.
    class MuteListener {
    public:
        // Binds the loopback address with port 0, so the system picks a free port, which
        // getsockname reads back. If any step fails, m_port stays 0, which the test asserts
        // against.
        MuteListener()
        {
            m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            // The backlog of 8 lets the system complete incoming connections even though accept is
            // never called.
            if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(m_socket, 8) == 0
                && ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
                m_port = ntohs(address.sin_port);
        }
        // Closing the socket also drops the connections that were never accepted.
        ~MuteListener() { ::close(m_socket); }

        MuteListener(const MuteListener&) = delete;
        MuteListener& operator=(const MuteListener&) = delete;

        unsigned short Port() const { return m_port; }

    private:
        int m_socket;
        unsigned short m_port = 0;
    };

    // The TCP connection completes in the backlog but nothing answers after it. The wait must be
    // bounded by the 2 s connect time-out, not the 1 s receive time-out, and must give an error
    // other than "Request cancelled".
    TEST(HttpClientTimeout, TheOpeningOfAConnectionHasTheConnectTimeout)
    {
        MuteListener listener;
        ASSERT_NE(listener.Port(), 0);
        constexpr unsigned int kConnectSecondsLongerThanReceive = 2;
        HttpClient client(kAgent, FromUTF8("127.0.0.1:" + std::to_string(listener.Port())), true,
            kConnectSecondsLongerThanReceive, kShortReceiveSeconds);

        const Clock::time_point start = Clock::now();
        const std::string result = Exchange(client);
        const double seconds = SecondsSince(start);
        EXPECT_EQ(result.rfind("error: ", 0), 0u) << result;
        EXPECT_NE(result, "error: Request cancelled");
        EXPECT_GE(seconds, kConnectSecondsLongerThanReceive * 0.9);
        // Between 1.8 s and 3 s, scaled by WithBuildMargin.
        EXPECT_LT(seconds, Orvex::Testing::WithBuildMargin(kConnectSecondsLongerThanReceive * 1.5));
        EXPECT_FALSE(client.Connected());
    }

    TEST(HttpClientTimeout, ASlowUploadThatKeepsMovingIsNotCancelled)
    {
        // The receive time-out and the upload grow with the build's slowness together: the
        // upload always outlasts the time-out, and no stall of a slow build between two
        // pieces comes near it.
        const double margin = Orvex::Testing::kBuildSlowdown;
        // Truncates to whole seconds; with a slowdown of 1 this is 1 s.
        const auto receiveSeconds = static_cast<unsigned int>(kShortReceiveSeconds * margin);
        TestFolder folder;
        // 1536 KiB scaled by the same slowdown as the time-out, so the two stay in proportion.
        const std::string fileBytes(static_cast<std::size_t>(1536 * 1024 * margin), 'Q');
        folder.Put("large.b64", fileBytes);
        TestHttpServer::Options slowReader;
        // 1536 KiB / 16 KiB = 96 pieces with 20 ms pauses: about 1.9 s of pauses at a slowdown of
        // 1. That is longer than the 1 s time-out, yet each pause is far shorter than it.
        slowReader.readPieceBytes = 16 * 1024;
        slowReader.readPauseMs = 20;
        TestHttpServer server(Answer("stored"), slowReader);
        auto client = ClientOf(server, TestHttpServer::Transport::kTls, receiveSeconds);
        client->uploadFile = folder("large.b64");

        const Clock::time_point start = Clock::now();
        ASSERT_EQ(Exchange(*client), "stored\r\n");
        // The upload outlasts 1.2 times the receive time-out, so the time-out must measure
        // inactivity, not total time.
        EXPECT_GT(SecondsSince(start), receiveSeconds * 1.2);
        const RecordedRequest request = server.Requests().at(0);
        ASSERT_NE(request.Part("userfile"), nullptr);
        EXPECT_EQ(request.Part("userfile")->bytes.size(), fileBytes.size());
    }

    TEST(HttpClientCancel, AnotherThreadCancelsTheRunningRequest)
    {
        std::atomic<bool> first { true };
        TestHttpServer server([&](const RecordedRequest&) {
            return first.exchange(false) ? TestReply::Silent() : TestReply::Text("ok");
        });
        auto client = ClientOf(server);

        std::string result;
        const Clock::time_point start = Clock::now();
        // Runs the exchange on its own thread, because Exchange blocks until the request ends.
        std::thread requester([&] { result = Exchange(*client); });
        // Waits until the server has the request, so the cancel hits a request in progress rather
        // than one not yet sent.
        const bool arrived = server.WaitForRequests(1);
        client->CancelRequest();
        requester.join();

        ASSERT_TRUE(arrived);
        EXPECT_EQ(result, "error: Request cancelled");
        // Cancelling must end the request well before the 5 s receive time-out: under 2.5 s,
        // scaled.
        EXPECT_LT(SecondsSince(start), Orvex::Testing::WithBuildMargin(kReceiveSeconds * 0.5));
        EXPECT_FALSE(client->Connected());

        // After a cancel the client is usable again; the second request gets a normal answer.
        client->ResetRequest();
        EXPECT_EQ(Exchange(*client), "ok\r\n");
    }

    // -- Upload progress --------------------------------------------------------------

    TEST(HttpClientTransferObserver, FollowsTheBodyToItsTotal)
    {
        TestFolder folder;
        // 300 KiB + 5 bytes, so the body goes out in several pieces.
        folder.Put("take.b64", std::string(300 * 1024 + 5, 'A'));
        TestHttpServer server(Answer("ok"));
        auto client = ClientOf(server);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
        client->SetTransferObserver([&](std::uint64_t sent, std::uint64_t total) { calls.emplace_back(sent, total); });
        AddParameter(*client, L"Rg", L"42");
        client->uploadFile = folder("take.b64");

        ASSERT_EQ(Exchange(*client), "ok\r\n");

        // The body as the server recorded it, chunked encoding undone, is the total the observer
        // must report.
        const std::uint64_t bodySize = server.Requests().at(0).body.size();
        ASSERT_FALSE(calls.empty());
        // The final call reports the whole body as sent.
        EXPECT_EQ(calls.back(), std::make_pair(bodySize, bodySize));
        std::uint64_t previous = 0;
        for (const auto& [sent, total] : calls) {
            EXPECT_EQ(total, bodySize);
            EXPECT_GE(sent, previous);
            // The sent count never goes backwards and grows by at most 64 KiB between calls.
            EXPECT_LE(sent - previous, 64u * 1024u);
            previous = sent;
        }
    }

    // -- The ready-made request body --------------------------------------------------

    TEST(HttpClientRequestBuffer, BuildsTheExactMultipartBody)
    {
        // Each text field part carries these type and transfer-encoding lines before its value.
        const std::string typeLines
            = "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
        // The file part uses uploadField as its name and the file's own name, with a Base64
        // transfer encoding.
        const std::string fileHeader
            = "--X\r\nContent-Disposition: form-data; name=\"package\"; filename=\"take.b64\"\r\n"
              "Content-Type: application/base64\r\nContent-Transfer-Encoding: Base64\r\n\r\n";
        struct Case {
            const char* what;
            std::vector<std::pair<const wchar_t*, const wchar_t*>> parameters;
            bool withFile;
            std::string expected;
        };
        // Fields come in order, then the file part, then "--X--". An empty value leaves out its
        // whole part, and a body whose first emitted part follows a skipped empty value, or that
        // has no parts at all, begins with a CRLF.
        const Case cases[] = {
            { "a = 1, b = 2", { { L"a", L"1" }, { L"b", L"2" } }, false,
                "--X\r\nContent-Disposition: form-data; name=\"a\"\r\n" + typeLines + "1\r\n"
                    + "--X\r\nContent-Disposition: form-data; name=\"b\"\r\n" + typeLines + "2\r\n--X--" },
            { "a = 1 and a file", { { L"a", L"1" } }, true,
                "--X\r\nContent-Disposition: form-data; name=\"a\"\r\n" + typeLines + "1\r\n" + fileHeader
                    + "QUJD\r\n--X--" },
            { "only a file", {}, true, fileHeader + "QUJD\r\n--X--" },
            { "an empty value is left out", { { L"a", L"" }, { L"b", L"2" } }, false,
                "\r\n--X\r\nContent-Disposition: form-data; name=\"b\"\r\n" + typeLines + "2\r\n--X--" },
            { "nothing", {}, false, "\r\n--X--" },
        };
        TestFolder folder;
        folder.Put("take.b64", "QUJD");
        // GetRequestBuffer builds the body without connecting, so the host is never reached.
        HttpClient client(kAgent, L"localhost", true, kConnectSeconds, kReceiveSeconds);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            client.ResetRequest();
            for (const auto& [name, value] : c.parameters)
                AddParameter(client, name, value);
            if (c.withFile) {
                client.uploadFile = folder("take.b64");
                client.uploadField = L"package";
            }
            const char* buffer = nullptr;
            unsigned long size = 0;
            // The caller supplies the boundary, here "X".
            ASSERT_EQ(TextOf(client.GetRequestBuffer(L"X", buffer, size)), "");
            // The caller owns the returned buffer and frees it with delete[].
            const std::unique_ptr<const char[]> owned(buffer);
            EXPECT_EQ(std::string(buffer, size), c.expected);
            // Building the body is expected to consume the parameters and the upload file.
            EXPECT_EQ(client.parameterNames.Count(), 0u);
            EXPECT_TRUE(client.uploadFile.IsEmpty());
        }
    }

    TEST(HttpClientRequestBuffer, AnUnreadableFileIsAnError)
    {
        TestFolder folder;
        HttpClient client(kAgent, L"localhost", true, kConnectSeconds, kReceiveSeconds);
        AddParameter(client, L"a", L"1");
        client.uploadFile = folder("missing.b64");
        const char* buffer = nullptr;
        unsigned long size = 0;
        EXPECT_NE(TextOf(client.GetRequestBuffer(L"X", buffer, size)), "");
        // On error no buffer is returned.
        EXPECT_EQ(buffer, nullptr);
    }

    // -- The request's steps, over a fake platform part ---------------------------------

    // Records the calls made on it; the step named in `failing` fails.
    class FakeImp final : public HttpClientImpInterface {
    public:
        explicit FakeImp(std::string failing)
            : m_failing(std::move(failing))
        {
        }

        // The names of the steps, in the order the client called them.
        std::vector<std::string> calls;
        // The total the fake reports to the body observer during SendPost.
        std::uint64_t bodySize = 1000;

        HttpClientBase* GetParentClient() const override { return nullptr; }
        ErrorInfo* OpenConnection() override { return Step("OpenConnection"); }
        ErrorInfo* CloseConnection() override { return Step("CloseConnection"); }
        ErrorInfo* PreparePost() override { return Step("PreparePost"); }
        // Reports progress in 100-byte steps, 10 calls for 1000 bytes, before recording the step,
        // so the observer runs even when SendPost then fails.
        ErrorInfo* SendPost(String) override
        {
            for (std::uint64_t sent = 100; sent <= bodySize; sent += 100)
                if (m_observer)
                    m_observer(sent, bodySize);
            return Step("SendPost");
        }
        ErrorInfo* RetrieveReply(String& reply) override
        {
            // Sets the reply first, so on success the client gets one CRLF-ended line.
            reply = L"text\r\n";
            return Step("RetrieveReply(text)");
        }
        ErrorInfo* RetrieveReply(int, char*&, unsigned long&) override { return Step("RetrieveReply(Base64)"); }
        ErrorInfo* CleanupPost() override { return Step("CleanupPost"); }
        // Only recorded, never failed, because the client calls it while handling a failure.
        void CancelRequest() override { calls.push_back("CancelRequest"); }
        bool RequestCancelled() const override { return false; }
        std::uint64_t TransferActivity() const override { return 0; }
        bool Connecting() const override { return false; }
        // Keeps the observer the client installs, for SendPost to feed.
        void SetBodyObserver(BodyObserver observer) override { m_observer = std::move(observer); }

    private:
        // Records the step, then fails only the one named in m_failing; with an empty m_failing no
        // step fails, since every step name is non-empty.
        ErrorInfo* Step(const std::string& name)
        {
            calls.push_back(name);
            return name == m_failing ? MakeError(FromUTF8(name + " failed")) : nullptr;
        }

        std::string m_failing;
        BodyObserver m_observer;
    };

    // Passes a FakeImp to the HttpClient constructor that takes a platform part, so all of the
    // client's network steps go to the fake.
    class FakeClient final : public HttpClient {
    public:
        explicit FakeClient(std::unique_ptr<FakeImp> imp)
            : HttpClient(kAgent, L"localhost", true, kConnectSeconds, kReceiveSeconds, std::move(imp))
        {
        }

        // Collects each reported percentage for the progress test.
        void ReportProgress(int percent) override { percents.push_back(percent); }

        std::vector<int> percents;
    };

    TEST(HttpClientSteps, RunInOrderAndAFailureClosesTheConnection)
    {
        using Calls = std::vector<std::string>;
        // A successful request: open, prepare, send, read the text reply, clean up; the connection
        // stays open for the next request.
        const Calls happy { "OpenConnection", "PreparePost", "SendPost", "RetrieveReply(text)", "CleanupPost" };
        struct Case {
            const char* failing;
            Calls calls;
            bool connected;
        };
        // A failed OpenConnection stops at once. A failure in any later step, CleanupPost
        // included, is still followed by CleanupPost, then CancelRequest and CloseConnection,
        // which leaves the client disconnected.
        const Case cases[] = {
            { "", happy, true },
            { "OpenConnection", { "OpenConnection" }, false },
            { "PreparePost", { "OpenConnection", "PreparePost", "CleanupPost", "CancelRequest", "CloseConnection" },
                false },
            { "SendPost",
                { "OpenConnection", "PreparePost", "SendPost", "CleanupPost", "CancelRequest", "CloseConnection" },
                false },
            { "RetrieveReply(text)",
                { "OpenConnection", "PreparePost", "SendPost", "RetrieveReply(text)", "CleanupPost", "CancelRequest",
                    "CloseConnection" },
                false },
            { "CleanupPost",
                { "OpenConnection", "PreparePost", "SendPost", "RetrieveReply(text)", "CleanupPost", "CancelRequest",
                    "CloseConnection" },
                false },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.failing);
            auto owned = std::make_unique<FakeImp>(c.failing);
            // The reference is taken before ownership moves to the client, which keeps the FakeImp
            // alive for the rest of the case.
            FakeImp& imp = *owned;
            FakeClient client(std::move(owned));
            String reply;
            const std::string error = TextOf(client.Retrieve(L"php/test.php", reply));
            // *c.failing is non-zero for a non-empty name; the expected error text is the step
            // name followed by " failed".
            EXPECT_EQ(error, *c.failing ? std::string(c.failing) + " failed" : "");
            EXPECT_EQ(imp.calls, c.calls);
            EXPECT_EQ(client.Connected(), c.connected);
        }
    }

    TEST(HttpClientSteps, ProgressIsReportedFromZeroToAHundredPercent)
    {
        auto owned = std::make_unique<FakeImp>("");
        FakeClient client(std::move(owned));
        // progressSize matches the fake's 1000-byte body.
        client.progressSize = 1000;
        client.progressDuration = 40;
        client.progressStep = 10;
        String reply;

        ASSERT_EQ(TextOf(client.Retrieve(L"php/upload.php", reply)), "");

        // Progress starts at 0, ends at 100 and rises strictly in between, so no percentage is
        // reported twice.
        ASSERT_GE(client.percents.size(), 2u);
        EXPECT_EQ(client.percents.front(), 0);
        EXPECT_EQ(client.percents.back(), 100);
        for (std::size_t i = 1; i < client.percents.size(); ++i)
            EXPECT_GT(client.percents[i], client.percents[i - 1]);
        // A completed request resets progressSize to 0.
        EXPECT_EQ(client.progressSize, 0u);
    }

} // namespace
} // namespace Orvex
