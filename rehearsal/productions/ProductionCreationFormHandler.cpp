/*
 * Serves the form posts of the production set-up pages: entering or editing the details, adding
 * characters and cast and crew, assigning roles and principals, ordering scenes and committing.
 * DoSpecialParameterChecks validates only the fields belonging to the pressed button and records
 * each problem against its field name. HandleQuery dispatches on the "Decision" label, compared
 * after NATIVE, so each branch's label must match the button text. It changes data through the
 * data manager and then shows the next screen. Opening help saves the query so QuitHelp can redraw
 * the same page with the values entered.
 */
#include "rehearsal/productions/ProductionCreationFormHandler.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/help/HelpManager.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/productions/ProductionScreens.h"
#include "rehearsal/productions/SetupChecks.h"

using namespace Orvex;

namespace {

// Answers the named field with TrimAll applied. Values that are stored or compared by name pass
// through here first.
String Trimmed(const WebFormHandler::Params& values, const wchar_t* name)
{
    String value = ValueOf(values, name);
    value.TrimAll();
    return value;
}

// Records the problem only when it is not empty, so a check that answers empty text leaves the
// field accepted.
void Flag(WebFormHandler::Params& badMessages, const wchar_t* field, const String& problem)
{
    if (!problem.IsEmpty())
        badMessages.Add(field, problem);
}

} // namespace

// Each KeyHandlerWith call pairs a page with the page before it in the set-up sequence:
// characters, cast and crew, roles, principals, scenes, office report. The last call pairs the
// character page with the edit page.
ProductionCreationFormHandler::ProductionCreationFormHandler(
    AppServices& app, DataManager& data, ProductionScreens& screens, HelpManager& help)
    : WebFormHandler(L"addcharacter.htm", L"createproduction.htm")
    , m_app(app)
    , m_data(data)
    , m_screens(screens)
    , m_help(help)
{
    KeyHandlerWith(L"addcastandcrew.htm", L"addcharacter.htm");
    KeyHandlerWith(L"assignroles.htm", L"addcastandcrew.htm");
    KeyHandlerWith(L"assignprincipals.htm", L"assignroles.htm");
    KeyHandlerWith(L"addscenes.htm", L"assignprincipals.htm");
    KeyHandlerWith(L"officereport.htm", L"addscenes.htm");
    KeyHandlerWith(L"addcharacter.htm", L"editproduction.htm");
}

// Only the fields of the pressed button are checked; other decisions add no problems here.
void ProductionCreationFormHandler::DoSpecialParameterChecks(const Params& params, Params& badMessages)
{
    using namespace SetupChecks;
    const String decision = ValueOf(params, L"Decision");
    const auto is = [&](const wchar_t* label) { return decision == NATIVE(label); };
    if (is(L"Add Production") || is(L"Change Production Details")) {
        const String name = Trimmed(params, L"ProductionName");
        String problem = ProductionDetailProblem(name, L"You must enter a name for the production.");
        const bool renaming = is(L"Change Production Details");
        // The '+' rule is applied only when the name passed the basic detail check, so the field
        // shows at most one message.
        if (problem.IsEmpty() && name.Find(L"+") >= 0)
            problem = NATIVE(L"Sorry. The character '+' is not permitted in the name of a production.");
        // Productions are known by their names, and their files by the letters and digits
        // of their first names: neither may be another production's.
        if (problem.IsEmpty() && !(renaming && name == m_data.GetCurrProductionName())) {
            // A rename that keeps the current name skips this search. The production's own
            // original name is looked up so that its own entry is not taken for a clash.
            const String stem = DataManager::CompressName(name);
            const String ownOriginal
                = renaming ? m_data.OriginalFromCurrentName(m_data.GetCurrProductionName()) : String();
            for (const String& entry : m_data.ProductionsList()) {
                const String current = DataManager::CurrentNameOfEntry(entry);
                const String original = DataManager::OriginalNameOfEntry(entry);
                // When adding, a clash is an entry with the same current name or an original name
                // that compresses to the same stem. When renaming, only current names are
                // compared, and the entry whose original name is this production's own is never a
                // clash.
                if (current == name || (!renaming && DataManager::CompressName(original) == stem)) {
                    if (!(renaming && original == ownOriginal)) {
                        problem = NATIVE(L"A production of this name already exists.");
                        break;
                    }
                }
            }
        }
        // Writer and book are checked whatever the name result, so each field can carry its own
        // message at once.
        Flag(badMessages, L"ProductionName", problem);
        Flag(badMessages, L"Writer",
            ProductionDetailProblem(ValueOf(params, L"Writer"), L"You must enter the name of the writer."));
        Flag(badMessages, L"BookDetails",
            ProductionDetailProblem(
                ValueOf(params, L"BookDetails"), L"You must enter some information about the book to be used."));
    } else if (is(L"Add Character")) {
        Flag(badMessages, L"ScriptName", CharacterNameProblem(ValueOf(params, L"ScriptName")));
    } else if (is(L"Add Cast or Crew")) {
        Flag(badMessages, L"Name", PersonNameProblem(ValueOf(params, L"Name")));
        Flag(badMessages, L"Email", EmailProblem(ValueOf(params, L"Email")));
    } else if (is(L"Add Scene")) {
        Flag(badMessages, L"Description", SceneProblem(ValueOf(params, L"Description")));
    }
}

