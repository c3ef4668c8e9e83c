/*
 * Serves the form that edits one member's e-mail address. DoSpecialParameterChecks validates the
 * submitted address and adds any message under the Email key. HandleQuery acts on the Decision
 * button label: stepping to the neighbouring member, cancelling, saving, finishing, or opening the
 * recordings reminder. A saved address is committed at once, but only when a committed file
 * already exists.
 */
#include "rehearsal/productions/PersonnelEmailFormHandler.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/productions/ProductionScreens.h"

#include <filesystem>
#include <system_error>

using namespace Orvex;

PersonnelEmailFormHandler::PersonnelEmailFormHandler(AppServices& app, DataManager& data, ProductionScreens& screens)
    : WebFormHandler(L"officereporthandler_placeholder.htm", L"personnelemail.htm")
    , m_app(app)
    , m_data(data)
    , m_screens(screens)
{
}

void PersonnelEmailFormHandler::DoSpecialParameterChecks(const Params& params, Params& badMessages)
{
    const String decision = ValueOf(params, L"Decision");
    // Compares the decision with the button label as passed through NATIVE, the same way for every
    // label below.
    const auto is = [&](const wchar_t* label) { return decision == NATIVE(label); };
    const String name = ValueOf(params, L"Person");
    // Only these four decisions are checked. Cancel Edit and the reminder go through unchecked, so
    // an unsaved edit can be discarded.
    if (name.IsEmpty() || !(is(L"Finished") || is(L"Save Email") || is(L"Previous") || is(L"Next")))
        return;
    String email = ValueOf(params, L"Email");
    email.TrimAll();
    const std::optional<Production> production = m_data.CurrentProduction();
    const Person* person = production ? production->GetPerson(name) : nullptr;
    const String stored = person ? person->Email() : String();
    // Leaving with an address that differs from the stored one is refused. For example, with "a@x"
    // stored and "b@x" typed, pressing Next gives the message. The typed address is trimmed first,
    // so stray spaces alone never count as an edit.
    if (!is(L"Save Email") && email != stored) {
        badMessages.Add(L"Email", NATIVE(L"Save or Cancel edit before continuing."));
    } else if (ErrorInfo* invalid = InvalidEmailAddress(email)) {
        badMessages.Add(L"Email", invalid->Text());
        delete invalid;
    }
}

// Always returns null; a commit failure is logged here rather than returned.
ErrorInfo* PersonnelEmailFormHandler::HandleQuery(const Params& goodValues)
{
    const String decision = ValueOf(goodValues, L"Decision");
    const auto is = [&](const wchar_t* label) { return decision == NATIVE(label); };
    // Handled before the person and production checks, so it works even when no member is
    // selected.
    if (is(L"Send Overdue Recordings Reminder")) {
        m_app.ShowRecordingsProgressReportScreen();
        return nullptr;
    }
    const String name = ValueOf(goodValues, L"Person");
    const std::optional<Production> production = m_data.CurrentProduction();
    if (name.IsEmpty() || !production || production->Personnel().empty())
        return nullptr;
    DisplayDisabledSubmit(goodValues, decision, String());

    if (is(L"Previous") || is(L"Next")) {
        // A result of -1 or an out-of-range index keeps the current member. For example, Next on
        // the last member reshows that same member.
        const long at = is(L"Next") ? m_data.GetNextPersonIndexTo(name) : m_data.GetPreviousPersonIndexTo(name);
        const std::vector<Person>& personnel = production->Personnel();
        const bool moved = at >= 0 && static_cast<std::size_t>(at) < personnel.size();
        m_screens.ShowPersonnelEmailScreen(moved ? personnel[static_cast<std::size_t>(at)].Name() : name);
    } else if (is(L"Cancel Edit")) {
        m_screens.ShowPersonnelEmailScreen(name);
    } else if (is(L"Save Email")) {
        String email = ValueOf(goodValues, L"Email");
        // Trimmed exactly as in the checks, so the stored value equals the one that was validated.
        email.TrimAll();
        m_data.ChangeEmailForCurrentProduction(name, email);
        // A production that has never been committed invites no one yet: its first
        // commit, from the office report, sends every invitation.
        std::error_code ignored;
        // The error_code overload makes a missing file or a filesystem failure yield false instead
        // of throwing, and then no commit happens.
        if (std::filesystem::is_regular_file(ToUTF8(m_data.CommittedFilePath()), ignored)) {
            bool committed = false;
            // The committed out-value is not read. Any error is logged and reset, and the page is
            // still reshown.
            if (ErrorInfo* error = m_data.DoCommit(committed))
                LogAndResetError(error);
        }
        m_screens.ShowPersonnelEmailScreen(name);
    } else if (is(L"Finished")) {
        m_screens.ShowOfficeReportScreen();
    }
    return nullptr;
}
