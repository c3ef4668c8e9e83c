/*
 * Builds the office report of a production as HTML paragraphs, plus a string of submit buttons for
 * the page to show under it. MakeProjectStatusReport checks set-up stage by stage: characters,
 * personnel, roles and principals, backstage roles, then scenes. It returns at the first stage
 * that blocks, so a button only appears once the stages before it are reached. When nothing is
 * missing, it adds commit and recording notices chosen from ProjectStatusFacts and ends with
 * Summary's listing of the cast, crew and scenes. Every English sentence and button label goes
 * through NATIVE, and every name taken from the production goes through HtmlEscape.
 */
#include "rehearsal/productions/ProjectStatusReport.h"

#include "foundation/TextUtilities.h"
#include "rehearsal/productions/Production.h"

using namespace Orvex;

namespace {

// One paragraph of translated sentences.
String Paragraph(std::initializer_list<const wchar_t*> sentences)
{
    String text = L"<p>";
    // Sentences are joined with no separator, so each sentence passed in carries its own trailing
    // space where one is needed.
    for (const wchar_t* sentence : sentences)
        text << NATIVE(sentence);
    text << L"</p>\r\n";
    return text;
}

// Builds three paragraphs: each character with its actors, each backstage person with their roles,
// and the scenes.
String Summary(const Production& production)
{
    String text = L"<p>";
    for (const String& character : production.Characters()) {
        String alternates;
        String understudies;
        String principal;
        for (const Person& person : production.Personnel()) {
            bool isPrincipal = false;
            bool isUnderstudy = false;
            // IsActor reports through its out-parameters whether the person is principal or
            // understudy for this character; people not cast for it are skipped.
            if (!person.IsActor(character, isPrincipal, isUnderstudy))
                continue;
            const String name = HtmlEscape(person.Name());
            // Only the first principal in personnel order fills the principal slot; every other
            // actor is listed as an understudy or an alternate.
            if (isPrincipal && principal.IsEmpty())
                principal = name;
            else if (isUnderstudy)
                understudies << L" + (" << name << L")";
            else if (!isPrincipal)
                alternates << L" & " << name;
        }
        // Example: principal Ann, alternate Bob, understudy Cy gives "<b>Hamlet:</b> Ann & Bob +
        // (Cy). &nbsp;". With no principal, the alternates start with " & ".
        text << L"<b>" << HtmlEscape(character) << L":</b> " << principal << alternates << understudies << L". &nbsp;";
    }
    text << L"</p>\r\n<p>";
    for (const Person& person : production.Personnel()) {
        if (!person.HasBackstageRole())
            continue;
        String roles;
        // The five backstage roles always appear in this fixed order, whatever order they were
        // assigned in.
        const std::pair<bool, const wchar_t*> held[] = { { person.SM(), L"Stage Manager" }, { person.ASM(), L"ASM" },
            { person.Lights(), L"Lights" }, { person.Sound(), L"Sound" }, { person.Props(), L"Props" } };
        for (const auto& [holds, role] : held) {
            if (!holds)
                continue;
            // The comma goes only between roles, so a single role prints without one.
            if (!roles.IsEmpty())
                roles << L", ";
            roles << NATIVE(role);
        }
        text << L"<b>" << HtmlEscape(person.Name()) << L":</b> " << roles << L". &nbsp;";
    }
    text << L"</p>\r\n<p><b>" << NATIVE(L"Scenes") << L": </b>";
    // Scenes are joined by " / " in their stored order, with no separator before the first.
    for (std::size_t at = 0; at < production.Scenes().size(); ++at) {
        if (at > 0)
            text << L" / ";
        text << HtmlEscape(production.Scenes()[at]);
    }
    text << L"</p>\r\n";
    return text;
}

} // namespace

// Every button is named "Decision", so the form submits the translated label as the value, which
// tells the handler which button was pressed.
String ReportButton(const wchar_t* englishLabel)
{
    String button = L"<input class=\"standardbutton\" type=\"submit\" name=\"Decision\" autocorrect=\"off\" value=\"";
    button << HtmlEscape(NATIVE(englishLabel)) << L"\" />\r\n";
    return button;
}