// Answers false only when the box answers -1. Callers then return without showing another screen.
bool ProductionCreationFormHandler::Tell(const wchar_t* message)
{
    return m_app.MsgBox(HtmlEscape(NATIVE(message))) != -1;
}

// The message is prefixed by the escaped name and ". ", as in "Ann. Character already added to
// production."
bool ProductionCreationFormHandler::TellAbout(const String& name, const String& message)
{
    return m_app.MsgBox(HtmlEscape(name) + L". " + HtmlEscape(message)) != -1;
}

ErrorInfo* ProductionCreationFormHandler::HandleQuery(const Params& goodValues)
{
    const String decision = ValueOf(goodValues, L"Decision");
    const auto is = [&](const wchar_t* label) { return decision == NATIVE(label); };
    // Stepping through names and characters shows the next page at once.
    if (!is(L"Previous Character") && !is(L"Next Character") && !is(L"Previous Name") && !is(L"Next Name")
        && !is(L"Others"))
        DisplayDisabledSubmit(goodValues, decision, String());

    SetupProgress& progress = m_data.Progress();
    // Read once, before any branch changes data, with both counts 0 when there is no current
    // production. RemoveCastOrCrew reads the production again for itself.
    const std::optional<Production> production = m_data.CurrentProduction();
    const std::size_t characters = production ? production->Characters().size() : 0;
    const std::size_t personnel = production ? production->Personnel().size() : 0;

    if (is(L"Get Help")) {
        // Help opens only when a help screen number is set. The query is kept so that QuitHelp can
        // restore the page.
        if (m_help.HelpScreenNumber() > 0) {
            m_helpQuery = goodValues;
            m_help.ShowHelp();
        }
    } else if (is(L"Quit Help")) {
        QuitHelp();
    } else if (is(L"Cancel Production Creation")) {
        // The "startup" field decides whether cancelling returns to the choice screen or to the
        // customise screen.
        if (goodValues.Contains(L"startup"))
            m_app.ShowWhatToDoNextScreen(WhatToDoRole::Choice);
        else
            m_app.ShowCustomiseScreen();
    } else if (is(L"Add More Characters")) {
        m_screens.ShowAddCharacterScreen(nullptr);
    } else if (is(L"Add Production")) {
        m_data.AddNewProduction(Trimmed(goodValues, L"ProductionName"), Trimmed(goodValues, L"Writer"),
            Trimmed(goodValues, L"BookDetails"));
        m_screens.ShowAddCharacterScreen(nullptr);
    } else if (is(L"Change Production Details")) {
        // Writer and book are always stored. The name goes through ChangeProductionName only when
        // it differs from the current one.
        m_data.SetWriterAndBook(Trimmed(goodValues, L"Writer"), Trimmed(goodValues, L"BookDetails"));
        const String name = Trimmed(goodValues, L"ProductionName");
        if (name != m_data.GetCurrProductionName())
            m_data.ChangeProductionName(name);
        // The edit returns to the character page until characters are finished, and to the office
        // report after that.
        if (progress.CharactersNotFinished())
            m_screens.ShowAddCharacterScreen(nullptr);
        else
            m_screens.ShowOfficeReportScreen();
    } else if (is(L"Cancel Edit")) {
        if (progress.CharactersNotFinished())
            m_screens.ShowAddCharacterScreen(nullptr);
        else
            m_screens.ShowOfficeReportScreen();
    } else if (is(L"Back to Edit Production Details")) {
        m_screens.ShowProductionEditScreen();
    } else if (is(L"Add Character")) {
        AddCharacter(goodValues);
    } else if (is(L"Add Listed Characters")) {
        AddListedCharacters(goodValues);
    } else if (is(L"Remove Character")) {
        const String character = ValueOf(goodValues, L"AddedCharacter");
        if (!character.IsEmpty() && production) {
            // The warning is stronger when any actor is cast in the character, because removing it
            // also removes their assignments.
            const bool cast = !production->GetAssignedActors(character).empty();
            const short answer = m_app.AskBox(HtmlEscape(NATIVE(cast
                    ? L"Actors have been assigned to the selected character. Are you sure you want to delete the "
                      L"character? You will lose any recordings made!!"
                    : L"Sure you want to remove the selected character?")));
            // An answer of -1 leaves without showing a screen, 1 removes the character, and any
            // other answer keeps it and redraws the page.
            if (answer == -1)
                return nullptr;
            if (answer == 1)
                m_data.RemoveCharacterAndAssignments(character);
        }
        m_screens.ShowAddCharacterScreen(nullptr);
    } else if (is(L"Add More Personnel")) {
        m_screens.ShowAddCastAndCrewScreen(nullptr);
    } else if (is(L"Add Cast or Crew")) {
        AddCastOrCrew(goodValues);
    } else if (is(L"Add Listed Cast and Crew")) {
        AddListedCastAndCrew(goodValues);
    } else if (is(L"Go back to Add Characters")) {
        m_screens.ShowAddCharacterScreen(nullptr);
    } else if (is(L"Remove Cast or Crew")) {
        RemoveCastOrCrew(goodValues);
    } else if (is(L"Go on to Assign Roles")) {
        // Needs at least one person. Otherwise the user is told, and the page is redrawn unless
        // the box answers -1.
        if (personnel > 0) {
            progress.SetPersonnelFinished(true);
            m_screens.ShowAssignRolesScreen(0);
        } else if (Tell(L"You need to add at least one cast or crew before continuing")) {
            m_screens.ShowAddCastAndCrewScreen(nullptr);
        }
    } else if (is(L"Assign Roles and Principals")) {
        // Unlike "Go on to Assign Roles", this marks personnel finished without checking that
        // anyone has been added.
        progress.SetPersonnelFinished(true);
        m_screens.ShowAssignRolesScreen(0);
    } else if (is(L"Previous Name") || is(L"Next Name")) {
        const String person = ValueOf(goodValues, L"Person");
        // An answer of -1, meaning no neighbour in that direction, shows no new screen.
        const long at
            = is(L"Next Name") ? m_data.GetNextPersonIndexTo(person) : m_data.GetPreviousPersonIndexTo(person);
        if (at != -1)
            m_screens.ShowAssignRolesScreen(at);
    } else if (is(L"Go back to Add Cast")) {
        m_screens.ShowAddCastAndCrewScreen(nullptr);
    } else if (is(L"Go back to Assign Principals")) {
        m_screens.ShowAssignPrincipalsScreen(0, 0);
    } else if (is(L"Previous Character") || is(L"Next Character")) {
        const String character = ValueOf(goodValues, L"Character");
        const long at = is(L"Next Character") ? m_data.GetNextCharacterIndexTo(character)
                                              : m_data.GetPreviousCharacterIndexTo(character);
        // The character index goes first and the person position is passed as -1.
        if (at != -1)
            m_screens.ShowAssignPrincipalsScreen(at, -1);
    } else if (is(L"Others")) {
        // Moves to the next actor cast in the character, wrapping round. For example, actors at
        // personnel indexes 2 and 5, with the person at 5, give 2.
        const long at
            = m_data.GetRotatingAssigneeIndexTo(ValueOf(goodValues, L"Person"), ValueOf(goodValues, L"Character"));
        if (at != -1)
            m_screens.ShowAssignPrincipalsScreen(-1, at);
    } else if (is(L"Go back to Assign Roles")) {
        m_screens.ShowAssignRolesScreen(0);
    } else if (is(L"Go on to Add Scenes")) {
        progress.SetPrincipalsFinished(true);
        m_screens.ShowAddScenesScreen(-1, nullptr);
    } else if (is(L"Add More Scenes")) {
        m_screens.ShowAddScenesScreen(-1, nullptr);
    } else if (is(L"Add Scene")) {
        // A true result is treated as a duplicate description. The user is told, and the page is
        // redrawn unless the box answers -1.
        if (m_data.AddSceneToCurrentProduction(Trimmed(goodValues, L"Description"))
            && !Tell(L"A scene using the same description has already been added."))
            return nullptr;
        m_screens.ShowAddScenesScreen(-1, nullptr);
    } else if (is(L"Move Up") || is(L"Move Down")) {
        // The scene's new index becomes the selected row, so the selection follows the moved
        // scene. No selection gives -1.
        const String scene = ValueOf(goodValues, L"AddedScene");
        long selected = -1;
        if (!scene.IsEmpty())
            selected = is(L"Move Up") ? m_data.MoveSceneUp(scene) : m_data.MoveSceneDown(scene);
        m_screens.ShowAddScenesScreen(selected, nullptr);
    } else if (is(L"Remove Scene")) {
        const String scene = ValueOf(goodValues, L"AddedScene");
        if (!scene.IsEmpty()) {
            // As with characters: -1 leaves without a screen, 1 removes the scene, and any other
            // answer redraws the page.
            const short answer = m_app.AskBox(HtmlEscape(NATIVE(L"Sure you want to remove the selected scene?")));
            if (answer == -1)
                return nullptr;
            if (answer == 1)
                m_data.RemoveScene(scene);
        }
        m_screens.ShowAddScenesScreen(-1, nullptr);
    } else if (is(L"Finished Assign Principals")) {
        progress.SetPrincipalsFinished(true);
        m_screens.ShowOfficeReportScreen();
    } else if (is(L"Finished Adding Scenes")) {
        // At least one scene is needed before scenes are marked finished and the report is shown.
        if (production && !production->Scenes().empty()) {
            progress.SetScenesFinished(true);
            m_screens.ShowOfficeReportScreen();
        } else if (Tell(L"You need to add at least one scene before continuing")) {
            m_screens.ShowAddScenesScreen(-1, nullptr);
        }
    } else if (is(L"Finished Characters") || is(L"Go on to Cast and Crew")) {
        // At least two characters are needed. For example, with 1 character the user gets the
        // monologue message, and with 0 the general one; either way the character page follows
        // unless the box answers -1.
        if (characters >= 2) {
            progress.SetCharactersFinished(true);
            if (is(L"Finished Characters"))
                m_screens.ShowOfficeReportScreen();
            else
                m_screens.ShowAddCastAndCrewScreen(nullptr);
        } else if (Tell(characters == 1 ? L"Only one character has been added to the production. Cuemora is not "
                                          L"suitable for monologues or one-person plays. "
                                        : L"You need to add at least two characters before continuing")) {
            m_screens.ShowAddCharacterScreen(nullptr);
        }
    } else if (is(L"Finished Cast and Crew")) {
        if (personnel > 0) {
            progress.SetPersonnelFinished(true);
            m_screens.ShowOfficeReportScreen();
        } else if (Tell(L"You need to add at least one cast or crew before continuing")) {
            m_screens.ShowAddCastAndCrewScreen(nullptr);
        }
    } else if (is(L"Finished Assign Roles") || is(L"Go on to Assign Principals")) {
        String missing;
        const bool onward = is(L"Go on to Assign Principals");
        // Without a current production, the characters count as not all assigned. Only the onward
        // button lists the missing characters; "Finished Assign Roles" goes to the report without
        // marking roles finished.
        if (production && production->AllCharactersAssignedActors(missing)) {
            progress.SetRolesFinished(true);
            if (onward)
                m_screens.ShowAssignPrincipalsScreen(0, 0);
            else
                m_screens.ShowOfficeReportScreen();
        } else if (onward) {
            if (m_app.MsgBox(
                    HtmlEscape(NATIVE(L"These script characters must have been assigned at least one actor before "
                                      L"continuing: ")
                        + missing))
                != -1)
                m_screens.ShowAssignRolesScreen(0);
        } else {
            m_screens.ShowOfficeReportScreen();
        }
    } else if (is(L"Commit Changes")) {
        // The confirmation, the commit and the messages all happen in CommitChanges.
        CommitChanges();
    } else if (is(L"Get Recordings And Send Reminders")) {
        m_app.ShowRecordingsProgressReportScreen();
    }
    return nullptr;
}

