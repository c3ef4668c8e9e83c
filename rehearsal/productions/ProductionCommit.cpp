// The commit of the director's production, the mails it sends and the office report: the
// parts of the data manager that talk to the server and the user. The mails' texts are
// plain text with "<br />" for a line break: the server escapes the rest.
#include "rehearsal/productions/DataManager.h"

#include "foundation/ErrorLog.h"
#include "foundation/Map.h"
#include "foundation/TextUtilities.h"
#include "foundation/XML.h"
#include "net/ServerOperations.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/productions/CommitPlan.h"
#include "rehearsal/productions/ProductionDocument.h"
#include "rehearsal/productions/ProjectStatusReport.h"
#include "storage/Archives.h"
#include "storage/ReadableFile.h"

#include <filesystem>
#include <system_error>

using namespace Orvex;

namespace {

// Appended after each part of a mail's text; the visible break itself comes from the "<br />" that
// the parts carry.
const wchar_t* const kLineBreak = L"\r\n";

// Answers true only for an existing regular file; a directory, or a query that fails (the error
// lands in `ignored` and nothing is thrown), gives false.
bool FileExists(const String& path)
{
    std::error_code ignored;
    return std::filesystem::is_regular_file(ToUTF8(path), ignored);
}

// Answers the whole text of the file, or empty text when opening, reading or closing fails. Close
// is called even after an earlier failure, and its error is joined to that one by SafeConcat
// before being logged.
String FileText(const String& path)
{
    ReadableFile file(path, nullptr);
    String text;
    ErrorInfo* error = file.Open();
    if (!error)
        error = file.ReadTextFile(text);
    error = SafeConcat(error, file.Close());
    if (error) {
        LogAndResetError(error);
        return String();
    }
    return text;
}

// The opening of an invitation: what the app will do for this member.
String InvitationIntroduction(const Person& person)
{
    String text = NATIVE(L"<br /> As a cast or crew member for this production, you are encouraged to use the Cuemora "
                         L"app to massively help your pre-rehearsal preparation.");
    text << kLineBreak;
    if (person.HasActingAssignments()) {
        text << NATIVE(L"<br /> Cuemora's audio plays back all the spoken lines, minus your own, for you to practise "
                       L"cueing your lines outside of the stress of the rehearsal situation")
             << kLineBreak;
        // The member counts as principal if any one of their acting assignments is marked
        // principal. For example, three assignments with one principal add the recording paragraph
        // once.
        bool principal = false;
        for (const auto& entry : person.ActingAssignments())
            principal = principal || entry.second.principal;
        if (principal) {
            text << NATIVE(L"<br /> In the Cuemora app, you will be asked to record the lines from the script for the "
                           L"characters for which you have been appointed principal.")
                 << kLineBreak;
        }
    }
    // Independent of the acting part, so one person can receive both the actor and the
    // stage-manager paragraphs.
    if (person.SM()) {
        text << NATIVE(L"<br /> As appointed stage manager for this production, you will be asked to record the stage "
                       L"directions, sound, lighting and props cues from the script, using the Cuemora app.");
    }
    return text;
}

// Where to get the app.
String InvitationDownload()
{
    return NATIVE(L"<br /> If you have not yet installed Cuemora, you can download it from the web site.") + L" "
        + Pages::kWebSite;
}

// How to take up the job, ending with the grouped production code; the member's grouped
// crew code follows.
String InvitationCodes(const String& productionCode)
{
    // Ends with the grouped production code and a space, so that DoCommit can append the member's
    // grouped crew code straight after it.
    String text = NATIVE(L"<br /> The app is free to use and full instructions are provided in the app and on the web "
                         L"site. <br /> <br />After installation and registration, select ");
    text << L"\"" << NATIVE(L"Get Jobs") << L"\"" << NATIVE(L" then ") << L"\"" << NATIVE(L"Register For Job") << L"\""
         << NATIVE(L" and you can enter the following two codes, the production code beginning with 'P', and the crew "
                   L"code beginning with 'C', to retrieve the production details : ")
         << GroupCode(productionCode) << L" ";
    return text;
}

// Joins the names with ", " and nothing before the first. For example, {"Ann", "Bo"} gives "Ann,
// Bo", and an empty list gives empty text.
String JoinedNames(const std::vector<String>& names)
{
    String text;
    for (std::size_t at = 0; at < names.size(); ++at) {
        if (at > 0)
            text << L", ";
        text << names[at];
    }
    return text;
}

} // namespace

