// The director's collection of a large cast's recordings, timed stage by stage against
// the real server program on loopback.
//
// A director commits a production of 20 characters; a member, principal of all of them,
// records 50 lines of 4 s for each (written as takes, as the recording deck leaves them)
// and uploads every role through the program's own upload. The director then collects
// the 20 roles with the operations the recordings page runs: the status of every role,
// then for each role its download in parts, the unpacking of the package (Base64, zip,
// transfer package) into the private folder, the decompression of every line into a
// playable WAV and the move into the mix folder. The goal is the whole collection in
// under 10 s; the peak resident memory of the collection (the high-water mark reset
// before it) shows that no role is held in memory more than a few times over.
//
// Built on the application tests' fixture; not part of the test command.
#include "audio/wav/WavFile.h"
#include "net/ServerOperations.h"
#include "rehearsal/productions/DownloadUnpack.h"
#include "rehearsal/testing/DirectorSetUpTest.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <vector>

using namespace Orvex;
using namespace Orvex::Testing;

namespace {

constexpr int kRoles = 20;
constexpr int kLines = 50;
constexpr unsigned kRate = 16000;
constexpr unsigned kLineFrames = 4 * kRate;
constexpr double kGoalS = 10;
constexpr const char* kMember = "ben@example.org";
const wchar_t* const kScene = L"Scene 1";

String RoleName(int role)
{
    String name = L"Role ";
    if (role < 10)
        name << L"0";
    name << role;
    return name;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A line of the process's status file in kB ("VmHWM", "VmRSS").
long StatusKb(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return std::stol(line.substr(key.size() + 1));
    return -1;
}

// Starts the peak resident memory afresh from the present level.
bool ResetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

// A voice-like line: a gliding tone with a breath of noise, different for every line.
std::vector<short> Line(int role, int line)
{
    std::mt19937 noise(static_cast<unsigned>(role * 1000 + line));
    std::normal_distribution<double> breath(0, 300);
    std::vector<short> samples(kLineFrames);
    const double pitch = 110 + 7 * role + 3 * line;
    for (unsigned i = 0; i < kLineFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double envelope = std::sin(M_PI * t / 4);
        samples[i] = static_cast<short>(
            envelope * 6000 * std::sin(2 * M_PI * pitch * t * (1 + 0.05 * std::sin(2 * M_PI * 0.7 * t)))
            + breath(noise));
    }
    return samples;
}

class Collection : public DirectorSetUpTest {
protected:
    void SetUp() override
    {
        DirectorSetUpTest::SetUp();
        setvbuf(stdout, nullptr, _IONBF, 0);
    }

    // The director's production of 20 characters and one member who plays them all and
    // runs the stage, committed; answers the member's codes as the invitation shows them.
    void CommitTheProduction(String& production, String& crew)
    {
        RegisterAs(kDirector, L"Dana");
        OpenTheFirstProductionForm();
        ASSERT_TRUE(OnCreate(L"The Tempest", L"id=\"character_selector\""));
        String list;
        for (int role = 1; role <= kRoles; ++role)
            list << RoleName(role) << L"\r\n";
        ASSERT_TRUE(OnCharacters(L"Add Listed Characters", { { L"CharacterList", list } }, L"Added from the list:"));
        ASSERT_TRUE(OnCharacters(L"Finished Characters", {}, kOfficeReport));
        ASSERT_TRUE(OnReport(L"Add More Personnel", L"id=\"person_selector\""));
        ASSERT_TRUE(OnCast(
            L"Add Cast or Crew", { { L"Name", L"Ben Day" }, { L"Email", FromUTF8(kMember) } }, L"<option>Ben Day-"));
        ASSERT_TRUE(OnCast(L"Finished Cast and Crew", {}, kOfficeReport));
        ASSERT_TRUE(OnReport(L"Assign Roles and Principals", L"value=\"Ben Day\""));
        for (int role = 1; role <= kRoles; ++role)
            ToggleRole(RoleName(role), true);
        ToggleRole(L"SM", true);
        ASSERT_TRUE(OnRoles(L"Go on to Assign Principals", {}, L"value=\"assignprincipals.htm\""));
        ASSERT_TRUE(OnPrincipals(L"Finished Assign Principals", {}, kOfficeReport));
        ASSERT_TRUE(OnReport(L"Add More Scenes", L"id=\"scene_selector\""));
        ASSERT_TRUE(OnScenes(L"Add Scene", { { L"Description", kScene } }, L">Scene 1</option>"));
        const auto report = OnScenes(L"Finished Adding Scenes", {}, kOfficeReport);
        ASSERT_TRUE(report);
        ASSERT_NE(report->content.Find(L"Project is ready to commit."), -1) << ToUTF8(report->content);
        Commit();

        const std::string mail = WaitForMail(kMember, kInvitationText);
        const std::string grouped = ToUTF8(GroupCode(Current().ProductionCode()));
        const std::size_t at = mail.find(": " + grouped + " ");
        ASSERT_NE(at, std::string::npos) << mail;
        production = FromUTF8(grouped);
        const std::string rest = mail.substr(at + 2 + grouped.size() + 1);
        crew = FromUTF8(rest.substr(0, rest.find_first_of("\r\n")));
    }

    // The member records every role's lines and uploads each role.
    void RecordAndUploadEveryRole(const String& production, const String& crew)
    {
        SwitchUser("dana", "ben");
        RegisterAs(kMember, L"Ben");
        ASSERT_TRUE(Submit(L"action_placeholder.htm", L"anysource_placeholder.htm",
            { { L"ProductionCode", production }, { L"CrewCode", crew }, { L"Decision", L"Accept Invitation" } },
            L"Acting Roles"));
        const String folder = app().Data().MakeRecordingXMLFolderpath();
        Settings& settings = app().AppSettings();
        ASSERT_TRUE(settings.Write(Settings::kApplication, L"AudioScene", kScene));
        const auto start = std::chrono::steady_clock::now();
        for (int role = 1; role <= kRoles; ++role) {
            ASSERT_TRUE(settings.Write(Settings::kApplication, L"AudioCharacter", RoleName(role)));
            for (int line = 1; line <= kLines; ++line) {
                const std::vector<short> samples = Line(role, line);
                WavFile take(1, kRate);
                take.AppendAudio(samples.data(), static_cast<unsigned long>(samples.size() * sizeof(short)));
                String name;
                name << role * 1000 + line;
                ASSERT_EQ(take.WriteOut(folder + L"/" + name + L".wav"), nullptr);
                app().Data().AddRecordedLine(name);
            }
            // The upload ends with its message, which waits for an answer.
            const std::size_t shown = ui().PageCount();
            auto sending = std::async(std::launch::async, [&] { return app().Data().PackageAndSendRecordingXml(); });
            ASSERT_TRUE(ui().WaitForPage(L"upload successful.", shown, 120000)) << ToUTF8(RoleName(role));
            ASSERT_TRUE(ui().AnswerAskBox(L"OK", ui().PageCount() - 1, 10000));
            ASSERT_EQ(sending.get(), nullptr);
        }
        std::printf("set-up: %d roles of %d lines of 4 s recorded and uploaded in %.1f s\n", kRoles, kLines,
            SecondsSince(start));
    }
};

TEST_F(Collection, TwentyRolesOfFiftyLines)
{
    String production;
    String crew;
    ASSERT_NO_FATAL_FAILURE(CommitTheProduction(production, crew));
    const std::string originalName = ToUTF8(Current().OriginalName());
    ASSERT_NO_FATAL_FAILURE(RecordAndUploadEveryRole(production, crew));

    SwitchUser("ben", "dana");
    ASSERT_TRUE(StartApp(true, L"startlearning.htm"));
    ASSERT_TRUE(Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, kOfficeReport));
    DataManager& data = app().Data();
    const String folder = data.MakeMixXMLFolderpath();
    std::filesystem::create_directories(ToUTF8(folder));

    const long resting = StatusKb("VmRSS");
    ASSERT_TRUE(ResetPeakMemory()) << "the peak memory cannot be reset on this kernel";
    const auto whole = std::chrono::steady_clock::now();

    auto start = std::chrono::steady_clock::now();
    VArray<String, String> outstanding;
    VArray<String, String> collected;
    VArray<String, String> updates;
    ASSERT_EQ(data.GetRecordingsStatus(outstanding, collected, updates), nullptr);
    const double status = SecondsSince(start);
    ASSERT_EQ(updates.Count(), static_cast<unsigned long>(kRoles));

    double download = 0;
    UnpackTimes unpacked;
    std::uint64_t downloaded = 0;
    std::vector<String> stems;
    for (unsigned long i = 0; i < updates.Count(); ++i) {
        String stem;
        start = std::chrono::steady_clock::now();
        ASSERT_EQ(GetRecordings(app().Exchanges(), app().Profile().Identity(), FromUTF8(originalName), updates[i],
                      folder, stem, {}),
            nullptr);
        download += SecondsSince(start);
        stems.push_back(stem);
        downloaded += std::filesystem::file_size(ToUTF8(folder + L"/" + stem + L".dat"));
        UnpackTimes times;
        ASSERT_EQ(UnpackDownload(folder, stem + L".dat", &times), nullptr);
        unpacked.unpack += times.unpack;
        unpacked.decompress += times.decompress;
        unpacked.move += times.move;
    }
    const double total = SecondsSince(whole);
    const long peak = StatusKb("VmHWM");

    // Every line is there, whole.
    std::uint64_t wavBytes = 0;
    for (int role = 1; role <= kRoles; ++role) {
        for (int line = 1; line <= kLines; ++line) {
            String path = folder + L"/" + stems[static_cast<std::size_t>(role - 1)] + L"_";
            path << role * 1000 + line << L".wav";
            WavFile wav(1, kRate);
            ASSERT_EQ(wav.ReadIn(path), nullptr) << ToUTF8(path);
            ASSERT_EQ(wav.Frames(), kLineFrames);
            wavBytes += wav.Frames() * sizeof(short);
        }
    }

    const double mb = 1024.0 * 1024.0;
    std::printf("collection of %d roles x %d lines x 4 s (%.1f MB downloaded, %.1f MB of WAV written):\n", kRoles,
        kLines, static_cast<double>(downloaded) / mb, static_cast<double>(wavBytes) / mb);
    std::printf("  status of every role      %7.3f s\n", status);
    std::printf("  download in parts         %7.3f s\n", download);
    std::printf("  Base64, zip, package      %7.3f s\n", unpacked.unpack);
    std::printf("  decompression to WAV      %7.3f s\n", unpacked.decompress);
    std::printf("  moved into place          %7.3f s\n", unpacked.move);
    std::printf(
        "  whole                     %7.3f s (goal < %.0f s): %s\n", total, kGoalS, total < kGoalS ? "met" : "NOT met");
    std::printf("peak resident memory during the collection: %.1f MB (%.1f MB above the %.1f MB before it; one "
                "role's package is %.1f MB)\n",
        static_cast<double>(peak) / 1024, static_cast<double>(peak - resting) / 1024,
        static_cast<double>(resting) / 1024, static_cast<double>(downloaded) / kRoles / mb);
    EXPECT_LT(total, kGoalS);
}

} // namespace