String MakeProjectStatusReport(const Production& production, const ProjectStatusFacts& facts, String& buttons)
{
    String report;
    // The multiple-productions notice goes ahead of everything else, including the messages that
    // end the report early.
    if (facts.productionCount > 1) {
        report << L"<p>" << NATIVE(L"You have created more than one production.") << L"<br />"
               << NATIVE(L"The current production is") << L"<br />" << HtmlEscape(production.Name()) << L". <br />"
               << NATIVE(L"To change production, go to the More tab.") << L"</p>\r\n";
    }

    // Add More Characters is always the first button added, even when the report stops at the
    // character check.
    buttons << ReportButton(L"Add More Characters");
    const std::size_t characters = production.Characters().size();
    // With zero or one character the report ends here, and the buttons hold only Add More
    // Characters.
    if (characters == 0) {
        return report
            + Paragraph({ L"No characters have been added to the production. ",
                L"Press the Add More Characters button below to add characters." });
    }
    if (characters == 1) {
        return report
            + Paragraph({ L"Only one character has been added to the production. Cuemora is not suitable for "
                          L"monologues or one-person plays. ",
                L"Press the Add More Characters button below to add characters." });
    }

    // The personnel button is added before the check, so the director can reach that page even
    // when the report stops here.
    buttons << ReportButton(L"Add More Personnel");
    if (production.Personnel().empty()) {
        return report
            + Paragraph({ L"No actors or backstage personnel have been added to the production. ",
                L"Press the Add More Personnel button to add them." });
    }
    buttons << ReportButton(L"Assign Roles and Principals");

    // A role gap does not return at once: the backstage and scene checks below still run and can
    // report their own gaps first.
    bool incomplete = false;
    for (const Person& person : production.Personnel()) {
        if (!person.HasAnyRole()) {
            report << Paragraph({ L"Some personnel have not yet been assigned a role. ",
                L"Press the Assign Roles and Principals button below to assign them." });
            incomplete = true;
            break;
        }
    }
    // The principals check runs only once at least as many roles are assigned as there are
    // characters. Example: 3 characters with 2 roles gives the actors message and skips the
    // principals check.
    if (production.GetTotalRolesAssigned() < characters) {
        report << Paragraph({ L"Some script characters have not yet had actors assigned to them. ",
            L"Press the Assign Roles and Principals button below to assign the character roles to actors." });
        incomplete = true;
    } else {
        for (const String& character : production.Characters()) {
            if (production.FindPrincipalForCharacter(character).IsEmpty()) {
                // This button appears only when a character lacks a principal, after Assign Roles
                // and Principals.
                buttons << ReportButton(L"Assign Principals");
                report << Paragraph({ L"Some script characters have not yet had principal actors assigned to them. ",
                    L"Press the Assign Roles and Principals button below to assign the character roles to actors." });
                incomplete = true;
                break;
            }
        }
    }

    // Added before the backstage check, so Add More Scenes is offered even when the report stops
    // at backstage roles.
    buttons << ReportButton(L"Add More Scenes");
    // The backstage and scene checks return even when earlier role gaps were found, after any role
    // paragraphs already written.
    if (production.GetBackstageRolesAssigned() == 0) {
        return report
            + Paragraph({ L"No non-acting roles assigned. At least one non-acting role, such as the Stage Manager, "
                          L"must be assigned. ",
                L"Press the Assign Roles and Principals button below to assign the backstage roles to personnel." });
    }
    if (production.Scenes().empty())
        return report + Paragraph({ L"No scenes added. At least one scene must be added. " });
    if (incomplete)
        return report;

    // A production that has never been committed is always offered a commit once set-up is
    // complete.
    bool toCommit = true;
    if (facts.committed) {
        // When the recording state is unknown, no recording paragraph or button is added.
        if (facts.recordingsComplete.has_value()) {
            if (*facts.recordingsComplete) {
                report << Paragraph({ L"All requested cast recordings have been collected and are up to date." });
            } else {
                report << Paragraph(
                    { L"Some cast recordings are either not yet supplied or are not fully up to date." });
                // Prepending puts this button ahead of the set-up buttons; a later Commit Changes
                // is prepended again, so the order becomes Commit Changes, Get Recordings And Send
                // Reminders, then the set-up buttons.
                buttons = ReportButton(L"Get Recordings And Send Reminders") + buttons;
            }
        }
        toCommit = !facts.unchangedSinceCommit;
    }
    if (toCommit) {
        buttons = ReportButton(L"Commit Changes") + buttons;
        report << Paragraph({ L"Project is ready to commit. ",
            L"Unless you wish to make further changes, press the Commit Changes button below to commit." });
    }
    // The summary appears only when set-up is complete, after any commit or recording notice.
    return report + Summary(production);
}