// Mails `name` through the app's server queue under the user's identity, tagged with the current
// production's name, passing the three message parts in order.
ErrorInfo* DataManager::SendNotification(String name, String message1, String message2, String message3)
{
    return Orvex::SendNotification(
        m_app.Exchanges(), m_app.Profile().Identity(), name, message1, message2, message3, GetCurrProductionName());
}

// The order is: obtain a code if there is none, load the last committed copy, plan, commit to the
// server, replace the committed copy, then send invitations and change notices. A failure to get a
// code is shown here and answers no error.
ErrorInfo* DataManager::DoCommit(bool& committed)
{
    // Stays false on every early return, including those where the user stops the mails through a
    // message box.
    committed = false;
    SoapQueue& queue = m_app.Exchanges();
    const ServerIdentity who = m_app.Profile().Identity();

    std::optional<Production> current = CurrentProduction();
    if (!current)
        return MakeError(L"There is no current production to commit");
    // A code is allocated only when the production has none, which is on its first commit. It is
    // set both through the manager and on the local copy, because the server call and the mails
    // below read the local copy.
    if (current->ProductionCode().IsEmpty()) {
        String code;
        if (ErrorInfo* error = AllocateProductionCode(queue, who, current->OriginalName(), current->Name(), code)) {
            const String text = error->Text();
            LogAndResetError(error);
            m_app.MsgBox(HtmlEscape(NATIVE(L"Problem obtaining a production code from the server. Please check your "
                                           L"Internet connection and try again."))
                + L"<br />" + HtmlEscape(text));
            return nullptr;
        }
        SetProductionCode(code);
        current->SetProductionCode(code);
    }

    // The production as last committed, when it ever was.
    std::optional<Production> previous;
    const String committedFile = CommittedFilePath();
    // When no committed file exists, `previous` stays empty and the plan is made against nothing.
    if (FileExists(committedFile)) {
        XML document;
        ORVEX_TRY(document.ReadFile(committedFile));
        Production old;
        ORVEX_TRY(ParseXMLToProduction(document, old));
        previous = std::move(old);
    }

    const CommitPlan plan = PlanCommit(*current, previous ? &*previous : nullptr);
    NamedValues codes;
    // The server answers a crew code per member in `codes`. Its own error text is only logged; the
    // user sees a general message.
    if (ErrorInfo* error = CommitProduction(
            queue, who, current->OriginalName(), current->Name(), current->ProductionCode(), plan.parameters, codes)) {
        LogAndResetError(error);
        return MakeError(NATIVE(L"Problem saving production data. Please try again."));
    }
    // Copied into a Map so that each invited member's code can be looked up by name.
    Map<String, String> crewCodes("crewcodesmap");
    for (const auto& [member, code] : codes)
        crewCodes.Add(member, code);

    // Reached only after the server accepted the commit, so a failed commit leaves the earlier
    // copy in place for the next comparison.
    if (!CopyFile(ProductionFilePath(), committedFile, 0))
        return MakeError(L"The committed copy of the production could not be written:", committedFile);

    // Invitations to those who are new or have a new address.
    const String download = InvitationDownload();
    const String howTo = InvitationCodes(current->ProductionCode());
    // Each invited name gets three parts: the introduction built from their roles, the download
    // note, and the how-to text followed by their own grouped crew code. A missing crew code is
    // handled like a failed send.
    for (const String& name : plan.invited) {
        const Person* person = current->GetPerson(name);
        const long at = crewCodes.Find(name);
        ErrorInfo* error = at < 0 ? MakeError(L"The server gave no crew code for", name) : nullptr;
        if (!error) {
            error = SendNotification(name, InvitationIntroduction(*person), download,
                howTo + GroupCode(crewCodes.ValueAt(static_cast<unsigned long>(at))));
        }
        if (!error)
            continue;
        // A failed mail is logged and shown, and the loop goes on to the next name. If the box
        // answers -1, DoCommit returns no error with `committed` still false, although the
        // committed file has already been replaced.
        LogAndResetError(error);
        if (m_app.MsgBox(L"There was a problem emailing crew member: " + HtmlEscape(name)
                + L". Go to MORE tab, and hit the 'Email Personnel' button to check and edit the email as necessary.")
            == -1)
            return nullptr;
    }

    // Everyone else hears what changed.
    if (plan.HasChanges()) {
        // Names the production by its previous name, so members recognise it even when it has just
        // been renamed.
        String first = NATIVE(L"There have been changes to the production: ");
        first << previous->Name() << kLineBreak;
        String second;
        if (plan.nameChanged)
            second << NATIVE(L" The production now has a new name: ") << current->Name() << kLineBreak;
        if (plan.writerChanged)
            second << NATIVE(L" The name of the writer has changed: ") << current->Writer() << kLineBreak;
        if (plan.bookChanged)
            second << NATIVE(L" The book has changed: ") << current->Book() << kLineBreak;
        String third;
        // Each plan list that is not empty adds one labelled line of comma-joined names. For
        // example, added characters Ann and Bo give " Characters added: Ann, Bo".
        const std::pair<const wchar_t*, const std::vector<String>*> lists[]
            = { { L" Characters added: ", &plan.addedCharacters },
                  { L" Characters removed: ", &plan.removedCharacters },
                  { L" New personnel recently joined the production: ", &plan.newPersonnel },
                  { L" Personnel recently left the production: ", &plan.removedPersonnel },
                  { L" The following crew now have changed roles: ", &plan.crewWithChangedRoles },
                  { L" The following actors now have role changes: ", &plan.actorsWithRoleChanges } };
        for (const auto& [label, names] : lists) {
            if (!names->empty())
                third << NATIVE(label) << JoinedNames(*names) << kLineBreak;
        }
        // The whole new scene order is listed, numbered from 1, one scene per line, for example
        // "1. Opening<br />".
        if (plan.scenesChanged) {
            third << NATIVE(L" The scenes have been changed: ");
            for (std::size_t at = 0; at < current->Scenes().size(); ++at)
                third << static_cast<unsigned long>(at + 1) << L". " << current->Scenes()[at] << L"<br />"
                      << kLineBreak;
        }
        third << NATIVE(L"IMPORTANT: In the Cuemora, More tab, press Change Job, then Update Job, to update the "
                        L"current acting job information before carrying out any extra work using the app")
              << kLineBreak;
        // Members invited above are skipped, so no one receives both an invitation and a change
        // notice.
        for (const Person& person : current->Personnel()) {
            if (std::find(plan.invited.begin(), plan.invited.end(), person.Name()) != plan.invited.end())
                continue;
            ErrorInfo* error = SendNotification(person.Name(), first, second, third);
            if (!error)
                continue;
            LogAndResetError(error);
            if (m_app.MsgBox(L"There was a problem emailing cast member: " + HtmlEscape(person.Name())
                    + L". Go to MORE tab, and hit the 'Email Personnel' button to check and edit the email as "
                      L"necessary.")
                == -1)
                return nullptr;
        }
    }
    // Reached also when some mails failed and the user chose to go on.
    committed = true;
    return nullptr;
}

