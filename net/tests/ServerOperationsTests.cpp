// The server operations over the real client and queue against a test server on
// loopback: each script's fields in order and the reply elements read, uploads and
// downloads in parts.
#include "net/ServerOperations.h"

#include "net/HttpClient.h"
#include "net/SoapQueue.h"
#include "net/testing/TestHttpServer.h"
#include "storage/testing/TestFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

std::string Reply(const std::string& children)
{
    return "<?xml version=\"1.0\"?>\r\n<Reply>\r\n" + children + "<Success>0</Success>\r\n</Reply>\r\n";
}

std::vector<std::string> FieldNames(const RecordedRequest& request)
{
    std::vector<std::string> names;
    for (const RecordedPart& part : request.parts)
        names.push_back(part.name);
    return names;
}

std::string Field(const RecordedRequest& request, const std::string& name)
{
    const RecordedPart* part = request.Part(name);
    return part ? part->bytes : std::string("<absent>");
}

// The real client and queue talking plain HTTP to a test server whose replies come
// from `answer`.
class Operations : public ::testing::Test {
protected:
    void Serve(std::function<std::string(const RecordedRequest&)> answer) { m_answer = std::move(answer); }
    void SetUp() override
    {
        TestHttpServer::Options options;
        options.transport = TestHttpServer::Transport::kPlain;
        m_server = std::make_unique<TestHttpServer>(
            [this](const RecordedRequest& request) { return TestReply::Text(m_answer(request)); }, options);
        m_client = std::make_unique<LimelitHttpClient>(L"Cuemora", FromUTF8(m_server->Address()), false, 5, 5);
        ASSERT_EQ(m_queue.StartRunning(m_client.get()), nullptr);
    }
    void TearDown() override { m_queue.StopRunning(); }

    ServerIdentity m_who { L"ann@example.org", L"D3V1C3" };
    std::function<std::string(const RecordedRequest&)> m_answer = [](const RecordedRequest&) { return Reply(""); };
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<LimelitHttpClient> m_client;
    SoapQueue m_queue;
    TestFolder m_folder;
};

