// The jobs half of the data manager: the jobs list, a job taken up from an invitation,
// loaded, updated and reported on.
#include "rehearsal/productions/DataManager.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "foundation/XML.h"
#include "net/ServerOperations.h"
#include "net/SimpleSoap.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/audio/AudioManager.h"
#include "rehearsal/productions/ProductionDocument.h"
#include "storage/BaseFile.h"

#include <filesystem>
#include <system_error>

using namespace Orvex;

namespace {

const wchar_t* const kCrLf = L"\r\n";
// Separates a job's name from its codes in a jobs-list entry. AcceptCurrentJobInvitation writes
// entries as name, this marker, production code, a space, then crew code, and CodesOf reads them
// back.
const wchar_t* const kCodesMarker = L" PC: ";

// The codes a jobs-list entry keeps after its name.
bool CodesOf(const String& entry, String& productionCode, String& crewCode)
{
    // Example: "Hamlet PC: AB12 C7" gives production code "AB12" and crew code "C7"; everything
    // after the first space that follows the marker becomes the crew code. Without the marker or
    // that space, both outputs are left untouched and false is returned.
    const long at = entry.Find(kCodesMarker);
    if (at < 0)
        return false;
    const String codes = entry.Mid(static_cast<unsigned long>(at) + String(kCodesMarker).Len());
    const long space = codes.Find(L" ");
    if (space < 0)
        return false;
    productionCode = codes.Left(static_cast<unsigned long>(space));
    crewCode = codes.Mid(static_cast<unsigned long>(space) + 1);
    return true;
}

String JobNameInReply(const XML& reply)
{
    // Empty when the reply has no Production, or no Name inside it; callers treat an empty name as
    // a failed reply.
    XMLTag* production = reply.GetRoot()->FindNestedTag(L"Production");
    XMLTag* name = production ? production->FindNestedTag(L"Name") : nullptr;
    return name ? name->GetValue() : String();
}

} // namespace

void DataManager::EnsureFolder(const String& folder)
{
    std::error_code error;
    // A folder that already exists is not an error. A real failure is logged rather than returned,
    // so callers carry on.
    std::filesystem::create_directories(ToUTF8(folder), error);
    if (error) {
        ErrorInfo* problem = MakeError(L"The folder could not be made:", folder);
        LogAndResetError(problem);
    }
}

VArray<String> DataManager::JobsList() const
{
    // A copy is returned, so callers can iterate over it without holding the lock.
    Lock lock(m_lock);
    return m_jobs;
}

bool DataManager::HasCurrentJob() const
{
    Lock lock(m_lock);
    return m_job != nullptr;
}

String DataManager::GetCurrJobName() const
{
    Lock lock(m_lock);
    return m_job ? m_job->Name() : String();
}

std::optional<Production> DataManager::CurrentJob() const
{
    // The copy is taken under the lock, so the caller can read it after the lock is released.
    Lock lock(m_lock);
    if (!m_job)
        return std::nullopt;
    return *m_job;
}

String DataManager::JobFolder(const wchar_t* folder) const
{
    // Takes no lock itself; callers hold m_lock. The result is the user-data folder, the
    // separator, then the job's production code; it is empty when there is no current job.
    if (!m_job)
        return String();
    return InUserData(folder) + BaseFile::GetDirSeparator() + m_job->ProductionCode();
}

String DataManager::MakeRecordingXMLFolderpath() const
{
    Lock lock(m_lock);
    return JobFolder(L"Recordings");
}

String DataManager::MakePlaybackXMLFolderpath() const
{
    Lock lock(m_lock);
    return JobFolder(L"Playbacks");
}

ErrorInfo* DataManager::TakeJob(const String& jobName, const String& file)
{
    // The caller must hold m_lock. The document is parsed into a local Production first, so a
    // failed read or parse returns before m_job, the production or the settings change.
    XML document(L"CastOrCrewJob");
    ORVEX_TRY(document.ReadFile(file));
    Production job;
    ORVEX_TRY(ParseXMLToProduction(document, job));
    m_job = std::make_unique<Production>(std::move(job));
    m_jobFile = file;
    // Taking a job drops the current production and recording, so the two are never open together.
    m_production.reset();
    m_recording.reset();
    Settings& settings = m_app.AppSettings();
    settings.Write(Settings::kApplication, L"LastViewed", L"Job");
    settings.Write(Settings::kApplication, L"Production", String());
    settings.Write(Settings::kApplication, L"OriginalProduction", String());
    settings.Write(Settings::kApplication, L"Job", jobName);
    // Gives the job's recordings a folder from the start.
    EnsureFolder(JobFolder(L"Recordings"));
    return nullptr;
}

