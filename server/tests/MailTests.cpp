/*
 * Tests the server's mail path end to end. BuildMail turns a subject and lines of text into an
 * OutgoingMail with a plain and an HTML body. A Mailer made by Mailer::Make from a MailConfig
 * either writes each message as an .eml file into an outbox folder or hands it to an SMTP relay,
 * here an SmtpSink on the loopback. Helpers build both kinds of configuration and one invitation
 * whose content exercises escaping and header encoding, and ExpectCompleteInvitation applies the
 * same checks whichever transport delivered it. Other tests feed bad addresses, senders and relay
 * settings and check that errors never carry the body, the code or the password.
 */
#include "server/mail/MailBuilder.h"
#include "server/mail/Mailer.h"
#include "server/security/Codes.h"
#include "server/testing/ReceivedMail.h"
#include "server/testing/SmtpSink.h"

#include "net/testing/TestCertificates.h"
#include "storage/testing/TestFolder.h"

#include <Poco/String.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

namespace CuemoraServer {
namespace {

    using Orvex::Testing::TestFolder;
    using Orvex::Testing::TextOf;
    using Testing::SmtpSink;

    constexpr const char* kFromAddress = "server@cuemora.test";
    // Markup that must stay verbatim in the plain part and arrive escaped in the HTML part.
    constexpr const char* kHostile = "<script>alert(1)</script>";
    // Searched for in delivered bodies and in error texts, so it must be a string that occurs
    // nowhere else.
    constexpr const char* kCode = "P7KQ2MZX9HW";
    // Contains a space, a colon, an asterisk and an ampersand, so the SMTP tests show the password
    // reaches the relay unchanged by either login encoding.
    constexpr const char* kPassword = "pa55 word:with*odd&chars";

    // Builds three body lines: a marker sentence, the hostile markup and the code. The recipient's
    // display name has non-ASCII letters so the To header must be RFC 2047 encoded.
    OutgoingMail InvitationTo(const std::string& address)
    {
        OutgoingMail mail = BuildMail("Your invitation",
            { "Msg1: you are invited to Hamlet.", kHostile, std::string("Production code: ") + kCode });
        mail.to = { address, "Zoë Müller" };
        return mail;
    }

    // Sets an outbox folder and no relay host, so the mailer built from it writes files instead of
    // connecting anywhere.
    MailConfig OutboxConfig(const TestFolder& folder)
    {
        MailConfig config;
        config.fromAddress = kFromAddress;
        config.fromName = "Cuemora Server";
        config.outboxFolder = folder.Native("outbox");
        return config;
    }