// Each case names the script path, the field names expected in order, the reply elements to add
// inside the success reply, the operation to call and a check of what it read back.
TEST_F(Operations, EachScriptSendsItsFieldsInOrderAndReadsItsReply)
{
    struct Case {
        std::string path;
        std::vector<std::string> fields;
        std::string reply;
        std::function<ErrorInfo*(SoapQueue&)> call;
        std::function<void()> check;
    };
    // These outputs are shared by all cases through reference captures; `document` is filled by
    // the getproduction case and filled again by the acceptinvite case.
    String name;
    String optIn;
    String fileName;
    String data;
    VArray<String> productions;
    String code;
    NamedValues crewCodes;
    NamedValues statuses;
    SafeItem<SimpleSoap> document;
    const std::vector<Case> cases = {
        { "/php/register.php", { "Email", "Native", "str1", "str2", "str3", "str4" }, "",
            [&](SoapQueue& q) { return RegisterUser(q, L"ann@example.org", L"English", L"a", L"b", L"c"); }, [] {} },
        { "/php/verifycode.php", { "Email", "DeviceID", "DeviceID2" }, "",
            [&](SoapQueue& q) { return VerifyDeviceCode(q, L"ann@example.org", L"D3V1C3", L"0cc175b9"); }, [] {} },
        { "/php/read_username.php", { "Email", "DeviceID" }, "<Name>Ann Lee</Name>\r\n",
            [&](SoapQueue& q) { return ReadUserName(q, m_who, name, optIn); },
            [&] {
                EXPECT_EQ(name, L"Ann Lee");
                // The read_username reply carries only a Name element, so `optIn` must come back
                // as "n" without any OptIn element in the reply.
                EXPECT_EQ(optIn, L"n") << "a missing opt-in reads as n";
            } },
        { "/php/personal.php", { "Email", "DeviceID", "Name", "OptIn" }, "",
            [&](SoapQueue& q) { return StorePersonalDetails(q, m_who, L"Ann", true); }, [] {} },
        { "/php/problemreport.php", { "Email", "DeviceID", "Comments", "Msg1", "Msg2" }, "",
            [&](SoapQueue& q) { return ReportProblem(q, m_who, L"It froze", L"Your report", L"Thanks"); }, [] {} },
        { "/php/gettranslations.php", { "Rg", "DeviceID", "Language" },
            "<TranslationsInfo>\r\n<Filename>French.zip</Filename>\r\n<Data>UEsDBA==</Data>\r\n</TranslationsInfo>\r\n",
            [&](SoapQueue& q) { return GetTranslations(q, m_who, L"French", fileName, data); },
            [&] {
                EXPECT_EQ(fileName, L"French.zip");
                EXPECT_EQ(data, L"UEsDBA==");
            } },
        { "/php/getproductions.php", { "Rg", "DeviceID" },
            "<Productions>\r\n<P>Hamlet+Hamlet</P>\r\n<P>Our Town+Town</P>\r\n</Productions>\r\n",
            [&](SoapQueue& q) { return GetProductions(q, m_who, productions); },
            [&] {
                ASSERT_EQ(productions.Count(), 2u);
                // Each P element is kept as its whole text, '+' included, and std::as_const makes
                // the index go through the const accessor.
                EXPECT_EQ(std::as_const(productions)[1], L"Our Town+Town");
            } },
        { "/php/getproduction.php", { "Rg", "DeviceID", "OriginalName" },
            "<Production>\r\n<Name>Hamlet</Name>\r\n</Production>\r\n",
            [&](SoapQueue& q) { return GetProduction(q, m_who, L"Hamlet", document); },
            [&] { EXPECT_EQ(document->GetRoot()->GetNestedTag(0)->GetName(), L"Production"); } },
        { "/php/newproductioncode.php", { "Rg", "DeviceID", "OriginalName", "Name" },
            "<ProductionCode>P12345678</ProductionCode>\r\n",
            [&](SoapQueue& q) { return AllocateProductionCode(q, m_who, L"Hamlet", L"Hamlet", code); },
            [&] { EXPECT_EQ(code, L"P12345678"); } },
        { "/php/commitproduction.php", { "Rg", "DeviceID", "OriginalName", "Name", "ProductionCode", "NewCharacters" },
            "<CrewCodes>\r\n<Member Name=\"Ann\" Code=\"C1\"></Member>\r\n<Member Name=\"Bo\" Code=\"C2\"></Member>\r\n"
            "</CrewCodes>\r\n",
            [&](SoapQueue& q) {
                return CommitProduction(
                    q, m_who, L"Hamlet", L"Hamlet", L"P12345678", { { L"NewCharacters", L"Ghost" } }, crewCodes);
            },
            [&] {
                // Each Member element's Name and Code attributes become one pair, in document
                // order, so the second pair is Bo and C2.
                ASSERT_EQ(crewCodes.size(), 2u);
                EXPECT_EQ(crewCodes[1].first, L"Bo");
                EXPECT_EQ(crewCodes[1].second, L"C2");
            } },
        { "/php/sendnotification.php", { "Rg", "DeviceID", "Name", "Msg1", "Msg2", "Msg3", "ProductionName" }, "",
            [&](SoapQueue& q) { return SendNotification(q, m_who, L"Bo", L"1", L"2", L"3", L"Hamlet"); }, [] {} },
        { "/php/acceptinvite.php", { "Rg", "DeviceID", "ProductionCode", "CrewCode" },
            "<Production>\r\n<Name>Hamlet</Name>\r\n</Production>\r\n",
            [&](SoapQueue& q) { return AcceptInvitation(q, m_who, L"P12345678", L"C1", document); },
            [&] {
                EXPECT_EQ(
                    document->GetRoot()->FindNestedTag(L"Production")->FindNestedTag(L"Name")->GetValue(), L"Hamlet");
            } },
        { "/php/queryrecordings.php", { "Rg", "ID", "OriginalName" },
            "<Statuses>\r\n<Role Status=\"0\">Hamlet</Role>\r\n<Role Status=\"n\">Stage "
            "Manager</Role>\r\n</Statuses>\r\n",
            [&](SoapQueue& q) { return QueryRecordings(q, m_who, L"Hamlet", statuses); },
            [&] {
                // For each Role element the text becomes the name and the Status attribute the
                // value, so "Stage Manager" pairs with "n".
                ASSERT_EQ(statuses.size(), 2u);
                EXPECT_EQ(statuses[1].first, L"Stage Manager");
                EXPECT_EQ(statuses[1].second, L"n");
            } },
    };
    for (const Case& c : cases) {
        // The answer captures `c` by reference, which holds because each operation finishes before
        // the loop moves on to the next case.
        Serve([&](const RecordedRequest&) { return Reply(c.reply); });
        // Counting before the call shows that each operation makes exactly one request.
        const std::size_t before = m_server->RequestCount();
        ErrorInfo* error = c.call(m_queue);
        // ASSERT stops at the first failing case, and gtest only evaluates the streamed message on
        // failure, when `error` is non-null.
        ASSERT_EQ(error, nullptr) << c.path << ": " << ToUTF8(error->Text());
        ASSERT_EQ(m_server->RequestCount(), before + 1) << c.path;
        const RecordedRequest request = m_server->Requests().back();
        EXPECT_EQ(request.uri, c.path);
        EXPECT_EQ(FieldNames(request), c.fields) << c.path;
        c.check();
    }
    // Cases run in table order with one request each and the queue starts without a request, so
    // index 3 is personal.php (register 0, verify 1, read_username 2).
    const RecordedRequest personal = m_server->Requests()[3];
    // StorePersonalDetails was passed true for the opt-in, and it goes on the wire as "y".
    EXPECT_EQ(Field(personal, "OptIn"), "y");
    // str1 carries "Cuemora", the name given to the client in SetUp, which is none of the
    // arguments passed to RegisterUser.
    EXPECT_EQ(Field(m_server->Requests()[0], "str1"), "Cuemora");
}

