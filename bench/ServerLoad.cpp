// server_load_bench: a bounded load test of a running cuemora-server over HTTPS on
// loopback. It sets up a director and his members (device codes read from the mails the
// server leaves in its outbox) with one committed production whose invitations every
// member has accepted, then times three phases:
//   read    many clients at once, each on its own kept-alive connection, looping over the
//           scripts the application calls to show its productions, each sending again as
//           soon as it is answered: the most the server can do;
//   paced   the same clients keeping together to --rate requests a second, the load the
//           goals are stated for; a latency counts from the time its request was due;
//   upload  every member at once sending one 4,194,304-byte part of a recording, then the
//           director checking that every one arrived;
//   download --downloads clients at once each fetching one of those parts as the
//           director, with the server's peak memory during the phase (--server-pid).
// Every reply must be "Success" 0; the exit code is 0 only when none failed.
//
//   server_load_bench --url https://127.0.0.1:PORT --ca CA.pem --outbox DIR
//       [--clients 50] [--seconds 10] [--requests 0] [--rate 1000] [--members 20]
//       [--upload-rounds 1] [--downloads 64] [--label NAME] [--server-pid PID] [--ping-only]
//
// Each read phase lasts --seconds, or ends sooner after --requests requests (0: no count);
// --rate 0 leaves the paced phase out. --server-pid lets it tell how much processor time
// the server used. --ping-only sends every phase to ping.php with no set-up: the cost of
// TLS, HTTP and the form alone, for a server without its scripts too.
#include "net/platform/TlsClientContext.h"
#include "server/security/Codes.h"

#include <Poco/AutoPtr.h>
#include <Poco/Base64Encoder.h>
#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/Document.h>
#include <Poco/DOM/Element.h>
#include <Poco/DOM/NodeList.h>
#include <Poco/DirectoryIterator.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/MailMessage.h>
#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/PartHandler.h>
#include <Poco/Net/StringPartSource.h>
#include <Poco/NullStream.h>
#include <Poco/StreamCopier.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <latch>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr std::size_t kPartBytes = 4194304;
constexpr const char* kAgent = "cuemora-server-load";
constexpr const char* kUploadField = "userfile";
constexpr const char* kUploadFileName = "transfer.dat";
constexpr const char* kUploadMediaType = "application/base64";
// The server's English registration mail says this before the code.
constexpr std::string_view kCodeLead = "Here is the code to enter in the device code screen of the app:";
constexpr std::chrono::seconds kMailWait { 30 };
constexpr std::chrono::milliseconds kMailPoll { 20 };
constexpr long kConnectTimeoutSeconds = 10;
constexpr long kIoTimeoutSeconds = 60;
// Below the server's default limits.keepalive.seconds (5): a connection left idle longer,
// e.g. at a barrier between upload rounds, is opened afresh instead of being found closed
// by the server halfway through sending the next request.
constexpr long kKeepAliveSeconds = 4;
// Failure texts kept for the report; the count has them all.
constexpr std::size_t kShownErrors = 5;

// The goals the figures are measured against.
constexpr double kGoalRequestsPerSecond = 1000;
constexpr double kGoalP99Ms = 50;

struct Options {
    std::string url;
    std::string caFile;
    std::string outbox;
    unsigned clients = 50;
    double seconds = 10;
    std::uint64_t requests = 0;
    unsigned members = 20;
    unsigned uploadRounds = 1;
    unsigned downloads = 64;
    std::string label = "server";
    int serverPid = 0;
    bool pingOnly = false;
    double rate = kGoalRequestsPerSecond;
};

// Answers why the arguments are refused, or an empty text.
std::string ParseOptions(int argc, char** argv, Options& options)
{
    auto number = [](const std::string& text, std::uint64_t low, std::uint64_t high, auto& field) {
        std::uint64_t value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, failure] = std::from_chars(text.data(), end, value);
        if (failure != std::errc() || stop != end || text.empty() || value < low || value > high)
            return false;
        field = static_cast<std::remove_reference_t<decltype(field)>>(value);
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--ping-only") {
            options.pingOnly = true;
            continue;
        }
        if (i + 1 >= argc)
            return flag + " needs a value";
        const std::string value = argv[++i];
        bool good = true;
        if (flag == "--url")
            options.url = value;
        else if (flag == "--ca")
            options.caFile = value;
        else if (flag == "--outbox")
            options.outbox = value;
        else if (flag == "--label")
            options.label = value;
        else if (flag == "--clients")
            good = number(value, 1, 1000, options.clients);
        else if (flag == "--requests")
            good = number(value, 0, 100000000, options.requests);
        else if (flag == "--members")
            good = number(value, 1, 100, options.members);
        else if (flag == "--upload-rounds")
            good = number(value, 1, 20, options.uploadRounds);
        else if (flag == "--downloads")
            good = number(value, 0, 1000, options.downloads);
        else if (flag == "--server-pid")
            good = number(value, 1, 1u << 30, options.serverPid);
        else if (flag == "--rate")
            good = number(value, 0, 1000000, options.rate);
        else if (flag == "--seconds") {
            char* end = nullptr;
            options.seconds = std::strtod(value.c_str(), &end);
            good = !value.empty() && *end == '\0' && options.seconds > 0 && options.seconds <= 600;
        } else
            return "unknown argument " + flag;
        if (!good)
            return flag + ": '" + value + "' is out of range";
    }
    if (options.url.empty() || options.caFile.empty() || options.outbox.empty())
        return "--url, --ca and --outbox are needed";
    return {};
}

double Milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The value at fraction `rank` (0..1) of sorted `values`, by nearest rank.
double Percentile(const std::vector<double>& sorted, double rank)
{
    if (sorted.empty())
        return 0;
    const auto index = static_cast<std::size_t>(std::max(0.0, rank * static_cast<double>(sorted.size()) - 1e-9));
    return sorted[std::min(index, sorted.size() - 1)];
}

// Processor seconds used so far by this process, or by `pid` when given (from /proc).
double ProcessorSeconds(int pid = 0)
{
    if (pid == 0) {
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The command name is in parentheses and may hold spaces; user and system time are
    // the 12th and 13th fields after it.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int index = 1; index <= 13 && fields >> field; ++index)
        if (index >= 12)
            ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Processor seconds the whole machine has spent busy so far (every process, every core).
double MachineBusySeconds()
{
    std::ifstream stat("/proc/stat");
    std::string cpu;
    stat >> cpu;
    double ticks[8] = {};
    for (double& tick : ticks)
        stat >> tick;
    // user nice system idle iowait irq softirq steal: all but idle and iowait.
    const double busy = ticks[0] + ticks[1] + ticks[2] + ticks[5] + ticks[6] + ticks[7];
    return busy / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The number in the reply's last "Success" element, or -1 when there is none.
int SuccessCode(std::string_view body)
{
    constexpr std::string_view kOpen = "<Success>";
    const std::size_t at = body.rfind(kOpen);
    if (at == std::string_view::npos)
        return -1;
    int code = -1;
    const char* first = body.data() + at + kOpen.size();
    const auto [stop, failure] = std::from_chars(first, body.data() + body.size(), code);
    return failure == std::errc() && stop < body.data() + body.size() && *stop == '<' ? code : -1;
}

std::string ErrorPrefix(std::string_view body)
{
    constexpr std::string_view kOpen = "<ErrorPrefix>";
    const std::size_t at = body.rfind(kOpen);
    if (at == std::string_view::npos)
        return {};
    const std::size_t end = body.find('<', at + kOpen.size());
    return std::string(body.substr(at + kOpen.size(), end == std::string_view::npos ? end : end - at - kOpen.size()));
}

// One application's kept-alive HTTPS connection to the server, posting forms the way the
// application's client does (multipart, chunked, the file as "userfile"). One thread.
class LoadClient {
public:
    struct Reply {
        int httpStatus = 0;
        std::string body;
        // From the first byte sent to the last byte of the reply read.
        double milliseconds = 0;
    };

    LoadClient(const Poco::URI& server, Poco::Net::Context::Ptr context)
        : m_session(server.getHost(), server.getPort(), context)
    {
        m_session.setKeepAlive(true);
        m_session.setKeepAliveTimeout(Poco::Timespan(kKeepAliveSeconds, 0));
        m_session.setTimeout(Poco::Timespan(kConnectTimeoutSeconds, 0), Poco::Timespan(kIoTimeoutSeconds, 0),
            Poco::Timespan(kIoTimeoutSeconds, 0));
    }

    // Posts `fields` (and `upload` as the file) to /php/<script>. Answers why the exchange
    // failed at the HTTP level or below, or an empty text; the reply's own success is the
    // caller's to judge.
    std::string Post(const std::string& script, const Fields& fields, const std::string* upload, Reply& reply)
    {
        Poco::Net::HTTPRequest request(
            Poco::Net::HTTPRequest::HTTP_POST, "/php/" + script, Poco::Net::HTTPMessage::HTTP_1_1);
        request.set("User-Agent", kAgent);
        Poco::Net::HTMLForm form;
        form.setEncoding(Poco::Net::HTMLForm::ENCODING_MULTIPART);
        for (const auto& [name, value] : fields)
            form.add(name, value);
        if (upload)
            form.addPart(kUploadField, new Poco::Net::StringPartSource(*upload, kUploadMediaType, kUploadFileName));
        form.prepareSubmit(request);

        reply.body.clear();
        const Clock::time_point start = Clock::now();
        try {
            form.write(m_session.sendRequest(request));
            Poco::Net::HTTPResponse response;
            std::istream& stream = m_session.receiveResponse(response);
            Poco::StreamCopier::copyToString(stream, reply.body);
            reply.milliseconds = Milliseconds(Clock::now() - start);
            reply.httpStatus = response.getStatus();
            if (response.hasContentLength()
                && static_cast<Poco::Int64>(reply.body.size()) != response.getContentLength64()) {
                m_session.reset();
                return "reply cut short";
            }
            return {};
        } catch (const Poco::Exception& exception) {
            reply.milliseconds = Milliseconds(Clock::now() - start);
            m_session.reset();
            return exception.displayText();
        } catch (const std::exception& exception) {
            reply.milliseconds = Milliseconds(Clock::now() - start);
            m_session.reset();
            return exception.what();
        }
    }

    // Posts and requires "Success" 0; answers why not, or an empty text.
    std::string Expect(
        const std::string& script, const Fields& fields, Reply& reply, const std::string* upload = nullptr)
    {
        std::string failure = Post(script, fields, upload, reply);
        if (failure.empty())
            failure = Judge(reply);
        return failure.empty() ? failure : script + ": " + failure;
    }

    // Why a reply that arrived is not a success, or an empty text.
    static std::string Judge(const Reply& reply)
    {
        const int code = SuccessCode(reply.body);
        if (reply.httpStatus == Poco::Net::HTTPResponse::HTTP_OK && code == 0)
            return {};
        std::string why = "HTTP " + std::to_string(reply.httpStatus) + ", Success " + std::to_string(code);
        const std::string prefix = ErrorPrefix(reply.body);
        return prefix.empty() ? why : why + " (" + prefix + ")";
    }

private:
    Poco::Net::HTTPSClientSession m_session;
};

// The elements of a reply document by name, and their text or attributes.
class ReplyDocument {
public:
    explicit ReplyDocument(const std::string& body)
    {
        Poco::XML::DOMParser parser;
        m_document = parser.parseString(body);
    }

    std::vector<const Poco::XML::Element*> Elements(const std::string& name) const
    {
        std::vector<const Poco::XML::Element*> found;
        Poco::AutoPtr<Poco::XML::NodeList> list = m_document->getElementsByTagName(name);
        for (unsigned long i = 0; i < list->length(); ++i)
            found.push_back(static_cast<const Poco::XML::Element*>(list->item(i)));
        return found;
    }

    std::string Text(const std::string& name) const
    {
        const auto found = Elements(name);
        return found.empty() ? std::string() : Poco::trim(found.front()->innerText());
    }

private:
    Poco::AutoPtr<Poco::XML::Document> m_document;
};

// Keeps the text/plain part of a mail, decoded.
class PlainTextPart final : public Poco::Net::PartHandler {
public:
    void handlePart(const Poco::Net::MessageHeader& header, std::istream& stream) override
    {
        const std::string type = Poco::toLower(header.get("Content-Type", ""));
        if (type.rfind("text/plain", 0) == 0 && text.empty()) {
            Poco::StreamCopier::copyToString(stream, text);
        } else {
            Poco::NullOutputStream discard;
            Poco::StreamCopier::copyStream(stream, discard);
        }
    }

    std::string text;
};

// The bare address of a "To" header: inside <...> when there are brackets.
std::string AddressOf(const std::string& header)
{
    const std::size_t open = header.rfind('<');
    const std::size_t close = header.rfind('>');
    if (open != std::string::npos && close != std::string::npos && close > open)
        return Poco::toLower(Poco::trim(header.substr(open + 1, close - open - 1)));
    return Poco::toLower(Poco::trim(header));
}

// The device code after kCodeLead in a registration mail's text, as the user would type
// it into the application: dashes and white space between its characters are dropped.
std::string CodeInMail(const std::string& text)
{
    const std::size_t at = text.find(kCodeLead);
    if (at == std::string::npos)
        return {};
    std::string code;
    for (std::size_t i = at + kCodeLead.size(); i < text.size() && code.size() < CuemoraServer::kDeviceCodeLength;
         ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-')
            continue;
        if (CuemoraServer::kCodeAlphabet.find(c) == std::string_view::npos)
            break;
        code += c;
    }
    return code.size() == CuemoraServer::kDeviceCodeLength ? code : std::string();
}

// The server's outbox: .eml files named "<UTC time>-<random>.eml", each written whole
// (a file being written has a leading dot and another ending).
class Outbox {
public:
    explicit Outbox(std::string folder)
        : m_folder(std::move(folder))
    {
    }

    // Remembers the messages there now; later reads see only newer ones.
    void Mark() { m_seen = Names(); }

    // The device code of the newest new message to each of `addresses`, waiting up to
    // kMailWait for all of them. Answers the addresses still without one.
    std::vector<std::string> ReadCodes(
        const std::vector<std::string>& addresses, std::map<std::string, std::string>& codes)
    {
        const Clock::time_point deadline = Clock::now() + kMailWait;
        std::vector<std::string> missing;
        for (;;) {
            for (const std::string& name : Names()) {
                if (m_seen.count(name))
                    continue;
                m_seen.insert(name);
                Read(name, codes);
            }
            missing.clear();
            for (const std::string& address : addresses)
                if (!codes.count(Poco::toLower(address)))
                    missing.push_back(address);
            if (missing.empty() || Clock::now() >= deadline)
                return missing;
            std::this_thread::sleep_for(kMailPoll);
        }
    }

private:
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (Poco::DirectoryIterator it(m_folder), end; it != end; ++it) {
            const std::string& name = it.name();
            if (name.front() != '.' && name.size() > 4 && name.compare(name.size() - 4, 4, ".eml") == 0)
                names.insert(name);
        }
        return names;
    }

    void Read(const std::string& name, std::map<std::string, std::string>& codes) const
    {
        std::ifstream file(m_folder + "/" + name, std::ios::binary);
        Poco::Net::MailMessage message;
        PlainTextPart plain;
        try {
            message.read(file, plain);
        } catch (const Poco::Exception&) {
            return;
        }
        const std::string code = CodeInMail(plain.text);
        if (!code.empty())
            codes[AddressOf(message.get("To", ""))] = code;
    }

    const std::string m_folder;
    std::set<std::string> m_seen;
};

// One registered user of the bench.
struct Person {
    std::string name;
    std::string email;
    std::string deviceCode;
    // Members only: the character he is principal for, and his crew code.
    std::string character;
    std::string crewCode;
};

// The production everyone works on.
struct Company {
    std::string originalName;
    std::string name;
    std::string productionCode;
    Person director;
    std::vector<Person> members;
};

std::string JoinEntries(const std::vector<std::string>& entries)
{
    std::string joined;
    for (const std::string& entry : entries)
        joined += entry + "]";
    return joined;
}

// Registers and verifies everyone, makes the production and has every member accept his
// invitation. Answers why it could not, or an empty text.
std::string SetUp(LoadClient& client, Outbox& outbox, Company& company, unsigned memberCount)
{
    const std::string run = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    company.originalName = "LoadBench" + run;
    company.name = "Load Bench " + run;
    company.director = { "Director", "load-director-" + run + "@example.com", {}, {}, {} };
    company.members.clear();
    for (unsigned i = 1; i <= memberCount; ++i) {
        const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
        company.members.push_back({ "Member" + number, "load-member" + number + "-" + run + "@example.com", {},
            "A" + std::to_string(i), {} });
    }
    std::vector<Person*> everyone { &company.director };
    for (Person& member : company.members)
        everyone.push_back(&member);

    LoadClient::Reply reply;
    outbox.Mark();
    std::vector<std::string> addresses;
    for (const Person* person : everyone) {
        addresses.push_back(person->email);
        const std::string failure = client.Expect("register.php",
            { { "Email", person->email }, { "Native", "English" }, { "str1", "Cuemora" }, { "str2", "" },
                { "str3", "" }, { "str4", "" } },
            reply);
        if (!failure.empty())
            return failure;
    }
    std::map<std::string, std::string> codes;
    const std::vector<std::string> missing = outbox.ReadCodes(addresses, codes);
    if (!missing.empty())
        return "no device code in the outbox for " + missing.front() + " (and " + std::to_string(missing.size() - 1)
            + " more) after " + std::to_string(kMailWait.count()) + " s";
    for (std::size_t i = 0; i < everyone.size(); ++i) {
        Person& person = *everyone[i];
        person.deviceCode = codes[Poco::toLower(person.email)];
        std::string failure = client.Expect("verifycode.php",
            { { "Email", person.email }, { "DeviceID", person.deviceCode },
                { "DeviceID2", "load-device-" + std::to_string(i) } },
            reply);
        if (failure.empty())
            failure = client.Expect("personal.php",
                { { "Email", person.email }, { "DeviceID", person.deviceCode }, { "Name", person.name },
                    { "OptIn", "n" } },
                reply);
        if (!failure.empty())
            return failure;
    }

    const Person& director = company.director;
    if (std::string failure = client.Expect("newproductioncode.php",
            { { "Rg", director.email }, { "DeviceID", director.deviceCode }, { "OriginalName", company.originalName },
                { "Name", company.name } },
            reply);
        !failure.empty())
        return failure;
    company.productionCode = ReplyDocument(reply.body).Text("ProductionCode");
    if (company.productionCode.empty())
        return "newproductioncode.php: no ProductionCode in the reply";

    std::vector<std::string> characters, personnel, crewRoles, actingRoles;
    for (const Person& member : company.members) {
        characters.push_back(member.character);
        personnel.push_back(member.name + "," + member.email);
        // The first member is the stage manager.
        crewRoles.push_back(member.name + (&member == &company.members.front() ? ",yes" : ",no") + ",no,no,no,no");
        actingRoles.push_back(member.name + "," + member.character + ",p");
    }
    std::string addedCharacters;
    for (const std::string& character : characters)
        addedCharacters += (addedCharacters.empty() ? "" : ",") + character;
    if (std::string failure = client.Expect("commitproduction.php",
            { { "Rg", director.email }, { "DeviceID", director.deviceCode }, { "OriginalName", company.originalName },
                { "Name", company.name }, { "ProductionCode", company.productionCode },
                { "AddedCharacters", addedCharacters }, { "UpdatedPersonnel", JoinEntries(personnel) },
                { "UpdatedCrewRoles", JoinEntries(crewRoles) }, { "UpdatedActingRoles", JoinEntries(actingRoles) },
                { "UpdatedScenes", "S1,S2" } },
            reply);
        !failure.empty())
        return failure;
    const ReplyDocument committed(reply.body);
    for (const Poco::XML::Element* crewCode : committed.Elements("CrewCode"))
        for (Person& member : company.members)
            if (member.name == crewCode->getAttribute("Name"))
                member.crewCode = crewCode->getAttribute("Code");

    for (const Person& member : company.members) {
        if (member.crewCode.empty())
            return "commitproduction.php: no crew code for " + member.name;
        if (std::string failure = client.Expect("acceptinvite.php",
                { { "Rg", member.email }, { "DeviceID", member.deviceCode },
                    { "ProductionCode", company.productionCode }, { "CrewCode", member.crewCode } },
                reply);
            !failure.empty())
            return failure;
    }
    return {};
}

// A request of the read phase: the script and its fields for one person.
struct ReadRequest {
    std::size_t script;
    Fields fields;
};

const std::vector<std::string>& ReadScripts()
{
    static const std::vector<std::string> kScripts { "getproductions.php", "getproduction.php", "queryrecordings.php",
        "read_username.php", "getmix.php", "ping.php" };
    return kScripts;
}

// What the application asks while showing its productions: the director his productions,
// one production and its recordings; a member his productions and the mix; everyone his
// name.
std::vector<ReadRequest> ReadRequestsOf(const Person& person, const Company& company, bool pingOnly)
{
    if (pingOnly)
        return { { 5, {} } };
    const bool director = &person == &company.director;
    std::vector<ReadRequest> requests;
    requests.push_back({ 0, { { "Rg", person.email }, { "DeviceID", person.deviceCode } } });
    if (director) {
        requests.push_back({ 1,
            { { "Rg", person.email }, { "DeviceID", person.deviceCode }, { "OriginalName", company.originalName } } });
        requests.push_back(
            { 2, { { "Rg", person.email }, { "ID", person.deviceCode }, { "OriginalName", company.originalName } } });
    }
    requests.push_back({ 3, { { "Email", person.email }, { "DeviceID", person.deviceCode } } });
    if (!director)
        requests.push_back({ 4,
            { { "Rg", person.email }, { "ID", person.deviceCode }, { "ProductionCode", company.productionCode },
                { "Filenumber", "1" } } });
    return requests;
}

// Failures of one phase: counted, the first few kept with their text. Any thread.
class Failures {
public:
    void Add(const std::string& why)
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
        if (m_shown.size() < kShownErrors)
            m_shown.push_back(why);
    }
    std::uint64_t Count() const
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    void Print(std::ostream& out) const
    {
        std::lock_guard lock(m_mutex);
        for (const std::string& why : m_shown)
            out << "  error: " << why << '\n';
    }

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_count = 0;
    std::vector<std::string> m_shown;
};

struct LatencySummary {
    std::size_t count = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

LatencySummary Summarise(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    LatencySummary summary;
    summary.count = values.size();
    summary.p50 = Percentile(values, 0.50);
    summary.p99 = Percentile(values, 0.99);
    summary.max = values.empty() ? 0 : values.back();
    return summary;
}

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The read phase: with `rate` 0 every client sends its next request as soon as the last
// is answered (the server's saturation); otherwise the clients together send `rate`
// requests a second on a fixed schedule, and a latency counts from the time a request
// was due, so that a server falling behind shows in the figures. Answers whether it had
// no error, and sets `met` to whether the goals were met.
bool RunReadPhase(const Options& options, const Poco::URI& server, Poco::Net::Context::Ptr context,
    const Company& company, double rate, bool& met)
{
    std::vector<const Person*> people { &company.director };
    for (const Person& member : company.members)
        people.push_back(&member);

    const std::size_t scriptCount = ReadScripts().size();
    // Per client, per script.
    std::vector<std::vector<std::vector<double>>> latencies(
        options.clients, std::vector<std::vector<double>>(scriptCount));
    Failures failures;
    std::atomic<std::uint64_t> issued { 0 };
    std::atomic<std::uint64_t> dropped { 0 };
    std::latch connected(options.clients);
    std::latch go(1);
    Clock::time_point start;
    Clock::time_point deadline;
    std::vector<Clock::time_point> finished(options.clients);

    std::vector<std::thread> threads;
    for (unsigned index = 0; index < options.clients; ++index) {
        threads.emplace_back([&, index] {
            const std::vector<ReadRequest> requests
                = ReadRequestsOf(*people[index % people.size()], company, options.pingOnly);
            LoadClient client(server, context);
            LoadClient::Reply reply;
            // Connected and shaken hands before the clock starts.
            std::string failure = client.Post("ping.php", {}, nullptr, reply);
            connected.count_down();
            go.wait();
            if (!failure.empty()) {
                failures.Add("connecting: " + failure);
                finished[index] = Clock::now();
                return;
            }
            // Paced clients are spread evenly over one interval.
            const auto interval = rate > 0
                ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.clients / rate))
                : Clock::duration::zero();
            Clock::time_point due = start + interval * index / options.clients;
            for (std::size_t turn = index;; ++turn, due += interval) {
                if (rate > 0)
                    std::this_thread::sleep_until(due);
                if ((rate > 0 ? due : Clock::now()) >= deadline)
                    break;
                // A server a whole phase behind its schedule is not waited for any longer.
                if (rate > 0 && Clock::now() >= deadline + (deadline - start)) {
                    dropped.fetch_add(static_cast<std::uint64_t>((deadline - due) / interval) + 1);
                    break;
                }
                if (options.requests > 0 && issued.fetch_add(1, std::memory_order_relaxed) >= options.requests)
                    break;
                const ReadRequest& request = requests[turn % requests.size()];
                const std::string& script = ReadScripts()[request.script];
                failure = client.Post(script, request.fields, nullptr, reply);
                if (failure.empty())
                    failure = LoadClient::Judge(reply);
                latencies[index][request.script].push_back(
                    rate > 0 ? Milliseconds(Clock::now() - due) : reply.milliseconds);
                if (!failure.empty())
                    failures.Add(script + ": " + failure);
            }
            finished[index] = Clock::now();
        });
    }
    connected.wait();
    const double benchCpuBefore = ProcessorSeconds();
    const double serverCpuBefore = options.serverPid ? ProcessorSeconds(options.serverPid) : 0;
    const double machineBefore = MachineBusySeconds();
    start = Clock::now();
    deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
    go.count_down();
    for (std::thread& thread : threads)
        thread.join();
    const Clock::time_point end = *std::max_element(finished.begin(), finished.end());
    const double elapsed = Seconds(end - start);
    const double benchCpu = ProcessorSeconds() - benchCpuBefore;
    const double serverCpu = options.serverPid ? ProcessorSeconds(options.serverPid) - serverCpuBefore : 0;
    const double machineCpu = MachineBusySeconds() - machineBefore;

    std::vector<double> all;
    std::vector<std::vector<double>> byScript(scriptCount);
    for (const auto& client : latencies)
        for (std::size_t script = 0; script < scriptCount; ++script) {
            all.insert(all.end(), client[script].begin(), client[script].end());
            byScript[script].insert(byScript[script].end(), client[script].begin(), client[script].end());
        }
    const LatencySummary total = Summarise(all);
    const double perSecond = elapsed > 0 ? static_cast<double>(total.count) / elapsed : 0;
    const std::uint64_t errors = failures.Count();

    std::ostream& out = std::cout;
    out << (rate > 0 ? "paced " + Fixed(rate, 0) + " req/s" : std::string("read")) << " [" << options.label
        << "]: " << options.clients << " clients, " << Fixed(elapsed, 2) << " s, " << total.count << " requests, "
        << Fixed(perSecond, 1) << " req/s, p50 " << Fixed(total.p50, 2) << " ms, p99 " << Fixed(total.p99, 2)
        << " ms, max " << Fixed(total.max, 2) << " ms, errors " << errors << '\n';
    for (std::size_t script = 0; script < scriptCount; ++script) {
        const LatencySummary one = Summarise(byScript[script]);
        if (one.count == 0)
            continue;
        char line[160];
        std::snprintf(line, sizeof line, "  %-20s %8zu requests  p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n",
            ReadScripts()[script].c_str(), one.count, one.p50, one.p99, one.max);
        out << line;
    }
    // A client starved of a server thread makes few requests and barely moves the
    // percentiles; the spread between clients shows it.
    std::vector<std::size_t> perClient;
    for (const auto& client : latencies) {
        std::size_t count = 0;
        for (const auto& script : client)
            count += script.size();
        perClient.push_back(count);
    }
    std::sort(perClient.begin(), perClient.end());
    out << "  requests per client: min " << perClient.front() << ", median " << perClient[perClient.size() / 2]
        << ", max " << perClient.back() << '\n';
    out << "  processor: bench " << Fixed(benchCpu / elapsed, 2) << " cores";
    if (options.serverPid)
        out << ", server " << Fixed(serverCpu / elapsed, 2) << " cores, "
            << Fixed(total.count ? serverCpu * 1e6 / static_cast<double>(total.count) : 0, 0)
            << " us of server processor per request";
    out << ", whole machine " << Fixed(machineCpu / elapsed, 2) << " cores busy (of "
        << std::thread::hardware_concurrency() << ")\n";
    if (dropped > 0)
        out << "  not sent: " << dropped << " requests still due when the server was a whole phase behind\n";
    failures.Print(out);
    // Paced requests keep their schedule whatever the server does, and a server falling
    // behind shows in the latencies, which count from the time a request was due.
    met = (rate > 0 ? rate : perSecond) >= kGoalRequestsPerSecond && total.p99 < kGoalP99Ms;
    if (rate == 0) {
        out << "  (each client sends again as soon as it is answered: the most this server does here)" << std::endl;
        return errors == 0;
    }
    out << "  goal (>= " << Fixed(kGoalRequestsPerSecond, 0) << " req/s with p99 < " << Fixed(kGoalP99Ms, 0)
        << " ms at " << options.clients << " clients): " << (met ? "met" : "MISSED") << std::endl;
    return errors == 0;
}

