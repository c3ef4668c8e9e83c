// The collection half of the data manager: the director's view of the cast's recordings
// at the server, their download into the production's mix folder with reminders to those
// still to record, and a member's download of the director's mix into the job.
#include "rehearsal/productions/DataManager.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "net/ServerOperations.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/productions/DownloadUnpack.h"
#include "rehearsal/productions/TransferProgressLine.h"
#include "storage/BaseFile.h"
#include "webforms/DisplayWaitTask.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

using namespace Orvex;

namespace {

// Shown in place of any server or transfer error; the details go only to the log.
const wchar_t* const kConnectionProblem = L"There was a problem. Please check your Internet connection.";

// The roles of the ticked boxes named `prefix` + a number, in the order of their numbers.
// Every ticked box counts, also after one left unticked.
std::vector<String> TickedRoles(const Pages::Values& query, const String& prefix)
{
    // Pairs of box number and role. They are sorted by number at the end, so "updated2" comes
    // before "updated10" whatever order the query holds them in.
    std::vector<std::pair<unsigned long, String>> ticked;
    for (unsigned long i = 0; i < query.Count(); ++i) {
        const String& key = query.KeyAt(i);
        // A key must start with the prefix and have at least one character after it; the bare
        // prefix is skipped.
        if (key.Len() <= prefix.Len() || key.Left(prefix.Len()) != prefix)
            continue;
        const String digits = key.Mid(prefix.Len());
        unsigned long number = 0;
        bool numeric = true;
        for (unsigned long d = 0; d < digits.Len() && numeric; ++d) {
            // The bound is tested before each digit is added, so at most six digits are accepted
            // and no accepted number exceeds 999999. Longer numbers, or any non-digit, make the
            // key be skipped.
            numeric = std::iswdigit(static_cast<wint_t>(digits[d])) != 0 && number < 100000;
            number = number * 10 + static_cast<unsigned long>(digits[d] - L'0');
        }
        // A box whose value is empty counts as unticked.
        if (numeric && !query.ValueAt(i).IsEmpty())
            ticked.emplace_back(number, query.ValueAt(i));
    }
    std::sort(ticked.begin(), ticked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<String> roles;
    for (auto& entry : ticked)
        roles.push_back(std::move(entry.second));
    return roles;
}

} // namespace

ErrorInfo* DataManager::GetRecordingsStatus(
    VArray<String, String>& outstanding, VArray<String, String>& collected, VArray<String, String>& updates)
{
    const std::optional<Production> production = CurrentProduction();
    if (!production)
        return MakeError(L"There is no current production");
    NamedValues statuses;
    // The query error is logged and released, and the caller gets a new generic error instead.
    if (ErrorInfo* error
        = QueryRecordings(m_app.Exchanges(), m_app.Profile().Identity(), production->OriginalName(), statuses)) {
        LogAndResetError(error);
        return MakeError(NATIVE(kConnectionProblem));
    }
    // A status of "0" puts the role among the outstanding, "n" among the collected, and any other
    // value among the updates. AddWithSort keeps each list sorted.
    for (const auto& [role, status] : statuses) {
        if (status == L"0")
            outstanding.AddWithSort(role);
        else if (status == L"n")
            collected.AddWithSort(role);
        else
            updates.AddWithSort(role);
    }
    return nullptr;
}

void DataManager::DoRecordingUpdatesAndReminders(const Pages::Values& query)
{
    const std::optional<Production> production = CurrentProduction();
    if (!production)
        return;
    DisplayWaitTask& waitPage = m_app.WaitPage();
    waitPage.StartRunningCountdown(
        NATIVE(L"Downloading recordings and / or sending reminders. This may take some time."));

    ErrorInfo* failed = nullptr;
    const String folder = MakeMixXMLFolderpath();
    // Downloads run first, one role at a time in box order. The first failed download or unpack
    // ends the loop with failed set, and that also skips every reminder.
    for (const String& role : TickedRoles(query, L"updated")) {
        const String lead = L"Download of script audio for " + HtmlEscape(role);
        waitPage.SetOverridableMsge(lead);
        EnsureFolder(folder);
        String stem;
        failed = GetRecordings(m_app.Exchanges(), m_app.Profile().Identity(), production->OriginalName(), role, folder,
            stem, TransferProgressLine(waitPage, lead, L"Receiving part"));
        if (!failed)
            failed = UnPackageRecordingData(folder, stem + L".dat");
        if (failed)
            break;
    }

    bool quitting = false;
    if (!failed) {
        for (const String& role : TickedRoles(query, L"outstanding")) {
            waitPage.SetOverridableMsge(NATIVE(L"Reminder email for ") + HtmlEscape(role));
            // The stage manager's recording is asked of everyone who runs the stage.
            std::vector<String> principals;
            // For the stage manager role every person flagged SM is reminded; any other role
            // reminds only its principal.
            if (role == Person::kStageManagerRole) {
                for (const Person& person : production->Personnel())
                    if (person.SM())
                        principals.push_back(person.Name());
            } else {
                principals.push_back(production->FindPrincipalForCharacter(role));
            }
            for (const String& principal : principals) {
                ErrorInfo* error = SendNotification(principal,
                    NATIVE(L"A script recording is required from you for the following role: ") + role + L". ",
                    NATIVE(L"Please use Cuemora to create and send the recording to the Director."),
                    NATIVE(L"Production Name: ") + production->Name());
                // A failed reminder does not set failed. It is logged and reported, and the loop
                // goes on to the next principal.
                if (!error)
                    continue;
                LogAndResetError(error);
                // A MsgBox answer of -1 ends all reminders. It also skips the closing message and
                // the return to the customise screen.
                if (m_app.MsgBox(L"There was a problem emailing cast member: " + HtmlEscape(principal)
                        + L". Go to MORE tab, and hit the 'Email Personnel' button to check and edit the email as "
                          L"necessary.")
                    == -1) {
                    quitting = true;
                    break;
                }
            }
            if (quitting)
                break;
        }
    }
    // The countdown stops before any closing message is shown, on every path.
    waitPage.StopRunningCountdown();
    if (quitting)
        return;
    short answer = 0;
    if (failed) {
        LogAndResetError(failed);
        answer = m_app.MsgBox(NATIVE(kConnectionProblem));
    } else {
        answer = m_app.MsgBox(NATIVE(L"All recording retrievals and / or reminders done."));
    }
    // The customise screen follows the closing message unless that message box also answered -1.
    if (answer != -1)
        m_app.ShowCustomiseScreen();
}

ErrorInfo* DataManager::UnPackageRecordingData(String folder, String datName)
{
    return UnpackDownload(folder, datName);
}

ErrorInfo* DataManager::UnPackageMixData(String folder, String datName) { return UnpackDownload(folder, datName); }

bool DataManager::IsLocalMixForJob()
{
    const std::optional<Production> job = CurrentJob();
    if (!job)
        return false;
    const String folder = MakePlaybackXMLFolderpath();
    EnsureFolder(folder);
    std::error_code error;
    // The error_code overload turns a missing or unreadable path into false instead of throwing.
    // The file sought is the job's production code plus ".xml" in the playback folder.
    return std::filesystem::is_regular_file(
        ToUTF8(folder + BaseFile::GetDirSeparator() + job->ProductionCode() + L".xml"), error);
}

bool DataManager::GetFinalMixUpdate()
{
    const std::optional<Production> job = CurrentJob();
    if (!job)
        return false;
    DisplayWaitTask& waitPage = m_app.WaitPage();
    waitPage.StartRunningCountdown(NATIVE(L"Downloading audio mix for job. This may take some time."));
    const String folder = MakePlaybackXMLFolderpath();
    EnsureFolder(folder);
    String stem;
    bool ready = false;
    ErrorInfo* error = GetMix(m_app.Exchanges(), m_app.Profile().Identity(), job->ProductionCode(), folder, stem, ready,
        TransferProgressLine(waitPage, String(), L"Receiving part"));
    // ready says whether the mix is available at the server; only then is the download unpacked.
    if (!error && ready)
        error = UnPackageMixData(folder, stem + L".dat");
    waitPage.StopRunningCountdown();
    if (error) {
        // The mix of the last good download, if any, is still in place and playable.
        LogAndResetError(error);
        m_app.MsgBox(NATIVE(kConnectionProblem));
        return false;
    }
    // Reached with no error but no mix ready at the server, so nothing new was unpacked.
    if (!ready) {
        m_app.MsgBox(NATIVE(L"The audio mix for this production is not ready yet. Contact the director to find out "
                            L"when it might be ready."));
        return false;
    }
    // The mix is marked as obtained only after an unpack without error. The result is true unless
    // the member answered -1 to the closing message.
    m_app.MarkMixObtained(job->ProductionCode());
    return m_app.MsgBox(NATIVE(L"The audio mix has been sucessfully downloaded to your Cuemora app.")) != -1;
}