TEST_F(Operations, MissingListsAreErrors)
{
    // An empty success reply has no list element, so both list operations must fail even though
    // the status is success.
    Serve([](const RecordedRequest&) { return Reply(""); });
    VArray<String> productions;
    NamedValues statuses;
    ErrorInfo* error = GetProductions(m_queue, m_who, productions);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->Text(), L"Missing names tag");
    // The caller owns the returned error and must delete it.
    delete error;
    error = QueryRecordings(m_queue, m_who, L"Hamlet", statuses);
    ASSERT_NE(error, nullptr);
    delete error;
}

TEST_F(Operations, UploadsAreCutIntoPartsOfFourMebibytes)
{
    const struct {
        std::size_t size;
        std::vector<std::size_t> parts;
    } cases[] = { { 1000, { 1000 } }, { 4194304, { 4194304 } }, { 4194305, { 4194304, 1 } } };
    for (const auto& c : cases) {
        std::string dat(c.size, 'A');
        // Every 4099th byte is marked with one of the letters 'B' to 'U', chosen by offset. The
        // stride is odd, so it never divides the part size, and parts sent in the wrong order or
        // shifted would not join back into `dat`.
        for (std::size_t i = 0; i < dat.size(); i += 4099)
            dat[i] = static_cast<char>('B' + i % 20);
        m_folder.Put("transfer.dat", dat);
        const std::size_t before = m_server->RequestCount();
        std::uint64_t lastDone = 0;
        std::uint64_t lastTotal = 0;
        ASSERT_EQ(SendRecordings(m_queue, m_who, m_folder(), L"take1", L"Hamlet", L"P12345678", L"Ghost", L"m1", L"m2",
                      [&](std::uint64_t done, std::uint64_t total) {
                          EXPECT_GE(done, lastDone) << "progress never goes back";
                          lastDone = done;
                          lastTotal = total;
                      }),
            nullptr);
        const std::vector<RecordedRequest> requests = m_server->Requests();
        // There must be one request per part and no extra exchange.
        ASSERT_EQ(requests.size(), before + c.parts.size()) << c.size;
        std::string joined;
        for (std::size_t k = 0; k < c.parts.size(); ++k) {
            const RecordedRequest& part = requests[before + k];
            EXPECT_EQ(part.uri, "/php/recordings.php");
            EXPECT_EQ(FieldNames(part),
                (std::vector<std::string> { "Rg", "ID", "DatSize", "DatName", "TotalDats", "DatLabel", "ProductionName",
                    "ProductionCode", "Character", "Msg1", "Msg2", "userfile" }));
            EXPECT_EQ(Field(part, "DatSize"), std::to_string(c.parts[k]));
            EXPECT_EQ(Field(part, "TotalDats"), std::to_string(c.parts.size()));
            // DatSize is each part's own length, TotalDats the part count and DatLabel the 1-based
            // part number. For 4194305 bytes the two parts carry (4194304, 2, 1) and (1, 2, 2).
            EXPECT_EQ(Field(part, "DatLabel"), std::to_string(k + 1));
            // Every part is uploaded under the file's own name, not a per-part name.
            EXPECT_EQ(part.Part("userfile")->fileName, "transfer.dat");
            joined += part.Part("userfile")->bytes;
        }
        EXPECT_EQ(joined, dat) << "the parts put together are the file";
        EXPECT_EQ(m_folder.Get("transfer.dat"), dat) << "the file is left whole for a new attempt";
        // Progress ends with the whole file done and reports the file size as the total.
        EXPECT_EQ(lastDone, c.size);
        EXPECT_EQ(lastTotal, c.size);
    }
}