ErrorInfo* DataManager::LoadJob(String jobName)
{
    Lock lock(m_lock);
    // The job file is the compressed job name plus "_Job.xml", the same name
    // AcceptCurrentJobInvitation and UpdateJob write.
    return TakeJob(jobName, InUserData(CompressName(jobName) + L"_Job.xml"));
}

ErrorInfo* DataManager::AcceptCurrentJobInvitation(String productionCode, String crewCode)
{
    SafeItem<SimpleSoap> reply;
    // The server exchange runs before the lock is taken.
    ORVEX_TRY(AcceptInvitation(m_app.Exchanges(), m_app.Profile().Identity(), productionCode, crewCode, reply));
    const String name = JobNameInReply(*reply);
    if (name.IsEmpty())
        return MakeError(L"The job from the server has no name");
    const String file = InUserData(CompressName(name) + L"_Job.xml");
    std::vector<String> roles;
    String firstScene;
    {
        Lock lock(m_lock);
        const String entry = name + kCodesMarker + productionCode + L" " + crewCode;
        bool listed = false;
        // An entry already in the list is not added again. A new one goes to the front of the
        // list, and the list is saved to the settings at once.
        for (const String& job : m_jobs)
            listed = listed || job == entry;
        if (!listed) {
            m_jobs.Insert(entry, 0);
            m_app.AppSettings().WriteList(kJobsListName, m_jobs);
        }
        // An error returned here releases the lock with the scope; by this point the jobs list may
        // already hold the new entry.
        ORVEX_TRY(reply->Write(file));
        ORVEX_TRY(TakeJob(name, file));
        // Only the first person in the personnel is read, as the user. The roles and first scene
        // are copied out so the calls below can run without the lock.
        if (!m_job->Personnel().empty())
            roles = m_job->Personnel().front().GetRecordingRoles();
        if (!m_job->Scenes().empty())
            firstScene = m_job->Scenes().front();
    }
    for (const String& role : roles)
        EnsureRecordingXml(role);
    // Recording is switched on only when the user has recording roles, and only then are the
    // character and scene for recording stored.
    m_app.Audio().SetRecordingTheScript(!roles.empty());
    Settings& settings = m_app.AppSettings();
    if (!roles.empty()) {
        settings.Write(Settings::kApplication, L"AudioCharacter", roles.front());
        settings.Write(Settings::kApplication, L"AudioScene", firstScene);
    }
    return nullptr;
}

ErrorInfo* DataManager::UpdateJob(const String& jobName)
{
    String productionCode;
    String crewCode;
    bool found = false;
    // The first entry that contains jobName anywhere is used, even when its codes cannot be read.
    for (const String& entry : JobsList()) {
        if (entry.Find(jobName) >= 0) {
            found = CodesOf(entry, productionCode, crewCode);
            break;
        }
    }
    if (!found)
        return MakeError(L"The job is not in the jobs list:", jobName);
    SafeItem<SimpleSoap> reply;
    ORVEX_TRY(AcceptInvitation(m_app.Exchanges(), m_app.Profile().Identity(), productionCode, crewCode, reply));
    const String name = JobNameInReply(*reply);
    if (name.IsEmpty())
        return MakeError(L"The job from the server has no name");
    const String file = InUserData(CompressName(name) + L"_Job.xml");
    // The file is replaced whole or not at all.
    ORVEX_TRY(reply->Write(file));
    bool records = false;
    {
        Lock lock(m_lock);
        // The job is taken up again only when it is the current one; otherwise only its file is
        // refreshed.
        if (m_job && m_job->Name() == name) {
            ORVEX_TRY(TakeJob(name, file));
            records = !m_job->Personnel().empty() && !m_job->Personnel().front().GetRecordingRoles().empty();
        }
    }
    if (records)
        m_app.Audio().SetRecordingTheScript(true);
    return nullptr;
}