void ProductionCreationFormHandler::AddCharacter(const Params& values)
{
    // A true result from the add is treated as "already added", and the warning names the
    // character.
    const String character = Trimmed(values, L"ScriptName");
    if (m_data.AddCharacterToCurrentProduction(character)
        && !TellAbout(character, NATIVE(L"Character already added to production.")))
        return;
    m_screens.ShowAddCharacterScreen(nullptr);
}

void ProductionCreationFormHandler::AddCastOrCrew(const Params& values)
{
    const String name = Trimmed(values, L"Name");
    // The address is lower-cased before both the address check and storing.
    const String email = Trimmed(values, L"Email").AsLower();
    // The name is checked first, then the address, whose owner is named in the warning. The person
    // is added only when neither is taken.
    if (m_data.PersonnelAlreadyInCurrentProduction(name)) {
        if (!TellAbout(name, NATIVE(L"Person already added to production.")))
            return;
    } else if (const String owner = m_data.PersonnelEmailAlreadyInCurrentProduction(email); !owner.IsEmpty()) {
        if (!TellAbout(name,
                NATIVE(L"The email entered is already in use for a different cast or crew member") + L": " + owner))
            return;
    } else {
        m_data.AddPersonToCurrentProduction(name, email);
    }
    m_screens.ShowAddCastAndCrewScreen(nullptr);
}