TEST_F(Operations, MixUploadUsesItsOwnFieldOrder)
{
    m_folder.Put("transfer.dat", "QUJD");
    // A null progress callback is accepted. Unlike the recordings upload, Rg and ID come after the
    // production fields here.
    ASSERT_EQ(SendMix(m_queue, m_who, m_folder(), L"mix", L"Hamlet", L"P12345678", L"m1", L"m2", nullptr), nullptr);
    EXPECT_EQ(FieldNames(m_server->Requests().back()),
        (std::vector<std::string> { "DatSize", "DatName", "TotalDats", "DatLabel", "ProductionName", "ProductionCode",
            "Rg", "ID", "Msg1", "Msg2", "userfile" }));
}

TEST_F(Operations, DownloadsAskForEveryPartAndJoinThem)
{
    Serve([](const RecordedRequest& request) {
        // The reply echoes the request's Filenumber in its Data, so each stored part shows which
        // request it answered; "?" marks a request without that field.
        const std::string number = request.Part("Filenumber") ? request.Part("Filenumber")->bytes : "?";
        return Reply(
            "<Filecount>3</Filecount>\r\n<Filename>Hamlet_Ghost</Filename>\r\n<Filesize>9</Filesize>\r\n<Data>part"
            + number + ";</Data>\r\n");
    });
    String stem;
    // The Filecount of 3 in every reply drives the number of part requests.
    ASSERT_EQ(GetRecordings(m_queue, m_who, L"Hamlet", L"Ghost", m_folder(), stem, nullptr), nullptr);
    const std::vector<RecordedRequest> requests = m_server->Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Parts are asked for by 1-based number, in order.
        EXPECT_EQ(Field(requests[i], "Filenumber"), std::to_string(i + 1));
        EXPECT_EQ(FieldNames(requests[i]),
            (std::vector<std::string> { "Rg", "ID", "OriginalName", "Character", "Filenumber" }));
    }
    EXPECT_EQ(stem, L"Hamlet_Ghost");
    // Parts are joined in request order into a file named from the reply's Filename plus ".dat".
    EXPECT_EQ(m_folder.Get("Hamlet_Ghost.dat"), "part1;part2;part3;");
}

TEST_F(Operations, MixDownloadReportsAMixNotReadyAndRefusesUnsafeNames)
{
    String stem;
    bool ready = true;
    // A Filecount of 0 is no error; it reports the mix as not ready and no data is fetched.
    Serve([](const RecordedRequest&) { return Reply("<Filecount>0</Filecount>\r\n"); });
    ASSERT_EQ(GetMix(m_queue, m_who, L"P12345678", m_folder(), stem, ready, nullptr), nullptr);
    EXPECT_FALSE(ready);
    EXPECT_EQ(m_server->RequestCount(), 1u) << "a missing count makes one request";

    // A Filename with parent-directory steps must be refused with an error before anything is
    // written.
    Serve([](const RecordedRequest&) {
        return Reply(
            "<Filecount>1</Filecount>\r\n<MixInfo>\r\n<Filesize>3</Filesize>\r\n<Filename>../../evil</Filename>\r\n"
            "<Data>abc</Data>\r\n</MixInfo>\r\n");
    });
    ErrorInfo* error = GetMix(m_queue, m_who, L"P12345678", m_folder(), stem, ready, nullptr);
    ASSERT_NE(error, nullptr);
    delete error;
    // Neither call left any file in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(m_folder.Root()));
}

TEST_F(Operations, TwoThreadsShareTheQueue)
{
    // The reply echoes the request's Email, so each caller can tell whether it got its own reply.
    Serve([](const RecordedRequest& request) { return Reply("<Name>" + Field(request, "Email") + "</Name>\r\n"); });
    auto ask = [&](const wchar_t* email) {
        String name;
        String optIn;
        // Errors are dropped here; a failed exchange shows up as an empty or wrong name in the
        // checks below.
        ErrorInfo* error = ReadUserName(m_queue, { email, L"D" }, name, optIn);
        delete error;
        return name;
    };
    // std::launch::async forces two separate threads onto the one queue.
    auto first = std::async(std::launch::async, ask, L"a@example.org");
    auto second = std::async(std::launch::async, ask, L"b@example.org");
    EXPECT_EQ(first.get(), L"a@example.org");
    EXPECT_EQ(second.get(), L"b@example.org");
}

} // namespace