bool DataManager::UserIsJobPrincipal() const
{
    Lock lock(m_lock);
    // Principal here means the first person listed holds at least one recording role.
    return m_job && !m_job->Personnel().empty() && !m_job->Personnel().front().GetRecordingRoles().empty();
}

String DataManager::MakeJobStatusReport(const VArray<String>& mixUpdates)
{
    // The report is built from a copy, so no lock is held while recording statuses are looked up.
    const std::optional<Production> job = CurrentJob();
    if (!job)
        return String();
    String report;
    if (JobsList().Count() > 1) {
        report << L"<p>" << kCrLf << NATIVE(L"You have more than one job active.") << L"<br />"
               << NATIVE(L"The current job is") << L"<br />" << HtmlEscape(job->Name()) << L". <br />"
               << NATIVE(L"To change between jobs, go to the More tab.") << L"</p>";
    }
    report << L"<p>" << NATIVE(L"Writer: ") << HtmlEscape(job->Writer()) << L". <br />" << NATIVE(L"Book: ")
           << HtmlEscape(job->Book()) << L". <br />  <br />" << kCrLf;
    const String code = job->ProductionCode();
    for (const String& entry : mixUpdates) {
        // A mix-updates entry is a production code, a space, then text shown as the last-obtained
        // note. Entries for other codes are skipped, and every entry is skipped when the job has
        // no code.
        if (code.IsEmpty() || entry.Find(code + L" ") < 0)
            continue;
        const long space = entry.Find(L" ");
        report << L"<p>" << NATIVE(L"Full audio mix for this job last obtained: ")
               << HtmlEscape(entry.Mid(static_cast<unsigned long>(space) + 1)) << L".</p>" << kCrLf;
    }
    // With no personnel an empty Person is used, so neither role section is written.
    const Person member = job->Personnel().empty() ? Person() : job->Personnel().front();
    const auto recording = [&](const String& role) {
        String status;
        String date;
        // Status and date come from GetRecordingStatus for the role under this job's production
        // code; the date is shown only when one is given.
        GetRecordingStatus(role, code, status, date);
        String words = NATIVE(L"Recording") + L" " + HtmlEscape(status);
        if (!date.IsEmpty())
            words << L" " << HtmlEscape(date);
        return words;
    };
    if (member.HasActingAssignments()) {
        report << L"<b>" << NATIVE(L"Acting Roles") << L"</b> <br /> <br />";
        for (const auto& [character, assignment] : member.ActingAssignments()) {
            report << HtmlEscape(character) << L": ";
            // Only principal roles show a recording status.
            if (assignment.principal)
                report << NATIVE(L"Principal") << L". " << recording(character) << L".";
            else if (assignment.understudy)
                report << NATIVE(L"Understudy");
            else
                report << NATIVE(L"Alternate");
            report << L" <br />";
        }
    }
    report << kCrLf << L"</p>" << kCrLf << L"<p>";
    if (member.HasBackstageRole()) {
        report << L"<b>" << NATIVE(L"Backstage Roles") << L"</b> <br /> <br />";
        String roles;
        // Held roles are listed in this order and joined by line breaks; only the stage manager
        // role is followed by its recording status.
        const std::pair<bool, const wchar_t*> held[]
            = { { member.SM(), Person::kStageManagerRole }, { member.ASM(), L"ASM" }, { member.Lights(), L"Lights" },
                  { member.Sound(), L"Sound" }, { member.Props(), L"Props" } };
        for (const auto& [holds, role] : held) {
            if (!holds)
                continue;
            if (!roles.IsEmpty())
                roles << L"<br/> ";
            roles << NATIVE(role);
            if (member.SM() && String(role) == Person::kStageManagerRole)
                roles << L". " << recording(Person::kStageManagerRole);
        }
        report << roles << L". &nbsp;";
    }
    report << L"</p>" << L"<p>" << kCrLf << L"<b>" << NATIVE(L"Scenes") << L"</b> <br /> <br />";
    for (const String& scene : job->Scenes())
        report << HtmlEscape(scene) << L"<br />";
    report << L"</p>";
    return report;
}