void ProductionCreationFormHandler::AddListedCharacters(const Params& values)
{
    // Each line is checked with the current characters as the duplicate test. Only entries with no
    // problem are added, and the outcome of every entry is shown on the redrawn page.
    const std::vector<SetupChecks::ListEntry> entries
        = SetupChecks::CheckCharacterList(ValueOf(values, L"CharacterList"),
            [&](const String& name) { return m_data.CharacterInCurrentProduction(name); });
    for (const SetupChecks::ListEntry& entry : entries) {
        if (entry.problem.IsEmpty())
            m_data.AddCharacterToCurrentProduction(entry.name);
    }
    m_screens.ShowAddCharacterScreen(nullptr, SetupChecks::DescribeListOutcome(entries));
}

void ProductionCreationFormHandler::AddListedCastAndCrew(const Params& values)
{
    // As for characters, with both the name and the address checked against the current personnel.
    const std::vector<SetupChecks::ListEntry> entries = SetupChecks::CheckPersonnelList(
        ValueOf(values, L"PersonnelList"),
        [&](const String& name) { return m_data.PersonnelAlreadyInCurrentProduction(name); },
        [&](const String& email) { return m_data.PersonnelEmailAlreadyInCurrentProduction(email); });
    for (const SetupChecks::ListEntry& entry : entries) {
        if (entry.problem.IsEmpty())
            m_data.AddPersonToCurrentProduction(entry.name, entry.email);
    }
    m_screens.ShowAddCastAndCrewScreen(nullptr, SetupChecks::DescribeListOutcome(entries));
}