// The text of one upload part: Base64 of random bytes, like a transfer package's ".dat".
std::string MakePart()
{
    std::mt19937_64 random(20240611);
    std::string bytes(kPartBytes / 4 * 3, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    std::ostringstream text;
    Poco::Base64Encoder encoder(text);
    encoder.rdbuf()->setLineLength(0);
    encoder << bytes;
    encoder.close();
    return text.str();
}

// The upload phase; answers whether it had no error.
bool RunUploadPhase(
    const Options& options, const Poco::URI& server, Poco::Net::Context::Ptr context, const Company& company)
{
    const std::string part = MakePart();
    if (part.size() != kPartBytes) {
        std::cout << "upload: the part is " << part.size() << " bytes, not " << kPartBytes << '\n';
        return false;
    }
    const std::size_t memberCount = company.members.size();
    const unsigned rounds = options.uploadRounds;
    std::vector<std::vector<double>> latencies(memberCount);
    Failures failures;
    std::barrier sync(static_cast<std::ptrdiff_t>(memberCount + 1));

    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < memberCount; ++index) {
        threads.emplace_back([&, index] {
            const Person& member = company.members[index];
            const Fields fields { { "Rg", member.email }, { "ID", member.deviceCode },
                { "DatSize", std::to_string(kPartBytes) }, { "DatName", "load-" + member.character },
                { "TotalDats", "1" }, { "DatLabel", "1" }, { "ProductionName", company.name },
                { "ProductionCode", company.productionCode }, { "Character", member.character },
                { "Msg1", "New recording" }, { "Msg2", member.name + " sent a recording of " + member.character } };
            LoadClient client(server, context);
            LoadClient::Reply reply;
            const std::string connecting = client.Post("ping.php", {}, nullptr, reply);
            for (unsigned round = 0; round < rounds; ++round) {
                sync.arrive_and_wait();
                if (!connecting.empty()) {
                    if (round == 0)
                        failures.Add("connecting: " + connecting);
                } else {
                    const std::string script = options.pingOnly ? "ping.php" : "recordings.php";
                    std::string failure = client.Post(script, fields, &part, reply);
                    if (failure.empty())
                        failure = LoadClient::Judge(reply);
                    latencies[index].push_back(reply.milliseconds);
                    if (!failure.empty())
                        failures.Add(script + ": " + failure);
                }
                sync.arrive_and_wait();
            }
        });
    }
    double busy = 0;
    std::vector<double> roundSeconds;
    const double benchCpuBefore = ProcessorSeconds();
    const double serverCpuBefore = options.serverPid ? ProcessorSeconds(options.serverPid) : 0;
    for (unsigned round = 0; round < rounds; ++round) {
        sync.arrive_and_wait();
        const Clock::time_point start = Clock::now();
        sync.arrive_and_wait();
        roundSeconds.push_back(Seconds(Clock::now() - start));
        busy += roundSeconds.back();
    }
    for (std::thread& thread : threads)
        thread.join();
    const double benchCpu = ProcessorSeconds() - benchCpuBefore;
    const double serverCpu = options.serverPid ? ProcessorSeconds(options.serverPid) - serverCpuBefore : 0;

    // Every member's upload must now wait for the director.
    LoadClient check(server, context);
    LoadClient::Reply reply;
    if (failures.Count() == 0 && !options.pingOnly) {
        const std::string failure = check.Expect("queryrecordings.php",
            { { "Rg", company.director.email }, { "ID", company.director.deviceCode },
                { "OriginalName", company.originalName } },
            reply);
        if (!failure.empty()) {
            failures.Add(failure);
        } else {
            std::map<std::string, std::string> statuses;
            const ReplyDocument document(reply.body);
            for (const Poco::XML::Element* status : document.Elements("Status"))
                statuses[Poco::trim(status->innerText())] = status->getAttribute("Status");
            for (const Person& member : company.members)
                if (statuses[member.character] != "1")
                    failures.Add("queryrecordings.php: " + member.character + " has status '"
                        + statuses[member.character] + "' after its upload, not '1'");
        }
    }

    std::vector<double> all;
    for (const auto& one : latencies)
        all.insert(all.end(), one.begin(), one.end());
    const LatencySummary summary = Summarise(all);
    const double megabytes = static_cast<double>(summary.count * kPartBytes) / 1e6;
    std::ostream& out = std::cout;
    out << "upload [" << options.label << "]: " << memberCount << " members at once x " << rounds << " round(s) of "
        << kPartBytes << " bytes: " << Fixed(megabytes, 1) << " MB in " << Fixed(busy, 2)
        << " s = " << Fixed(busy > 0 ? megabytes / busy : 0, 1) << " MB/s; per upload p50 " << Fixed(summary.p50, 1)
        << " ms, p99 " << Fixed(summary.p99, 1) << " ms, max " << Fixed(summary.max, 1) << " ms, errors "
        << failures.Count() << '\n';
    out << "  rounds:";
    for (double seconds : roundSeconds)
        out << ' ' << Fixed(seconds, 2) << " s";
    out << "; processor: bench " << Fixed(busy > 0 ? benchCpu / busy : 0, 2) << " cores";
    if (options.serverPid)
        out << ", server " << Fixed(busy > 0 ? serverCpu / busy : 0, 2) << " cores";
    out << '\n';
    failures.Print(out);
    out.flush();
    return failures.Count() == 0;
}