    // Points the relay at the sink's port on the loopback and trusts the test CA. The user and
    // password are what the SMTP tests expect to see recorded by the sink.
    MailConfig RelayConfig(const SmtpSink& sink, SmtpRelayConfig::Login login)
    {
        MailConfig config;
        config.fromAddress = kFromAddress;
        config.fromName = "Cuemora Server";
        config.relay.host = "127.0.0.1";
        config.relay.port = sink.Port();
        config.relay.caFile = Orvex::Testing::kTestCaFile;
        config.relay.login = login;
        config.relay.user = "mailer";
        config.relay.password = kPassword;
        config.relay.heloName = "server.cuemora.test";
        config.relay.timeout = std::chrono::seconds(5);
        return config;
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void. On failure the result stays null, and every caller checks it with
    // ASSERT_TRUE.
    std::unique_ptr<Mailer> MakeMailer(const MailConfig& config)
    {
        std::unique_ptr<Mailer> mailer;
        EXPECT_EQ(TextOf(Mailer::Make(config, mailer)), "");
        return mailer;
    }

    std::vector<std::string> EmlFiles(const TestFolder& folder)
    {
        std::vector<std::string> names;
        // directory_iterator throws if the outbox is missing and gives no order, so callers only
        // count names or check each one. Any leftover temporary file would be counted as well.
        for (const auto& entry : std::filesystem::directory_iterator(folder.Native("outbox")))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // "<yyyymmdd>T<hhmmssmmm>Z-<ten code characters>.eml" (std::regex trips a false
    // warning of the compiler in the sanitizer builds).
    bool IsOutboxName(const std::string& name)
    {
        // 'd' a decimal digit, 'c' a character of the code alphabet, anything else itself.
        const std::string shape = "ddddddddTdddddddddZ-cccccccccc.eml";
        // The shape is 8 digits, 'T', 9 digits, 'Z', '-', 10 code characters and ".eml", which is
        // 34 characters. A name of any other length fails here before the per-character loop.
        if (name.size() != shape.size())
            return false;
        for (std::size_t i = 0; i < shape.size(); ++i) {
            const char c = name[i];
            const bool fits = shape[i] == 'd' ? c >= '0' && c <= '9'
                : shape[i] == 'c'             ? kCodeAlphabet.find(c) != std::string_view::npos
                                              : c == shape[i];
            if (!fits)
                return false;
        }
        return true;
    }

    // The checks every delivered invitation must pass, whichever transport carried it.
    void ExpectCompleteInvitation(const std::string& raw)
    {
        // A name outside ASCII travels as RFC 2047 words.
        EXPECT_NE(raw.find("\r\nTo: \"=?UTF-8?q?Zo=C3=AB_M=C3=BCller?=\" <zoe@example.test>\r\n"), std::string::npos);
        // The raw text was already checked above for the encoded To line. From here on, headers
        // are compared in their decoded form.
        const Testing::ReceivedMail mail = Testing::ReadMail("invitation", raw);
        EXPECT_EQ(mail.Header("From"), std::string("\"Cuemora Server\" <") + kFromAddress + ">");
        EXPECT_EQ(mail.Header("To"), "\"Zoë Müller\" <zoe@example.test>");
        EXPECT_EQ(mail.subject, "Your invitation");
        EXPECT_EQ(mail.Header("Mime-Version"), "1.0");
        EXPECT_TRUE(mail.headers.has("Date"));
        // Only the domain part is fixed; the local part varies from message to message.
        EXPECT_TRUE(mail.Header("Message-ID").ends_with("@cuemora.test>"));
        EXPECT_EQ(mail.Header("Content-Type").find("multipart/alternative; boundary="), 0u);
        // Exactly two parts are expected, plain first and HTML second, so the indexing below is
        // safe only after this assert.
        ASSERT_EQ(mail.parts.size(), 2u);
        const Testing::MailPart& plain = mail.parts[0];
        const Testing::MailPart& html = mail.parts[1];
        EXPECT_EQ(plain.contentType, "text/plain; charset=UTF-8");
        EXPECT_EQ(html.contentType, "text/html; charset=UTF-8");
        for (const Testing::MailPart* part : { &plain, &html }) {
            EXPECT_NE(part->body.find("Msg1: you are invited to Hamlet."), std::string::npos) << part->contentType;
            EXPECT_NE(part->body.find(kCode), std::string::npos) << part->contentType;
        }
        EXPECT_NE(plain.body.find(kHostile), std::string::npos);
        // No raw "<script" may appear anywhere in the HTML part, while the next check finds its
        // escaped form.
        EXPECT_EQ(html.body.find("<script"), std::string::npos);
        EXPECT_NE(html.body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    }

    TEST(ServerMailBuilder, EscapesInHtmlWhatThePlainPartKeepsVerbatim)
    {
        struct Case {
            const char* text;
            const char* html;
        };
        // Each pair gives the input line and its expected HTML form. The last case shows non-ASCII
        // text passes through EscapeHtml unchanged.
        const Case cases[] = {
            { kHostile, "&lt;script&gt;alert(1)&lt;/script&gt;" },
            { "Tom & \"Jerry\"", "Tom &amp; &quot;Jerry&quot;" },
            { "it's <b>bold</b>", "it&#39;s &lt;b&gt;bold&lt;/b&gt;" },
            { "<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;" },
            { "Zoë € 日本", "Zoë € 日本" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            EXPECT_EQ(EscapeHtml(c.text), c.html);
            const OutgoingMail mail = BuildMail("Subject", { c.text });
            // Each input line becomes its own paragraph, so the escaped text is expected inside a
            // single p element.
            EXPECT_NE(mail.htmlBody.find(std::string("<p>") + c.html + "</p>"), std::string::npos);
            EXPECT_NE(mail.plainBody.find(c.text), std::string::npos);
        }
    }

    TEST(ServerMailBuilder, EscapesTheSubjectInTheHtmlTitle)
    {
        // The subject field itself stays unescaped; only its copy in the HTML title is escaped.
        const OutgoingMail mail = BuildMail("A <b> & c", {});
        EXPECT_EQ(mail.subject, "A <b> & c");
        EXPECT_NE(mail.htmlBody.find("<title>A &lt;b&gt; &amp; c</title>"), std::string::npos);
    }

    TEST(ServerMailBuilder, TurnsTheApplicationsLineBreaksIntoLineBreaksOfBothParts)
    {
        // "<br />", "<BR>", "<br/>" and "\n" are all treated as line breaks. The space after the
        // leading break is dropped, as the expected "\r\nIf" shows.
        const OutgoingMail mail
            = BuildMail("S", { "<br /> If you have not installed it<BR>download it<br/>here\nnow", "second" });
        // In HTML each break becomes "<br />" plus CRLF, and separate lines become paragraphs
        // joined by CRLF.
        EXPECT_NE(
            mail.htmlBody.find("<p><br />\r\nIf you have not installed it<br />\r\ndownload it<br />\r\nhere<br />"
                               "\r\nnow</p>\r\n<p>second</p>"),
            std::string::npos);
        // In the plain part each break becomes CRLF, and separate lines are separated by a blank
        // line (CRLF CRLF).
        EXPECT_NE(mail.plainBody.find("\r\nIf you have not installed it\r\ndownload it\r\nhere\r\nnow\r\n\r\nsecond"),
            std::string::npos);
        EXPECT_EQ(mail.plainBody.find("<br"), std::string::npos);
    }

    TEST(ServerMailOutbox, WritesACompleteMessage)
    {
        TestFolder folder;
        const auto mailer = MakeMailer(OutboxConfig(folder));
        ASSERT_TRUE(mailer);
        ASSERT_EQ(TextOf(mailer->Send(InvitationTo("zoe@example.test"))), "");
        const std::vector<std::string> names = EmlFiles(folder);
        ASSERT_EQ(names.size(), 1u);
        ExpectCompleteInvitation(folder.Get("outbox/" + names[0]));
    }

    TEST(ServerMailOutbox, NamesEachMessageByTimeAndRandomAndLeavesNoTemporary)
    {
        TestFolder folder;
        const auto mailer = MakeMailer(OutboxConfig(folder));
        ASSERT_TRUE(mailer);
        constexpr int kMessages = 5;
        // Five sends in quick succession need five distinct names, or a later file would replace
        // an earlier one and the count below would fall short.
        for (int i = 0; i < kMessages; ++i)
            ASSERT_EQ(TextOf(mailer->Send(InvitationTo("zoe@example.test"))), "");
        const std::vector<std::string> names = EmlFiles(folder);
        EXPECT_EQ(names.size(), static_cast<std::size_t>(kMessages));
        // Checking every name also catches a temporary file left behind, since it would not fit
        // the outbox shape.
        for (const std::string& name : names)
            EXPECT_TRUE(IsOutboxName(name)) << name;
    }

    TEST(ServerMailOutbox, EncodesAUnicodeSubject)
    {
        TestFolder folder;
        const auto mailer = MakeMailer(OutboxConfig(folder));
        ASSERT_TRUE(mailer);
        OutgoingMail mail = BuildMail("Einladung für Zoë", { "Hallo" });
        mail.to.address = "zoe@example.test";
        ASSERT_EQ(TextOf(mailer->Send(mail)), "");
        const std::string raw = folder.Get("outbox/" + EmlFiles(folder).at(0));
        // Q-encoding writes the space as '_' and each UTF-8 byte of ü and ë as =XX.
        EXPECT_NE(raw.find("Subject: =?UTF-8?q?Einladung_f=C3=BCr_Zo=C3=AB?="), std::string::npos);
    }

    TEST(ServerMailHeaders, RefusesLineBreaksAndExtraRecipientsInHeaders)
    {
        struct Case {
            const char* what;
            std::function<void(OutgoingMail&)> spoil;
        };
        // Each case corrupts one field of an otherwise valid invitation. Most try to smuggle an
        // extra header or recipient; two give an address with no domain or no address at all.
        const Case cases[] = {
            { "CRLF in the address", [](OutgoingMail& s) { s.to.address = "zoe@example.test\r\nBcc: x@evil.test"; } },
            { "LF in the address", [](OutgoingMail& s) { s.to.address = "zoe@example.test\nBcc: x@evil.test"; } },
            { "second address", [](OutgoingMail& s) { s.to.address = "zoe@example.test>, <x@evil.test"; } },
            { "address list", [](OutgoingMail& s) { s.to.address = "zoe@example.test,x@evil.test"; } },
            { "no domain", [](OutgoingMail& s) { s.to.address = "zoe@"; } },
            { "no address", [](OutgoingMail& s) { s.to.address = ""; } },
            { "CR in the name", [](OutgoingMail& s) { s.to.displayName = "Zoe\rBcc: x@evil.test"; } },
            { "LF in the subject", [](OutgoingMail& s) { s.subject = "Hello\nBcc: x@evil.test"; } },
            { "CRLF in the subject", [](OutgoingMail& s) { s.subject = "Hello\r\n\r\nbody"; } },
            { "NUL in the subject", [](OutgoingMail& s) { s.subject = std::string("Hello\0x", 7); } },
        };
        TestFolder folder;
        const auto mailer = MakeMailer(OutboxConfig(folder));
        ASSERT_TRUE(mailer);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            OutgoingMail mail = InvitationTo("zoe@example.test");
            c.spoil(mail);
            const std::string error = TextOf(mailer->Send(mail));
            EXPECT_NE(error, "");
            // The error must not echo the injected text, so no part of it ends up in a log.
            EXPECT_EQ(error.find("evil"), std::string::npos);
        }
        // Not one of the ten refused sends may leave a file in the outbox.
        EXPECT_TRUE(EmlFiles(folder).empty());
    }

    TEST(ServerMailHeaders, RefusesAConfigurationWithABadSender)
    {
        TestFolder folder;
        // The four bad senders are empty, missing '@', carrying an injected header, and a space in
        // the local part. Make must refuse each one and leave the pointer null.
        for (const char* from : { "", "server", "server@cuemora.test\r\nBcc: x@evil.test", "a b@c.test" }) {
            SCOPED_TRACE(from);
            MailConfig config = OutboxConfig(folder);
            config.fromAddress = from;
            std::unique_ptr<Mailer> mailer;
            EXPECT_NE(TextOf(Mailer::Make(config, mailer)), "");
            EXPECT_FALSE(mailer);
        }
    }

    TEST(ServerMailOutbox, ReportsAFailedWriteWithoutTheMessage)
    {
        TestFolder folder;
        const auto mailer = MakeMailer(OutboxConfig(folder));
        ASSERT_TRUE(mailer);
        // The outbox is removed after the mailer was made, so the failure happens at Send time.
        std::filesystem::remove_all(folder.Native("outbox"));
        const std::string error = TextOf(mailer->Send(InvitationTo("zoe@example.test")));
        // The error names the outbox but carries nothing from the message itself.
        EXPECT_NE(error.find("outbox"), std::string::npos) << error;
        EXPECT_EQ(error.find(kCode), std::string::npos) << error;
        EXPECT_EQ(error.find("Hamlet"), std::string::npos) << error;
    }

    TEST(ServerMailSmtp, DeliversOverStartTlsWithEitherLogin)
    {
        struct Case {
            SmtpRelayConfig::Login login;
            const char* method;
        };
        // Runs the whole exchange once per login method. A new sink per case keeps the recorded
        // messages apart.
        for (const Case& c :
            { Case { SmtpRelayConfig::Login::kLogin, "LOGIN" }, Case { SmtpRelayConfig::Login::kPlain, "PLAIN" } }) {
            SCOPED_TRACE(c.method);
            SmtpSink sink;
            const auto mailer = MakeMailer(RelayConfig(sink, c.login));
            ASSERT_TRUE(mailer);
            ASSERT_EQ(TextOf(mailer->Send(InvitationTo("zoe@example.test"))), "");
            ASSERT_TRUE(sink.WaitForMessages(1));
            const Testing::SmtpSinkMessage message = sink.Messages().at(0);
            // The relay config leaves security at its default, and the message still arrived over
            // TLS.
            EXPECT_TRUE(message.overTls);
            ASSERT_TRUE(message.login.has_value());
            EXPECT_EQ(message.login->method, c.method);
            EXPECT_EQ(message.login->user, "mailer");
            EXPECT_EQ(message.login->password, kPassword);
            // The sink records the HELO name, MAIL FROM and recipients, so each configured value
            // is checked on the wire.
            EXPECT_EQ(message.helo, "server.cuemora.test");
            EXPECT_EQ(message.mailFrom, kFromAddress);
            EXPECT_EQ(message.recipients, std::vector<std::string> { "zoe@example.test" });
            ExpectCompleteInvitation(message.data);
        }
    }

    TEST(ServerMailSmtp, RefusesARelayWhoseCertificateCannotBeVerified)
    {
        struct Case {
            const char* what;
            Orvex::Testing::CertificateFiles certificate;
        };
        // One certificate the test CA did not sign, and one whose host name is not the relay's.
        const Case cases[] = {
            { "signed by nobody trusted", Orvex::Testing::kSelfSignedCertificate },
            { "made out to another host", Orvex::Testing::kOtherHostCertificate },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            SmtpSink::Options options;
            options.certificateFile = c.certificate.certificate;
            options.keyFile = c.certificate.key;
            SmtpSink sink(options);
            const auto mailer = MakeMailer(RelayConfig(sink, SmtpRelayConfig::Login::kLogin));
            ASSERT_TRUE(mailer);
            const std::string error = TextOf(mailer->Send(InvitationTo("zoe@example.test")));
            // The check is on lowercase text, so any capitalization of "certificate" in the error
            // passes.
            EXPECT_NE(Poco::toLower(error).find("certificate"), std::string::npos) << error;
            EXPECT_EQ(error.find(kPassword), std::string::npos) << error;
            // The client gave up before AUTH, so nothing of it can reach the sink.
            EXPECT_TRUE(sink.Logins().empty());
            EXPECT_TRUE(sink.Messages().empty());
        }
    }

    TEST(ServerMailSmtp, GivesNothingToARelayWithoutStartTls)
    {
        SmtpSink::Options options;
        // With STARTTLS not offered and security left at its default, the client must stop before
        // logging in or sending.
        options.startTls = SmtpSink::StartTls::kNotOffered;
        SmtpSink sink(options);
        const auto mailer = MakeMailer(RelayConfig(sink, SmtpRelayConfig::Login::kPlain));
        ASSERT_TRUE(mailer);
        const std::string error = TextOf(mailer->Send(InvitationTo("zoe@example.test")));
        EXPECT_NE(error.find("STARTTLS"), std::string::npos) << error;
        EXPECT_TRUE(sink.Logins().empty());
        EXPECT_TRUE(sink.Messages().empty());
    }

    TEST(ServerMailSmtp, SendsPlainSmtpToALocalRelayWhenConfigured)
    {
        SmtpSink::Options options;
        options.startTls = SmtpSink::StartTls::kNotOffered;
        SmtpSink sink(options);
        MailConfig config = RelayConfig(sink, SmtpRelayConfig::Login::kNone);
        // Plain SMTP is accepted here because the host is the loopback and no login is configured.
        config.relay.security = SmtpRelayConfig::Security::kNone;
        const auto mailer = MakeMailer(config);
        ASSERT_TRUE(mailer);
        ASSERT_EQ(TextOf(mailer->Send(InvitationTo("zoe@example.test"))), "");
        ASSERT_TRUE(sink.WaitForMessages(1));
        EXPECT_FALSE(sink.Messages().at(0).overTls);
        EXPECT_FALSE(sink.Messages().at(0).login.has_value());
    }

    TEST(ServerMailSmtp, RefusesARelayConfigurationThatCannotWorkSafely)
    {
        struct Case {
            const char* what;
            std::function<void(SmtpRelayConfig&)> spoil;
            const char* error;
        };
        // Each case expects a distinct fragment in the error: a login to a non-loopback host
        // without TLS, a CA file that does not exist, and a login without a user name.
        const Case cases[] = {
            { "password without TLS to another machine",
                [](SmtpRelayConfig& r) {
                    r.host = "mail.example.test";
                    r.security = SmtpRelayConfig::Security::kNone;
                },
                "without TLS" },
            { "missing CA file", [](SmtpRelayConfig& r) { r.caFile = "/nonexistent/cuemora-test-ca.pem"; },
                "does not exist" },
            { "login without a user", [](SmtpRelayConfig& r) { r.user.clear(); }, "no user name" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Built without a sink or test CA, because Make is expected to fail before any
            // connection is tried.
            MailConfig config;
            config.fromAddress = kFromAddress;
            config.relay.host = "127.0.0.1";
            config.relay.login = SmtpRelayConfig::Login::kLogin;
            config.relay.user = "mailer";
            config.relay.password = kPassword;
            c.spoil(config.relay);
            std::unique_ptr<Mailer> mailer;
            const std::string error = TextOf(Mailer::Make(config, mailer));
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_EQ(error.find(kPassword), std::string::npos) << error;
            EXPECT_FALSE(mailer);
        }
    }

    TEST(ServerMailSmtp, ReportsARefusedMessageWithoutItsBody)
    {
        SmtpSink::Options options;
        // The sink rejects the DATA command, so the failure arrives after the body was offered.
        options.dataReply = SmtpSink::DataReply::kReject;
        SmtpSink sink(options);
        const auto mailer = MakeMailer(RelayConfig(sink, SmtpRelayConfig::Login::kLogin));
        ASSERT_TRUE(mailer);
        const std::string error = TextOf(mailer->Send(InvitationTo("zoe@example.test")));
        // The sink's reply text is passed on in the error, while none of the listed message
        // contents and credentials may appear.
        EXPECT_NE(error.find("Message refused by the test"), std::string::npos) << error;
        // Checks the code, the body text, the hostile markup, the password and the subject one by
        // one.
        for (const char* secret : { kCode, "Hamlet", "alert(1)", kPassword, "Your invitation" })
            EXPECT_EQ(error.find(secret), std::string::npos) << secret << " in " << error;
    }

    TEST(ServerMailSmtp, SendsFromSeveralThreadsAtOnce)
    {
        // One mailer is shared by all threads, so Send must cope with concurrent calls.
        SmtpSink sink;
        const auto mailer = MakeMailer(RelayConfig(sink, SmtpRelayConfig::Login::kLogin));
        ASSERT_TRUE(mailer);
        constexpr int kThreads = 4;
        std::vector<std::string> errors(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                errors[i] = TextOf(mailer->Send(InvitationTo("member" + std::to_string(i) + "@example.test")));
            });
        for (std::thread& thread : threads)
            thread.join();
        for (const std::string& error : errors)
            EXPECT_EQ(error, "");
        // Waits for all four messages only after every thread has joined and returned success.
        ASSERT_TRUE(sink.WaitForMessages(kThreads));
        std::set<std::string> recipients;
        for (const Testing::SmtpSinkMessage& message : sink.Messages())
            recipients.insert(message.recipients.at(0));
        // Each thread used a different recipient, so four distinct entries show each message
        // arrived once and none replaced another.
        EXPECT_EQ(recipients.size(), static_cast<std::size_t>(kThreads));
    }

} // namespace
} // namespace CuemoraServer
