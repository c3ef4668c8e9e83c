// cuemora-server as the application meets it: the real program, started as a child process
// over HTTPS on loopback with the test certificate, talked to through the application's own
// client and exchange queue (net/ServerOperations.h) and, for what the application never
// sends, through plain multipart requests. Every test runs once on SQLite and once on
// PostgreSQL (skipped when CUEMORA_TEST_POSTGRESQL is not set, a failure on CI), each with its own data
// folder and database.
#include "server/tests/ServerIntegration.h"

#include "foundation/testing/TimeMargins.h"

#include <gtest/gtest.h>

namespace CuemoraServer::IntegrationTesting {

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
        ASSERT_EQ(
            UploadRecording(company, upload.member, upload.character, upload.datName, upload.bytes, message1, message2),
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
    ASSERT_EQ(
        RefusalOf(Orvex::GetProduction(Queue(), company.director.Identity(), FromUTF8(plan.originalName), committed)),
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
        Commit(company, Changes({ { "PreviousName", plan.name }, { "RemovedPersonnel", "Cat Cole" } }), crewCodes), "");
    EXPECT_TRUE(crewCodes.empty());
    EXPECT_EQ(DownloadMix(company, "Cat Cole").refusal, Messages::kNotMember);
    const Fetched stillThere = DownloadMix(company, "Ann Able");
    EXPECT_EQ(stillThere.refusal, "");
    EXPECT_TRUE(SameBytes(stillThere.bytes, mix));
    ASSERT_EQ(
        RefusalOf(Orvex::GetProduction(Queue(), company.director.Identity(), FromUTF8(plan.originalName), committed)),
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

    // The mail is the server's own text in the user's language: what the client sent to be
    // mailed never reaches the mailbox, so the server relays nothing for a stranger.
    const std::string email = "zoe@cast.example";
    const std::set<std::string> beforeZoe = MailIds();
    const std::string code = RequestDeviceCode(email);
    ASSERT_FALSE(code.empty());
    const std::vector<Mail> mails = NewMailsTo(email, beforeZoe);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].subject, "Your recent registration for the app Cuemora.");
    for (const char* clientText : { kCodeIntro, kCodeUse, kCodeThanks })
        EXPECT_FALSE(Contains(mails[0].Everything() + mails[0].html, clientText)) << clientText;
    EXPECT_TRUE(Contains(mails[0].plain, "Please ensure it is entered on the device")) << mails[0].plain;
    EXPECT_TRUE(Contains(mails[0].html, "Please ensure it is entered on the device"));

    // A wrong code is refused; the code as a user may type it (lower case, grouped,
    // spaced) verifies, and verifies again from the same device.
    const std::string device = DeviceId2("zoe's laptop");
    EXPECT_EQ(
        RefusalOf(Orvex::VerifyDeviceCode(Queue(), FromUTF8(email), FromUTF8(AnotherCode(code)), FromUTF8(device))),
        Messages::kBadDeviceCode);
    const std::string typed = " " + AsciiLowerCased(Grouped(code)) + " ";
    EXPECT_EQ(RefusalOf(Orvex::VerifyDeviceCode(Queue(), FromUTF8(email), FromUTF8(typed), FromUTF8(device))), "");
    EXPECT_EQ(RefusalOf(Orvex::VerifyDeviceCode(Queue(), FromUTF8(email), FromUTF8(code), FromUTF8(device))), "");
    // Not on another machine: the code has made its device.
    EXPECT_EQ(RefusalOf(Orvex::VerifyDeviceCode(
                  Queue(), FromUTF8(email), FromUTF8(code), FromUTF8(DeviceId2("zoe's desktop")))),
        Messages::kBadDeviceCode);

    // The address is compared trimmed and without regard to case.
    Orvex::String name;
    Orvex::String optIn;
    EXPECT_EQ(
        RefusalOf(Orvex::ReadUserName(Queue(), { FromUTF8(" ZOE@Cast.Example "), FromUTF8(code) }, name, optIn)), "");

    // Asking again never spoils a code already mailed (anybody may ask for any address):
    // each code verifies until it is entered, and only once.
    const std::string other = "yan@cast.example";
    const std::string first = RequestDeviceCode(other);
    const std::string second = RequestDeviceCode(other);
    ASSERT_FALSE(first.empty() || second.empty());
    EXPECT_NE(first, second);
    const std::string yanLaptop = DeviceId2("yan's laptop");
    const std::string yanDesktop = DeviceId2("yan's desktop");
    EXPECT_EQ(RefusalOf(Orvex::VerifyDeviceCode(Queue(), FromUTF8(other), FromUTF8(first), FromUTF8(yanLaptop))), "");
    EXPECT_EQ(RefusalOf(Orvex::VerifyDeviceCode(Queue(), FromUTF8(other), FromUTF8(second), FromUTF8(yanDesktop))), "");
    EXPECT_EQ(RefusalOf(Orvex::VerifyDeviceCode(Queue(), FromUTF8(other), FromUTF8(first), FromUTF8(yanDesktop))),
        Messages::kBadDeviceCode);

    // The device code is compared as typed wherever it is the identity.
    EXPECT_EQ(RefusalOf(Orvex::ReadUserName(Queue(), { FromUTF8(email), FromUTF8(typed) }, name, optIn)), "");