// A line of /proc/PID/status in kB ("VmHWM", "VmRSS"); 0 when unknown.
std::uint64_t StatusKilobytes(int pid, const std::string& key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0)
            return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10);
    return 0;
}

// The download phase: many clients at once each fetch one uploaded part as the director;
// answers whether it had no error.
bool RunDownloadPhase(
    const Options& options, const Poco::URI& server, Poco::Net::Context::Ptr context, const Company& company)
{
    const unsigned clients = options.downloads;
    std::vector<double> latencies(clients);
    Failures failures;
    std::latch connected(static_cast<std::ptrdiff_t>(clients) + 1);
    std::latch go(1);
    std::vector<std::thread> threads;
    for (unsigned index = 0; index < clients; ++index) {
        threads.emplace_back([&, index] {
            const Person& member = company.members[index % company.members.size()];
            LoadClient client(server, context);
            LoadClient::Reply reply;
            const std::string connecting = client.Post("ping.php", {}, nullptr, reply);
            connected.count_down();
            go.wait();
            if (!connecting.empty()) {
                failures.Add("connecting: " + connecting);
                return;
            }
            std::string failure = client.Post("getrecordings.php",
                { { "Rg", company.director.email }, { "ID", company.director.deviceCode },
                    { "OriginalName", company.originalName }, { "Character", member.character },
                    { "Filenumber", "1" } },
                nullptr, reply);
            if (failure.empty())
                failure = LoadClient::Judge(reply);
            if (failure.empty() && reply.body.size() < kPartBytes)
                failure = "a reply of " + std::to_string(reply.body.size()) + " bytes, shorter than the part";
            latencies[index] = reply.milliseconds;
            if (!failure.empty())
                failures.Add("getrecordings.php: " + failure);
        });
    }
    connected.arrive_and_wait();
    // Linux resets the peak resident size on writing 5 to clear_refs: the peak read after
    // the phase is the phase's own.
    std::uint64_t rssBefore = 0;
    if (options.serverPid) {
        std::ofstream("/proc/" + std::to_string(options.serverPid) + "/clear_refs") << "5";
        rssBefore = StatusKilobytes(options.serverPid, "VmRSS");
    }
    const Clock::time_point start = Clock::now();
    go.count_down();
    for (std::thread& thread : threads)
        thread.join();
    const double seconds = Seconds(Clock::now() - start);
    const std::uint64_t peak = options.serverPid ? StatusKilobytes(options.serverPid, "VmHWM") : 0;

    const LatencySummary summary = Summarise(latencies);
    const double megabytes = static_cast<double>(clients) * kPartBytes / 1e6;
    std::ostream& out = std::cout;
    out << "download [" << options.label << "]: " << clients << " parts of " << kPartBytes
        << " bytes at once: " << Fixed(megabytes, 1) << " MB in " << Fixed(seconds, 2)
        << " s = " << Fixed(megabytes / seconds, 1) << " MB/s; per part p50 " << Fixed(summary.p50, 1) << " ms, max "
        << Fixed(summary.max, 1) << " ms, errors " << failures.Count() << '\n';
    if (options.serverPid)
        out << "  server memory: " << Fixed(static_cast<double>(rssBefore) / 1024, 1) << " MiB before, peak "
            << Fixed(static_cast<double>(peak) / 1024, 1) << " MiB during the phase, "
            << Fixed(static_cast<double>(peak - std::min(peak, rssBefore)) / 1024 / clients, 2)
            << " MiB more per parallel download\n";
    failures.Print(out);
    out.flush();
    return failures.Count() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const std::string refusal = ParseOptions(argc, argv, options); !refusal.empty()) {
        std::cerr << "server_load_bench: " << refusal << '\n'
                  << "usage: server_load_bench --url https://127.0.0.1:PORT --ca CA.pem --outbox DIR [--clients N]"
                     " [--seconds S] [--requests N] [--members N] [--upload-rounds N] [--downloads N] [--rate N]"
                     " [--label NAME]"
                     " [--server-pid PID] [--ping-only]\n";
        return 2;
    }
    try {
        Poco::Net::initializeSSL();
        const Poco::URI server(options.url);
        if (server.getScheme() != "https") {
            std::cerr << "server_load_bench: the server must be an https:// address\n";
            return 2;
        }
        // The application's own client context: the server verified against the CA file.
        const Poco::Net::Context::Ptr context = Orvex::MakeVerifyingClientContext(options.caFile);
        Outbox outbox(options.outbox);
        Company company;
        const Clock::time_point setUpStart = Clock::now();
        if (options.pingOnly) {
            company.members.resize(options.members);
            for (unsigned i = 0; i < options.members; ++i)
                company.members[i].character = "A" + std::to_string(i + 1);
            std::cout << "setup [" << options.label << "]: none, ping.php only\n";
        } else {
            LoadClient client(server, context);
            if (const std::string failure = SetUp(client, outbox, company, options.members); !failure.empty()) {
                std::cout << "setup [" << options.label << "]: failed: " << failure << '\n';
                return 1;
            }
            std::cout << "setup [" << options.label << "]: 1 director and " << company.members.size()
                      << " members registered and verified, production committed, invitations accepted in "
                      << Fixed(Seconds(Clock::now() - setUpStart), 2) << " s\n";
        }
        bool saturationMet = false;
        bool pacedMet = false;
        const bool readOk = RunReadPhase(options, server, context, company, 0, saturationMet);
        const bool pacedOk
            = options.rate == 0 || RunReadPhase(options, server, context, company, options.rate, pacedMet);
        const bool uploadOk = RunUploadPhase(options, server, context, company);
        const bool downloadOk = options.pingOnly || options.downloads == 0 || !uploadOk
            || RunDownloadPhase(options, server, context, company);
        Poco::Net::uninitializeSSL();
        return readOk && pacedOk && uploadOk && downloadOk ? 0 : 1;
    } catch (const Poco::Exception& exception) {
        std::cerr << "server_load_bench: " << exception.displayText() << '\n';
    } catch (const std::exception& exception) {
        std::cerr << "server_load_bench: " << exception.what() << '\n';
    }
    return 1;
}
