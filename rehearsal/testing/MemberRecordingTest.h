#pragma once

// An application test of a member's recording with two users of one machine (the director
// and a member, taking turns in the user data folder) against the real server: the
// director's Tempest committed, the member registered and accepting from the mailed codes,
// takes recorded as the recording deck leaves them, and the role sent to the director.
#include "rehearsal/testing/DirectorSetUpTest.h"

#include "audio/wav/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace Orvex::Testing {

constexpr const char* kMember = "ben@example.org";
constexpr const char* kProsperosPrincipal = "ann@example.org";

class MemberRecordingTest : public DirectorSetUpTest {
protected:
    // The director commits the Tempest; then the member registers on the same machine.
    void CommitAndSwitchToTheMember()
    {
        RegisterAs(kDirector, L"Dana");
        OpenTheFirstProductionForm();
        SetUpTheTempest();
        Commit();
        m_productionCode = Current().ProductionCode();
        const std::string mail = WaitForMail(kMember, kInvitationText);
        ASSERT_FALSE(mail.empty());
        // The codes as the mail shows them: "...details : P1 - 23 - ... C1 - 23 - ...".
        const std::string grouped = ToUTF8(GroupCode(m_productionCode));
        const std::size_t at = mail.find(": " + grouped + " ");
        ASSERT_NE(at, std::string::npos) << mail;
        m_groupedProductionCode = FromUTF8(grouped);
        std::string crew = mail.substr(at + 2 + grouped.size() + 1);
        m_groupedCrewCode = FromUTF8(crew.substr(0, crew.find_first_of("\r\n")));
        SwitchUser("dana", "ben");
        RegisterAs(kMember, L"Ben");
        ASSERT_TRUE(Act(L"I am an Actor", L"Register For Job"));
        ASSERT_TRUE(Act(L"Register For Job", L"name=\"CrewCode\""));
    }

    std::optional<HeadlessProxyAppImp::Page> Accept(const String& production, const String& crew, const wchar_t* text)
    {
        return Submit(L"action_placeholder.htm", L"anysource_placeholder.htm",
            { { L"ProductionCode", production }, { L"CrewCode", crew }, { L"Decision", L"Accept Invitation" } }, text);
    }