void ProductionCreationFormHandler::RemoveCastOrCrew(const Params& values)
{
    const String selected = ValueOf(values, L"AddedPerson");
    const std::optional<Production> production = m_data.CurrentProduction();
    String name;
    if (production && !selected.IsEmpty()) {
        // The option shows "name-address"; names and addresses may hold "-" themselves.
        for (const Person& person : production->Personnel()) {
            // An exact "name-address" match is tried first; the loop does not stop, so the last
            // match wins. For a person named "Jo-Ann", splitting at the first dash would give
            // "Jo", which is why this match comes first.
            if (person.Name() + L"-" + person.Email() == selected)
                name = person.Name();
        }
        // When nothing matches, the text before the first dash is taken, or the whole selection
        // when it holds no dash.
        if (name.IsEmpty()) {
            const long dash = selected.Find(L"-");
            name = dash < 0 ? selected : selected.Left(static_cast<unsigned long>(dash));
        }
    }
    // Asks only when the name is in the personnel, using a stronger warning when the person is
    // cast in characters. Answers are handled as for characters.
    if (!name.IsEmpty() && production->PersonAlreadyAdded(name)) {
        const short answer = m_app.AskBox(HtmlEscape(NATIVE(production->IsActorWithAssignedCharacters(name)
                ? L"One or more character roles have been assigned to this actor. Are you sure you want to remove the "
                  L"actor from the list?"
                : L"Sure you want to remove the selected actor?")));
        if (answer == -1)
            return;
        if (answer == 1)
            m_data.RemovePerson(name);
    }
    m_screens.ShowAddCastAndCrewScreen(nullptr);
}