// Answers empty text, leaving `buttons` untouched, when there is no current production. Otherwise
// it gathers the facts and leaves both the text and `buttons` to the report builder. The server is
// asked about recordings only once the production has a committed file.
String DataManager::MakeProjectStatusReport(String& buttons)
{
    std::optional<Production> production = CurrentProduction();
    if (!production)
        return String();
    ProjectStatusFacts facts;
    facts.productionCount = ProductionsList().Count();
    const String committedFile = CommittedFilePath();
    facts.committed = FileExists(committedFile);
    if (facts.committed) {
        NamedValues statuses;
        if (ErrorInfo* error
            = QueryRecordings(m_app.Exchanges(), m_app.Profile().Identity(), production->OriginalName(), statuses)) {
            LogAndResetError(error);
        } else {
            // Recordings count as complete only when every returned status is "n", so an empty
            // answer also counts as complete. A failed query is logged and leaves
            // recordingsComplete unset here.
            bool complete = true;
            for (const auto& [role, status] : statuses)
                complete = complete && status == L"n";
            facts.recordingsComplete = complete;
        }
        // Unchanged means the committed copy and the working production file hold identical text.
        facts.unchangedSinceCommit = FileText(committedFile) == FileText(ProductionFilePath());
    }
    return ::MakeProjectStatusReport(*production, facts, buttons);
}