    // The two codes of the invitation to `address` for `production`, as the mail groups them.
    std::pair<String, String> MailedCodes(const std::string& address, const std::string& production)
    {
        const std::string mail = WaitForMail(address, "Cuemora: " + production);
        const std::string lead = "production details : ";
        const std::size_t at = mail.find(lead);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no invitation to " << address << " for " << production;
            return {};
        }
        // Groups are joined by " - ", the two codes by a lone space; a group of the
        // production code may itself begin with "C".
        std::string rest = mail.substr(at + lead.size());
        rest = rest.substr(0, rest.find_first_of("\r\n"));
        for (std::size_t space = rest.find(' '); space != std::string::npos; space = rest.find(' ', space + 1)) {
            const bool inSeparator
                = (space + 1 < rest.size() && rest[space + 1] == '-') || (space > 0 && rest[space - 1] == '-');
            if (!inSeparator)
                return { FromUTF8(rest.substr(0, space)), FromUTF8(rest.substr(space + 1)) };
        }
        ADD_FAILURE() << "no two codes in " << rest;
        return {};
    }

    std::filesystem::path Recordings() const { return m_harness->UserData() / "Recordings" / ToUTF8(m_productionCode); }

    // Takes as the recording leaves them, in the scene the member records (numbered from
    // 1); each is made by `sample`(take, index).
    template <typename Sample>
    void RecordTakes(int count, std::size_t samples, Sample sample)
    {
        for (int take = 1; take <= count; ++take) {
            std::vector<short> audio(samples);
            for (std::size_t i = 0; i < samples; ++i)
                audio[i] = sample(take, i);
            WavFile wav(1, 16000);
            wav.AppendAudio(audio.data(), static_cast<unsigned long>(audio.size() * sizeof(short)));
            String path = FromUTF8(Recordings().string());
            path << L"/" << take << L".wav";
            ASSERT_EQ(wav.WriteOut(path), nullptr);
            String name;
            name << take;
            app().Data().AddRecordedLine(name);
        }
    }

    // The recording page of the character in the first scene, which holds `lines` lines.
    void OpenTheRecordingPage(int lines, const wchar_t* character = L"Miranda")
    {
        ASSERT_TRUE(Act(L"Audio", L"value=\"recordingselection.htm\""));
        String shown = L"Lines recorded in this scene: ";
        shown << lines;
        ASSERT_TRUE(Submit(L"audioactions_placeholder.htm", L"recordingselection.htm",
            { { L"ChosenScene", L"The ship" }, { L"ChosenCharacter", character }, { L"Decision", L"Go To Scene" } },
            shown.c_str()));
    }

    // "Submit All Scenes For Character", yes, and the message holding `message`.
    void SubmitTheRole(const wchar_t* message)
    {
        const std::size_t shown = ui().PageCount();
        ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(L"audioactions_placeholder.htm", L"line_record.htm",
            { { L"Decision", L"Submit All Scenes For Character" } }));
        ASSERT_TRUE(ui().WaitForPage(L"Click Yes to dispatch all recorded scenes to the director.", shown, 10000));
        ASSERT_TRUE(ui().AnswerAskBox(L"Yes", ui().PageCount() - 1, 10000));
        ASSERT_TRUE(ui().WaitForPage(message, shown, 60000));
        ASSERT_TRUE(ui().AnswerAskBox(L"OK", ui().PageCount() - 1, 10000));
        ASSERT_TRUE(ui().WaitForPage(L"value=\"Begin Recording\"", ui().PageCount() - 1, 10000));
    }

    // A distinct rising tone per character (0 Miranda, 1 Prospero) and take, so that
    // every line is told from the others, and from any stretch of another, and found
    // where it is heard: from its own pitch it glides up at its own rate (no line is
    // another one shifted in time); with up to four takes it stays below 1.1 kHz for
    // 1.2 s, under the bell's notes. Faded in over 10 ms.
    static short Tone(int character, int take, std::size_t i)
    {
        const double t = static_cast<double>(i) / 16000;
        const double pitch = 150.0 + 120 * character + 30 * take;
        const double glide = 200.0 + 80 * take + 40 * character;
        const double fade = std::min(1.0, t / 0.01);
        return static_cast<short>(fade * 6000 * std::sin(2 * M_PI * (pitch * t + glide / 2 * t * t)));
    }

    // Ben records `takes` lines of Miranda and Ann as many of Prospero in the first scene,
    // of `frames` samples each, and each sends the role; the director then collects both
    // roles from his recordings page.
    void CollectTwoRoles(std::size_t frames = 8000, int takes = 3)
    {
        CommitAndSwitchToTheMember();
        ASSERT_TRUE(Accept(m_groupedProductionCode, m_groupedCrewCode, L"Miranda: Principal"));
        RecordTakes(takes, frames, [](int take, std::size_t i) { return Tone(0, take, i); });
        OpenTheRecordingPage(takes);
        SubmitTheRole(L"Miranda: upload successful.");

        SwitchUser("ben", "ann");
        RegisterAs(kProsperosPrincipal, L"Ann");
        const auto [production, crew] = MailedCodes(kProsperosPrincipal, "The Tempest");
        ASSERT_TRUE(Accept(production, crew, L"Prospero: Principal"));
        ASSERT_TRUE(app().AppSettings().Write(Settings::kApplication, L"AudioScene", L"The ship"));
        ASSERT_TRUE(app().AppSettings().Write(Settings::kApplication, L"AudioCharacter", L"Prospero"));
        RecordTakes(takes, frames, [](int take, std::size_t i) { return Tone(1, take, i); });
        OpenTheRecordingPage(takes, L"Prospero");
        SubmitTheRole(L"Prospero: upload successful.");

        SwitchUser("ann", "dana");
        ASSERT_TRUE(StartApp(true, L"startlearning.htm"));
        ASSERT_TRUE(Submit(L"home.htm", L"startlearning.htm", { { L"Decision", L"Start" } }, kOfficeReport));
        ASSERT_TRUE(Act(L"Get Recordings And Send Reminders", L"name=\"updated2\""));
        const std::size_t shown = ui().PageCount();
        ui().Navigate(HeadlessProxyAppImp::SubmissionUrl(L"action_placeholder.htm", L"anysource_placeholder.htm",
            { { L"updated1", L"Miranda" }, { L"updated2", L"Prospero" },
                { L"Decision", L"Update Recordings And Reminders" } }));
        ASSERT_TRUE(ui().WaitForPage(L"All recording retrievals and / or reminders done.", shown, 60000));
        ASSERT_TRUE(ui().AnswerAskBox(L"OK", ui().PageCount() - 1, 10000));
    }

    String m_productionCode;
    String m_groupedProductionCode;
    String m_groupedCrewCode;
};

} // namespace Orvex::Testing