void ProductionCreationFormHandler::CommitChanges()
{
    // An answer of -1 shows nothing, 1 commits, and any other answer returns straight to the
    // office report.
    const short answer = m_app.AskBox(HtmlEscape(NATIVE(L"Sure you want to commit your changes to the production?")));
    if (answer == -1)
        return;
    if (answer == 1) {
        bool committed = false;
        // An error's text is shown to the user. A commit that answers no error but left
        // `committed` false, for example after DoCommit already reported a code failure, shows no
        // success message. The report follows unless a box answers -1.
        if (ErrorInfo* error = m_data.DoCommit(committed)) {
            const String text = error->Text();
            LogAndResetError(error);
            if (m_app.MsgBox(HtmlEscape(text)) == -1)
                return;
        } else if (committed
            && !Tell(L"Production changes committed. Any first time invitations to actors and crew will have been "
                     L"dispatched.")) {
            return;
        }
    }
    m_screens.ShowOfficeReportScreen();
}

void ProductionCreationFormHandler::QuitHelp()
{
    // The screens receive a pointer to this local copy of the saved query, so the values entered
    // before opening help are shown again.
    const Params values = m_helpQuery;
    switch (m_help.HelpScreenNumber()) {
    case 1:
        // Help screen 1 serves both the edit page and the create page, told apart by the saved
        // "src" value. The create page's flag is true only for a user with neither productions nor
        // jobs.
        if (ValueOf(values, L"src") == L"editproduction.htm")
            m_screens.ShowProductionEditScreen();
        else
            m_screens.ShowCreateProductionScreen(!m_data.UserHasProductions() && !m_data.UserHasJobs(), &values);
        break;
    case 2:
        m_screens.ShowAddCharacterScreen(&values);
        break;
    case 3:
        m_screens.ShowAddCastAndCrewScreen(&values);
        break;
    case 4:
        m_screens.ShowAssignRolesScreen(0);
        break;
    case 5:
        m_screens.ShowAssignPrincipalsScreen(0, 0);
        break;
    case 6:
        m_screens.ShowAddScenesScreen(-1, &values);
        break;
    case 7:
        m_app.ShowOfficeReport();
        break;
    // Any other help screen number leaves the choice of screen to the app.
    default:
        m_app.ShowBestScreenForCurrentProject();
        break;
    }
}