    // The language is all the server takes from the request: a language it has no text
    // for gets English.
    const struct {
        const char* address;
        const char* language;
        const char* subject;
        const char* intro;
    } languages[] = {
        { "es@cast.example", "Spanish", "Su registro reciente para la aplicaci\xC3\xB3n Cuemora.",
            kMailedCodeIntroSpanish },
        { "es2@cast.example", " SPANISH ", "Su registro reciente para la aplicaci\xC3\xB3n Cuemora.",
            kMailedCodeIntroSpanish },
        { "fr@cast.example", "French", "Your recent registration for the app Cuemora.", kMailedCodeIntro },
        { "none@cast.example", "", "Your recent registration for the app Cuemora.", kMailedCodeIntro },
    };
    for (const auto& c : languages) {
        SCOPED_TRACE(c.address);
        const std::set<std::string> beforeTexts = MailIds();
        const RawReply registered = Raw("register.php",
            { { "Email", c.address }, { "Native", c.language }, { "str1", "Win a prize" },
                { "str2", "Visit http://phish.example/ " }, { "str3", "" }, { "str4", "" } });
        ASSERT_EQ(registered.success, "0") << registered.refusal;
        const std::vector<Mail> sent = WaitForNewMails(c.address, beforeTexts);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].subject, c.subject);
        EXPECT_FALSE(Contains(sent[0].Everything() + sent[0].html, "prize"));
        EXPECT_FALSE(Contains(sent[0].Everything() + sent[0].html, "phish"));
        const std::string mailed = DeviceCodeIn(sent[0], c.intro);
        EXPECT_EQ(RefusalOf(Orvex::VerifyDeviceCode(
                      Queue(), FromUTF8(c.address), FromUTF8(mailed), FromUTF8(DeviceId2(c.address)))),
            "");
    }

    // A code mailed but never verified is no identity.
    const std::string unverified = RequestDeviceCode("xia@cast.example");
    EXPECT_EQ(RefusalOf(Orvex::ReadUserName(Queue(), { L"xia@cast.example", FromUTF8(unverified) }, name, optIn)),
        Messages::kNotRegistered);

    // A code past its time is refused, and gone once the housekeeping (which runs at every
    // start) has passed.
    const std::string late = RequestDeviceCode("late@cast.example");
    ASSERT_FALSE(late.empty());
    const std::int64_t day = 24 * 3600;
    ExecuteInServerDatabase("UPDATE pending_codes SET created_at = created_at - ? WHERE email = ?",
        { day + 1, std::string("late@cast.example") });
    EXPECT_EQ(RefusalOf(Orvex::VerifyDeviceCode(
                  Queue(), L"late@cast.example", FromUTF8(late), FromUTF8(DeviceId2("late's laptop")))),
        Messages::kBadDeviceCode);
    ASSERT_NO_FATAL_FAILURE(RestartServer());
    EXPECT_TRUE(WaitForLogged("event=housekeeping"));
    EXPECT_EQ(CountInServerDatabase(
                  "SELECT COUNT(*) FROM pending_codes WHERE email = ?", { std::string("late@cast.example") }),
        0);
    // Asking leaves no device behind: only verified codes make one.
    EXPECT_EQ(CountInServerDatabase("SELECT COUNT(*) FROM devices WHERE verified = 0", {}), 0);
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
    ASSERT_EQ(RefusalOf(Orvex::ReportProblem(
                  Queue(), laptop.Identity(), L"The bell rings twice.", L"Your report", L"Thank you for your report.")),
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
    ASSERT_EQ(RefusalOf(Orvex::AllocateProductionCode(Queue(), director, L"Hamlet", FromUTF8(plan.name), first)), "");
    ASSERT_EQ(RefusalOf(Orvex::AllocateProductionCode(Queue(), director, L"Hamlet", FromUTF8(plan.name), second)), "");
    EXPECT_NE(ToUTF8(first), ToUTF8(second));
    Orvex::NamedValues crewCodes;
    company.productionCode = ToUTF8(first);
    EXPECT_EQ(Commit(company, FirstCommitChanges(plan), crewCodes), Messages::kWrongProductionCode);

    // Change lists the server cannot read change nothing.
    company.productionCode = ToUTF8(second);
    EXPECT_EQ(
        Commit(company, Changes({ { "UpdatedActingRoles", "Nobody Here,Hamlet" } }), crewCodes), Messages::kBadChanges);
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
    EXPECT_EQ(RefusalOf(Orvex::GetProduction(Queue(), director, L"Macbeth", committed)), Messages::kNoSuchProduction);

    // A rename, with the production code as a user may type it: the production goes by
    // its new name, for the director's list too.
    Orvex::NamedValues none;
    ASSERT_EQ(RefusalOf(Orvex::CommitProduction(Queue(), director, L"Hamlet", L"Hamlet Revived",
                  FromUTF8(AsciiLowerCased(Grouped(ToUTF8(second)))),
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
        RefusalOf(Orvex::AllocateProductionCode(Queue(), director, L"Macbeth", L"The Scottish Play", macbethCode)), "");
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
    EXPECT_EQ(SendRecordingPart(company, "Ann Able", "Hamlet", { "early", PackageText(300, 5) }), Messages::kNotMember);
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
        { "the codes as shown, in lower case", AsciiLowerCased(Grouped(company.productionCode)),
            AsciiLowerCased(Grouped(annCode)), "" },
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
    ASSERT_EQ(Commit(company,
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

    // An accepted job stays with its account: another account holding the same codes is
    // refused until the director invites again, while another of Ann's devices may take it.
    const User stranger = Register(kStrangerEmail);
    EXPECT_EQ(RefusalOf(Orvex::AcceptInvitation(
                  Queue(), stranger.Identity(), FromUTF8(company.productionCode), FromUTF8(renewed), job)),
        Messages::kInvitationTaken);
    const User annDesktop = Register(ann.email, "desktop");
    EXPECT_EQ(RefusalOf(Orvex::AcceptInvitation(
                  Queue(), annDesktop.Identity(), FromUTF8(company.productionCode), FromUTF8(renewed), job)),
        "");

    // A member named twice gets one code; a name the same commit removes again gets none.
    Orvex::NamedValues newcomers;
    ASSERT_EQ(
        Commit(company,
            Changes({ { "PreviousName", plan.name },
                { "UpdatedPersonnel", "Dan Dee,dan@cast.example]Eve Ray,eve@cast.example]Dan Dee,dan@cast.example" },
                { "RemovedPersonnel", "Eve Ray" } }),
            newcomers),
        "");
    ASSERT_EQ(newcomers.size(), 1u);
    EXPECT_EQ(ToUTF8(newcomers[0].first), "Dan Dee");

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
            EXPECT_TRUE(one != std::string::npos && two != std::string::npos && three != std::string::npos && one < two
                && two < three)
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

    // A later part before the first: no download has begun.
    EXPECT_EQ(FetchRecordingPart(company, "Hamlet", 2).refusal, Messages::kDownloadNotBegun);
    const PartReply only = FetchRecordingPart(company, "Hamlet", 1);
    EXPECT_EQ(only.refusal, "");
    EXPECT_EQ(only.fileCount, "1");
    EXPECT_EQ(only.fileName, "take");
    // Part numbers beyond the package.
    for (const int number : { 0, 2, 99 }) {
        SCOPED_TRACE(number);
        EXPECT_TRUE(RefusedWithOneOf(FetchRecordingPart(company, "Hamlet", number).refusal,
            { Messages::kBadFileNumber, BadField("Filenumber") }));
    }

    // A part's text comes back as it was sent, line breaks and markup characters too.
    const std::string mixText = "Scene one <cue> & \"bell\"\r\nScene two\n" + PackageText(900, 32);
    ASSERT_EQ(SendMixPart(company, { "mix", mixText }), "");
    const PartReply mix = FetchMixPart(company, "Ben Baker", 1);
    EXPECT_EQ(FetchMixPart(company, "Ben Baker", 2).refusal, Messages::kBadFileNumber);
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
    // A director of another production of the same original name, and another account
    // holding the member's codes; unset: as the stranger. A member of another production
    // is always a stranger here.
    std::optional<Expectation> rivalDirector = std::nullopt;
    std::optional<Expectation> holder = std::nullopt;
};

// Another production of the same original name, by another director, with a member of
// its own.
const ProductionPlan& RivalHamlet()
{
    static const ProductionPlan kPlan { "Hamlet", "Hamlet at the Rose", "William Shakespeare", "Second Quarto",
        { "Hamlet" }, { { "Zed Zane", "zed@cast.example", 0, { { "Hamlet", 'p' } } } }, { "The platform" } };
    return kPlan;
}

TEST_P(ServerIntegration, WhoMayCallWhat)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    PutTranslations(kTranslationLanguage, PackageText(500, 40));
    const ProductionPlan& plan = Hamlet();
    const Company company = SetUpCompany(plan, Acceptance::kEveryone);
    const User stranger = Register(kStrangerEmail);
    const Company rival = SetUpCompany(RivalHamlet(), Acceptance::kEveryone, "rival@stage.example");
    // Somebody who has Ann's invitation (a forwarded mail) on an account of his own.
    const User holder = Register("ann.forwarded@elsewhere.example");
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
        // The rival's own production of that original name (checked to be his below).
        { "getproduction.php", [&](const User& u) { return u.Rg() + production; }, false, Allowed(),
            Refused({ Messages::kNoSuchProduction }), Refused({ Messages::kNoSuchProduction }), Allowed() },
        { "commitproduction.php",
            [&](const User& u) {
                return u.Rg() + production
                    + Fields { { "Name", plan.name }, { "ProductionCode", company.productionCode } };
            },
            false, Allowed(), Refused({ Messages::kNoSuchProduction, Messages::kWrongProductionCode }),
            Refused({ Messages::kNoSuchProduction, Messages::kWrongProductionCode }),
            Refused({ Messages::kWrongProductionCode }) },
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
                const std::string crewCode = u.email == member.email || u.email == holder.email
                    ? company.crewCodes.at("Ann Able")
                    : InventedCode(kCrewCodePrefix, kCrewCodeLength, 44);
                return u.Rg() + Fields { { "ProductionCode", company.productionCode }, { "CrewCode", crewCode } };
            },
            false, Refused({ Messages::kBadInvitation }), Allowed(), Refused({ Messages::kBadInvitation }),
            std::nullopt, Refused({ Messages::kInvitationTaken }) },
        { "queryrecordings.php", [&](const User& u) { return u.ById() + production; }, false, Allowed(),
            Refused({ Messages::kNoSuchProduction }), Refused({ Messages::kNoSuchProduction }), Allowed() },
        { "getrecordings.php",
            [&](const User& u) {
                return u.ById() + production + Fields { { "Character", "Hamlet" }, { "Filenumber", "1" } };
            },
            false, Allowed(), Refused({ Messages::kNoSuchProduction }), Refused({ Messages::kNoSuchProduction }),
            Refused({ Messages::kNoRecording }) },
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
            { "a member of another production", { &rival.Member("Zed Zane"), row.stranger } },
            { "the director of another production of that original name",
                { &rival.director, row.rivalDirector.value_or(row.stranger) } },
            { "another account holding the member's codes", { &holder, row.holder.value_or(row.stranger) } },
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

    // The rival sees his own production under the shared original name, never this one.
    Orvex::SafeItem<Orvex::SimpleSoap> own;
    ASSERT_EQ(
        RefusalOf(Orvex::GetProduction(Queue(), rival.director.Identity(), FromUTF8(plan.originalName), own)), "");
    ExpectProduction(*own, RivalHamlet(), rival.productionCode, { &RivalHamlet().personnel[0] });

    // Nothing a refused caller sent changed the production.
    Orvex::SafeItem<Orvex::SimpleSoap> committed;
    ASSERT_EQ(
        RefusalOf(Orvex::GetProduction(Queue(), company.director.Identity(), FromUTF8(plan.originalName), committed)),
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

    // The right code now: refused from the guessing client; from another client it still
    // verifies, so that a stranger's wrong codes never lock the owner of the address out.
    EXPECT_EQ(RefusalOf(Orvex::VerifyDeviceCode(Queue(), FromUTF8(email), FromUTF8(code), device)),
        Messages::kTooManyAttempts);
    EXPECT_EQ(Raw("verifycode.php", { { "Email", email }, { "DeviceID", code }, { "DeviceID2", ToUTF8(device) } },
                  std::nullopt, kOtherClientAddress)
                  .refusal,
        "");
}

// Nobody makes the server mail a mailbox full of codes, or mail many mailboxes from one
// address; what one client is refused, another is not.
TEST_P(ServerIntegration, RegistrationsAreLimitedPerClientAddressAndPerEmailAddress)
{
    ServerOptions options;
    options.registrationsPerHour = 4;
    options.registrationsPerEmailPerHour = 2;
    ASSERT_NO_FATAL_FAILURE(StartServer(options));
    const auto registration = [&](const std::string& address, const char* client) {
        return Raw("register.php", { { "Email", address }, { "Native", "English" } }, std::nullopt, client).refusal;
    };
    const std::set<std::string> before = MailIds();
    struct Step {
        const char* address;
        const char* client;
        std::string refusal;
    };
    const Step steps[] = {
        { "ann@cast.example", kOtherClientAddress, "" },
        { "ann@cast.example", kOtherClientAddress, "" },
        // A third code for one address, from any client.
        { "ann@cast.example", kOtherClientAddress, Messages::kTooManyAttempts },
        { "ann@cast.example", nullptr, Messages::kTooManyAttempts },
        { "ann+1@cast.example", kOtherClientAddress, "" },
        // The client's fifth registration within the hour, whatever the address.
        { "ann+2@cast.example", kOtherClientAddress, "" },
        { "ann+3@cast.example", kOtherClientAddress, Messages::kTooManyAttempts },
        { "ben@cast.example", kOtherClientAddress, Messages::kTooManyAttempts },
        { "ben@cast.example", nullptr, "" },
    };
    int mailed = 0;
    for (const Step& step : steps) {
        EXPECT_EQ(registration(step.address, step.client), step.refusal)
            << step.address << " from " << (step.client ? step.client : "the test's own address");
        mailed += step.refusal.empty() ? 1 : 0;
    }
    // The outbox has each message before the reply.
    EXPECT_EQ(MailIds().size() - before.size(), static_cast<std::size_t>(mailed)) << "one mail per registration";
}

TEST_P(ServerIntegration, GuessingDeviceCodesThroughAnyScriptIsCutOff)
{
    ASSERT_NO_FATAL_FAILURE(StartServer({ kSmallCodeChecks }));
    const User user = Register("victim@cast.example");
    ASSERT_FALSE(HasFailure());
    const auto readFromOtherClient = [&](const std::string& code) {
        return Raw(
            "read_username.php", { { "Email", user.email }, { "DeviceID", code } }, std::nullopt, kOtherClientAddress)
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

    // The right code: refused from the guessing client, served to the device's own client.
    EXPECT_EQ(readFromOtherClient(user.deviceCode), Messages::kTooManyAttempts);
    Orvex::String name;
    Orvex::String optIn;
    EXPECT_EQ(RefusalOf(Orvex::ReadUserName(Queue(), user.Identity(), name, optIn)), "");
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
            ann.Rg() + Fields { { "ProductionCode", company.productionCode }, { "CrewCode", crewCode } }, std::nullopt,
            kOtherClientAddress)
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
    EXPECT_EQ(Accept(company, "Ann Able", job), "");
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
        // Nothing safe is left of it, it is longer than any field the application sends, or
        // it is not text of one line: a refusal for the field is as good as a safe name.
        bool mayBeRefused;
    } cases[] = {
        { "parent folders", "../../etc/passwd", false },
        { "an absolute path", EscapeTarget().string(), false },
        { "slashes", "takes/act1/scene2", false },
        { "backslashes", "..\\..\\takes\\scene2", false },
        { "a NUL byte", std::string("take\0/../../etc/passwd", 22), true },
        { "a long name", std::string(900, 'n'), false },
        { "a name longer than any field", std::string(5000, 'n'), true },
        { "line breaks", "take\r\nX-Injected: yes", true },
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

// The director fetches a recording while the member's newer one completes: he gets the
// older one whole, never parts of both, and the newer stays for him to collect.
TEST_P(ServerIntegration, ANewerRecordingArrivingMidDownloadNeitherMixesNorPassesForCollected)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const Company company = SetUpCompany(Hamlet(), Acceptance::kEveryone);
    ASSERT_FALSE(HasFailure());
    const std::vector<PartRequest> older = ThreeParts("older", 400);
    for (const PartRequest& part : older)
        ASSERT_EQ(SendRecordingPart(company, "Ann Able", "Hamlet", part), "");
    const PartReply first = FetchRecordingPart(company, "Hamlet", 1);
    ASSERT_EQ(first.refusal, "");
    EXPECT_TRUE(SameBytes(first.data, older[0].bytes));

    const std::vector<PartRequest> newer = ThreeParts("newer", 500);
    for (const PartRequest& part : newer)
        ASSERT_EQ(SendRecordingPart(company, "Ann Able", "Hamlet", part), "");
    for (std::uint64_t number = 2; number <= 3; ++number) {
        const PartReply part = FetchRecordingPart(company, "Hamlet", static_cast<int>(number));
        ASSERT_EQ(part.refusal, "");
        EXPECT_EQ(part.fileName, "older");
        EXPECT_TRUE(SameBytes(part.data, older[number - 1].bytes)) << "part " << number;
    }
    EXPECT_EQ(StatusOf(company, "Hamlet"), "1") << "the newer recording is still to collect";

    const Fetched fetched = DownloadRecording(company, "Hamlet");
    ASSERT_EQ(fetched.refusal, "");
    EXPECT_EQ(fetched.stem, "newer");
    EXPECT_TRUE(SameBytes(fetched.bytes, Whole(newer)));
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
    ASSERT_EQ(RefusalOf(Orvex::SendNotification(Queue(), company.director.Identity(), L"Cat Cole",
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

// A relay that refuses every message: what the user waits for (a device code, a report's
// acknowledgement) fails with the server's message instead of passing for sent. Notices
// wait in the server's queue, are tried again and arrive, once each, when the relay takes
// them; an upload, whose notice is a courtesy, completes meanwhile.
TEST_P(ServerIntegration, ARefusingRelayFailsTheMailAskedForAndDelaysTheNotices)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const Company company = SetUpCompany(Hamlet(), Acceptance::kEveryone);
    ASSERT_FALSE(HasFailure());
    ServerOptions refusing;
    refusing.mail = MailRoute::kRefusingRelay;
    ASSERT_NO_FATAL_FAILURE(RestartServer(refusing));

    EXPECT_EQ(RefusalOf(Orvex::RegisterUser(Queue(), L"newcomer@cast.example", L"En", FromUTF8(kCodeIntro),
                  FromUTF8(kCodeUse), FromUTF8(kCodeThanks))),
        Messages::kMailFailed);
    EXPECT_EQ(RefusalOf(Orvex::ReportProblem(
                  Queue(), company.director.Identity(), L"The bell rings twice.", L"Your report", L"Thanks.")),
        Messages::kMailFailed);
    EXPECT_EQ(RefusalOf(Orvex::SendNotification(Queue(), company.director.Identity(), L"Cat Cole",
                  L"The plot is ready.", L"", L"", FromUTF8(Hamlet().name))),
        "");

    const std::vector<PartRequest> parts = ThreeParts("take", 110);
    for (const PartRequest& part : parts)
        ASSERT_EQ(SendRecordingPart(company, "Ann Able", "Hamlet", part), "");
    EXPECT_EQ(StatusOf(company, "Hamlet"), "1");
    const Fetched fetched = DownloadRecording(company, "Hamlet");
    ASSERT_EQ(fetched.refusal, "");
    EXPECT_TRUE(SameBytes(fetched.bytes, Whole(parts)));
    // Both notices tried, refused, and tried again.
    EXPECT_TRUE(WaitForLogged("event=mail-failed", 4)) << Tail(ServerLog());

    ServerOptions relaying;
    relaying.mail = MailRoute::kRelay;
    const std::set<std::string> before = MailIds();
    ASSERT_NO_FATAL_FAILURE(RestartServer(relaying));
    const std::vector<Mail> notices = WaitForNewMails("cat@cast.example", before);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(Contains(notices[0].plain, "The plot is ready."));
    EXPECT_EQ(WaitForNewMails(kDirectorEmail, before).size(), 1u);
    EXPECT_EQ(CountInServerDatabase("SELECT COUNT(*) FROM mail_queue", {}), 0);
}

// Nobody makes the server a mass mailer: notices are counted per hour against the account
// that causes them and the production they concern. What is asked for is refused past its
// quota; the notice after an upload is dropped, and the upload stands.
TEST_P(ServerIntegration, NoticesAreLimitedPerAccountAndPerProduction)
{
    ServerOptions options;
    options.noticesPerAccountPerHour = 2;
    options.noticesPerProductionPerHour = 4;
    ASSERT_NO_FATAL_FAILURE(StartServer(options));
    const Company company = SetUpCompany(Hamlet(), Acceptance::kEveryone);
    ASSERT_FALSE(HasFailure());
    const std::set<std::string> before = MailIds();
    const auto notify = [&] {
        return RefusalOf(Orvex::SendNotification(Queue(), company.director.Identity(), L"Ben Baker",
            L"Rehearsals move to Friday.", L"", L"", FromUTF8(Hamlet().name)));
    };
    EXPECT_EQ(notify(), "");
    EXPECT_EQ(notify(), "");
    EXPECT_EQ(notify(), Messages::kTooManyNotices);

    // Each member's notice to the director counts for the production: the third is over.
    unsigned int seed = 700;
    const std::pair<const char*, const char*> uploads[]
        = { { "Ann Able", "Hamlet" }, { "Ben Baker", "Ophelia" }, { "Ann Able", "Stage Manager" } };
    for (const auto& [member, role] : uploads) {
        SCOPED_TRACE(role);
        ASSERT_EQ(SendRecordingPart(company, member, role, { "take", PackageText(300, seed++) }), "");
    }
    EXPECT_TRUE(WaitForLogged("event=notice-over-quota"));
    EXPECT_EQ(WaitForNewMails(kDirectorEmail, before, 2).size(), 2u);
    EXPECT_EQ(WaitForNewMails("ben@cast.example", before, 2).size(), 2u);
    EXPECT_EQ(CountInServerDatabase("SELECT COUNT(*) FROM mail_queue", {}), 0);
    EXPECT_EQ(NewMailsTo(kDirectorEmail, before).size(), 2u);
}

// Several people at once, each with a program of his own, more of them than the server
// has threads: registrations of one address racing each other leave the one code asked
// for last, and two uploads of one role from two devices each arrive whole.
TEST_P(ServerIntegration, ClientsAtOnceNeitherLoseNorMixTheirWork)
{
    ASSERT_NO_FATAL_FAILURE(StartServer({ kGenerousCodeChecks, MailRoute::kOutbox, 2 }));
    constexpr int kRegistrations = 6;
    const std::string racer = "racer@cast.example";
    const std::set<std::string> before = MailIds();
    std::vector<std::string> refusals(kRegistrations);
    {
        std::vector<std::thread> people;
        for (int i = 0; i < kRegistrations; ++i)
            people.emplace_back([&, i] {
                AppClient own(Port());
                refusals[i] = RefusalOf(Orvex::RegisterUser(own.Queue(), FromUTF8(racer), L"En", FromUTF8(kCodeIntro),
                    FromUTF8(kCodeUse), FromUTF8(kCodeThanks)));
            });
        for (std::thread& person : people)
            person.join();
    }
    for (const std::string& refusal : refusals)
        EXPECT_EQ(refusal, "");
    const std::vector<Mail> codes = WaitForNewMails(racer, before, kRegistrations);
    std::set<std::string> distinct;
    int verified = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        distinct.insert(DeviceCodeIn(codes[i]));
        verified += RefusalOf(Orvex::VerifyDeviceCode(Queue(), FromUTF8(racer), FromUTF8(DeviceCodeIn(codes[i])),
                                  FromUTF8(DeviceId2(racer + "/device" + std::to_string(i)))))
                        .empty();
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kRegistrations));
    EXPECT_EQ(verified, kRegistrations) << "no code spoils another";

    const Company company = SetUpCompany(Hamlet(), Acceptance::kEveryone);
    ASSERT_FALSE(HasFailure());
    const User& laptop = company.Member("Ann Able");
    const User desktop = Register(laptop.email, "desktop");
    struct Upload {
        const User* device;
        std::vector<PartRequest> parts;
        std::vector<std::string> files;
        std::vector<std::string> refusals;
    };
    Upload uploads[]
        = { { &laptop, ThreeParts("fromLaptop", 120), {}, {} }, { &desktop, ThreeParts("fromDesktop", 130), {}, {} } };
    for (Upload& upload : uploads)
        for (const PartRequest& part : upload.parts)
            upload.files.push_back((StageTransfer(part.bytes) / "transfer.dat").string());
    {
        std::vector<std::thread> devices;
        for (Upload& upload : uploads)
            devices.emplace_back([this, &company, mine = &upload] {
                AppClient own(Port());
                for (std::size_t i = 0; i < mine->parts.size(); ++i)
                    mine->refusals.push_back(CallThrough(own.Queue(), "recordings.php",
                        RecordingFields(company, *mine->device, "Hamlet", mine->parts[i]), mine->files[i])
                                                 .refusal);
            });
        for (std::thread& device : devices)
            device.join();
    }
    for (const Upload& upload : uploads)
        EXPECT_EQ(upload.refusals, std::vector<std::string>(upload.parts.size(), ""));
    const Fetched fetched = DownloadRecording(company, "Hamlet");
    ASSERT_EQ(fetched.refusal, "");
    const Upload& last = fetched.stem == "fromLaptop" ? uploads[0] : uploads[1];
    EXPECT_EQ(fetched.stem, last.parts[0].datName);
    EXPECT_TRUE(SameBytes(fetched.bytes, Whole(last.parts))) << "one upload, whole, never parts of both";
}

// The database restarted under a running server: the connections it held are gone, and
// the next requests open new ones instead of failing.
TEST_P(ServerIntegration, ARestartedDatabaseIsReconnected)
{
    if (GetParam() != Backend::kPostgreSQL)
        GTEST_SKIP() << "a SQLite file has no connection to lose";
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const Company company = SetUpCompany(Hamlet(), Acceptance::kEveryone);
    ASSERT_FALSE(HasFailure());
    EXPECT_GT(DropServerConnections(), 0);

    EXPECT_EQ(StatusOf(company, "Hamlet"), "0");
    const std::vector<PartRequest> parts = ThreeParts("take", 140);
    for (const PartRequest& part : parts)
        ASSERT_EQ(SendRecordingPart(company, "Ann Able", "Hamlet", part), "");
    const Fetched fetched = DownloadRecording(company, "Hamlet");
    ASSERT_EQ(fetched.refusal, "");
    EXPECT_TRUE(SameBytes(fetched.bytes, Whole(parts)));
}

// The server's limits on a production's members and characters hold whatever the change
// lists say.
TEST_P(ServerIntegration, AProductionCannotGrowPastItsMemberAndRoleLimits)
{
    ServerOptions options;
    options.productionMembers = 2;
    options.productionRoles = 2;
    ASSERT_NO_FATAL_FAILURE(StartServer(options));
    const ProductionPlan& plan = Hamlet();
    ASSERT_GT(plan.personnel.size(), 2u);
    const Company company = StartCompany(plan);
    ASSERT_FALSE(HasFailure());
    Orvex::NamedValues crewCodes;
    EXPECT_EQ(Commit(company, FirstCommitChanges(plan), crewCodes), Messages::kTooManyMembers);
    EXPECT_TRUE(crewCodes.empty());
    EXPECT_EQ(
        Commit(company, Changes({ { "UpdatedPersonnel", "Ann Able,ann@cast.example]Ben Baker,ben@cast.example" } }),
            crewCodes),
        "");
    EXPECT_EQ(crewCodes.size(), 2u);
    ASSERT_GT(plan.characters.size(), 2u);
    EXPECT_EQ(Commit(company, Changes({ { "AddedCharacters", "Ghost,Hamlet,Ophelia" } }), crewCodes),
        Messages::kTooManyRoles);
    EXPECT_EQ(Commit(company, Changes({ { "AddedCharacters", "Hamlet,Ophelia" } }), crewCodes), "");
}

// Bytes that are not UTF-8 text, and control characters, are refused before any script
// stores or mails them, on both databases alike; line breaks pass where text has lines.
TEST_P(ServerIntegration, TextThatIsNotCleanIsRefusedAlikeOnBothDatabases)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    const User zoe = Register("zoe@cast.example");
    ASSERT_EQ(RefusalOf(Orvex::StorePersonalDetails(Queue(), zoe.Identity(), L"Zo\u00eb", true)), "");
    const struct {
        const char* what;
        std::string script;
        Fields fields;
        std::string refusal;
    } cases[] = {
        { "a NUL", "personal.php", { { "Name", std::string("Zo\0e", 4) }, { "OptIn", "y" } }, BadField("Name") },
        { "Latin-1", "personal.php", { { "Name", "Zo\xEB" }, { "OptIn", "y" } }, BadField("Name") },
        { "an escape sequence", "personal.php", { { "Name", "\x1B[2JZoe" }, { "OptIn", "y" } }, BadField("Name") },
        { "a line break in a name", "personal.php", { { "Name", "Zoe\r\nBcc: eve@example.org" }, { "OptIn", "y" } },
            BadField("Name") },
        { "a name that is no text", "personal.php", { { "Name", "Zoe" }, { "Opt\xFFIn", "y" } }, BadField("name") },
        { "a NUL in a report", "problemreport.php",
            { { "Comments", std::string("The bell\0rings.", 16) }, { "Msg1", "Report" }, { "Msg2", "Thanks" } },
            BadField("Comments") },
        { "lines and tabs in a report", "problemreport.php",
            { { "Comments", "The bell rings twice.\r\n\tThen it stops." }, { "Msg1", "Report" }, { "Msg2", "Thanks" } },
            "" },
        { "a C1 control in a message", "problemreport.php",
            { { "Comments", "The bell rings." }, { "Msg1", "Report\xC2\x85" }, { "Msg2", "Thanks" } },
            BadField("Msg1") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RawReply reply
            = Raw(c.script, Fields { { "Email", zoe.email }, { "DeviceID", zoe.deviceCode } } + c.fields);
        EXPECT_TRUE(RefusedWithOneOf(reply.refusal, { c.refusal })) << reply.refusal;
    }
    Orvex::String name;
    Orvex::String optIn;
    ASSERT_EQ(RefusalOf(Orvex::ReadUserName(Queue(), zoe.Identity(), name, optIn)), "");
    EXPECT_EQ(ToUTF8(name), "Zo\xC3\xAB");
}

// A secret made anew would orphan every stored code: with codes in the database, the server
// refuses to start without the secret that made them.
TEST_P(ServerIntegration, ALostSecretStopsTheStartOnceCodesAreStored)
{
    ASSERT_NO_FATAL_FAILURE(StartServer());
    Register("zoe@cast.example");
    ASSERT_NO_FATAL_FAILURE(StopServer());
    const std::filesystem::path secret = DataFolder() / "secret.key";
    ASSERT_TRUE(std::filesystem::remove(secret));
    const std::string errors = StartExpectingFailure();
    EXPECT_TRUE(Contains(errors, "is missing, but the database holds codes")) << errors;
    EXPECT_FALSE(std::filesystem::exists(secret));
}

// An account directs so many productions and keeps so many bytes of uploads, no more; what
// is refused names the limit, and what the account already has stays usable.
TEST_P(ServerIntegration, AnAccountsProductionsAndUploadsHaveTheirLimits)
{
    ServerOptions options;
    options.accountProductions = 1;
    options.accountBytes = 5000;
    ASSERT_NO_FATAL_FAILURE(StartServer(options));
    const Company company = SetUpCompany(Hamlet(), Acceptance::kEveryone);
    ASSERT_FALSE(HasFailure());
    Orvex::String code;
    EXPECT_EQ(
        RefusalOf(Orvex::AllocateProductionCode(Queue(), company.director.Identity(), L"Macbeth", L"Macbeth", code)),
        Messages::kTooManyProductions);

    EXPECT_EQ(SendRecordingPart(company, "Ann Able", "Hamlet", { "first", PackageText(3000, 801) }), "");
    EXPECT_EQ(SendRecordingPart(company, "Ann Able", "Stage Manager", { "second", PackageText(3000, 803) }),
        Messages::kAccountFull);
    // Another account's room is its own.
    EXPECT_EQ(SendRecordingPart(company, "Ben Baker", "Ophelia", { "third", PackageText(3000, 804) }), "");
    EXPECT_EQ(DownloadRecording(company, "Hamlet").refusal, "");
}

// What an abusive request costs the server: the statements it runs (BEGIN and COMMIT
// included) and the mails it sends, read from its access line. Each is refused early and
// cheaply, and sends nothing; the ordinary requests beside them show what normal use costs.
// The bounds are today's counts: a change that makes abuse dearer shows here.
TEST_P(ServerIntegration, AbusiveRequestsCostLittleAndMailNothing)
{
    ServerOptions options;
    options.codeChecksPerMinute = 2;
    options.registrationsPerEmailPerHour = 1;
    options.noticesPerAccountPerHour = 1;
    ASSERT_NO_FATAL_FAILURE(StartServer(options));
    const Company company = SetUpCompany(Hamlet(), Acceptance::kNobody);
    ASSERT_FALSE(HasFailure());
    const Fields director = company.director.Rg();
    const auto guess = [&](unsigned int seed) {
        return Fields { { "Email", "victim@cast.example" }, { "DeviceID", InventedCode("", kDeviceCodeLength, seed) },
            { "DeviceID2", "d" } };
    };
    const Fields notice { { "Name", "Ben Baker" }, { "Msg1", "One" }, { "Msg2", "" }, { "Msg3", "" },
        { "ProductionName", Hamlet().name } };
    const struct {
        const char* what;
        std::string script;
        Fields fields;
        std::string refusal;
        std::uint64_t mostStatements;
        std::uint64_t mails;
    } requests[] = {
        // Normal use, for scale.
        { "a registration", "register.php", { { "Email", "new@cast.example" }, { "Native", "English" } }, "", 18, 1 },
        { "a notice", "sendnotification.php", director + notice, "", 20, 1 },
        // Abuse.
        { "a second code for the same address within the hour", "register.php",
            { { "Email", "new@cast.example" }, { "Native", "English" }, { "str2", "Buy now" } },
            Messages::kTooManyAttempts, 1, 0 },
        { "a notice past the account's quota", "sendnotification.php", director + notice, Messages::kTooManyNotices, 12,
            0 },
        { "a wrong device code", "verifycode.php", guess(1), Messages::kBadDeviceCode, 12, 0 },
        { "a second wrong device code", "verifycode.php", guess(2), Messages::kBadDeviceCode, 12, 0 },
        { "a guess past the limit", "verifycode.php", guess(3), Messages::kTooManyAttempts, 1, 0 },
        { "a field that is not text", "personal.php",
            company.director.ByEmail() + Fields { { "Name", std::string("Sam\0", 4) }, { "OptIn", "y" } },
            BadField("Name"), 0, 0 },
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(r.what);
        std::string refusal;
        const Cost cost = CostOf(r.script, [&] { refusal = Raw(r.script, r.fields).refusal; });
        EXPECT_TRUE(RefusedWithOneOf(refusal, { r.refusal })) << refusal;
        ASSERT_TRUE(cost.logged);
        EXPECT_LE(cost.statements, r.mostStatements);
        EXPECT_EQ(cost.mails, r.mails);
    }
}

// A connection from `source` that sends nothing, not even the start of TLS.
Poco::Net::StreamSocket SilentConnection(unsigned short port, const char* source)
{
    Poco::Net::StreamSocket socket;
    socket.impl()->bind(Poco::Net::SocketAddress(source, 0));
    socket.connect(Poco::Net::SocketAddress("127.0.0.1", port), Poco::Timespan(10, 0));
    return socket;
}

// Clients that open connections and send nothing hold no more than their share of the
// server's threads, and not for long: everybody else is served meanwhile, well before any
// slow request's time is up.
TEST_P(ServerIntegration, SlowClientsCannotTakeEveryThread)
{
    ServerOptions options;
    options.threads = 4;
    options.connectionsPerClient = 2;
    options.requestSeconds = 120;
    ASSERT_NO_FATAL_FAILURE(StartServer(options));
    std::vector<Poco::Net::StreamSocket> silent;
    for (int i = 0; i < 12; ++i)
        silent.push_back(SilentConnection(Port(), kOtherClientAddress));

    const auto start = Clock::now();
    EXPECT_EQ(Call("ping.php", {}).refusal, "");
    const User zoe = Register("zoe@cast.example");
    Orvex::String name;
    Orvex::String optIn;
    EXPECT_EQ(RefusalOf(Orvex::ReadUserName(Queue(), zoe.Identity(), name, optIn)), "");
    EXPECT_LT(Clock::now() - start, std::chrono::duration<double>(10 * Orvex::Testing::kBuildSlowdown))
        << "served only once the slow connections' time was up";

    // With a short time, a silent connection is cut, and the log says so.
    silent.clear();
    options.requestSeconds = 1;
    ASSERT_NO_FATAL_FAILURE(RestartServer(options));
    Poco::Net::StreamSocket slow = SilentConnection(Port(), kOtherClientAddress);
    slow.setReceiveTimeout(Poco::Timespan(static_cast<long>(20 * Orvex::Testing::kBuildSlowdown), 0));
    char byte = 0;
    int received = -1;
    try {
        received = slow.receiveBytes(&byte, 1);
    } catch (const Poco::Exception&) {
        received = 0; // reset instead of closed: cut all the same
    }
    EXPECT_EQ(received, 0);
    EXPECT_TRUE(WaitForLogged("event=connection-cut")) << Tail(ServerLog());
    EXPECT_EQ(Call("ping.php", {}).refusal, "");
}

INSTANTIATE_TEST_SUITE_P(Databases, ServerIntegration, ::testing::Values(Backend::kSQLite, Backend::kPostgreSQL),
    [](const ::testing::TestParamInfo<Backend>& info) { return std::string(NameOf(info.param)); });

} // namespace CuemoraServer::IntegrationTesting
