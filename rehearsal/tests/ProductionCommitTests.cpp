// What a commit sends (the change lists against the last committed copy, who is invited),
// the codes as mails show them, the checks of what a director types or pastes, and the
// office report's verdicts. Plain values, no application.
#include "rehearsal/productions/CommitPlan.h"
#include "rehearsal/productions/ProjectStatusReport.h"
#include "rehearsal/productions/SetupChecks.h"

#include "foundation/Map.h"
#include "foundation/TextUtilities.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace Orvex;

namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

// Converts a String to UTF-8 so that gtest can compare the results as std::string values and print
// them when they differ.
std::string U(const String& text) { return ToUTF8(text); }

// Keeps the plan's name and value pairs in their order, so a comparison with an expected list also
// checks the order in which the parameters are sent.
Parameters Plain(const CommitPlan::Parameters& parameters)
{
    Parameters plain;
    for (const auto& [name, value] : parameters)
        plain.emplace_back(U(name), U(value));
    return plain;
}

std::vector<std::string> Plain(const std::vector<String>& names)
{
    std::vector<std::string> plain;
    for (const String& name : names)
        plain.push_back(U(name));
    return plain;
}

// Three characters, three members (Ann stage manager and Ariel's principal, Ben Ariel's
// understudy and Miranda's principal, Cy Caliban's principal), two scenes.
Production Tempest()
{
    // The third and fourth arguments reappear as the "Writer" and "Book" parameters, and the first
    // as the "PreviousName" of a later commit.
    Production production(L"The Tempest", L"The Tempest", L"Shakespeare", L"Arden");
    for (const wchar_t* character : { L"Miranda", L"Ariel", L"Caliban" })
        production.AddCharacter(character);
    production.AddPerson(L"Ann", L"ann@example.org");
    production.AddPerson(L"Ben", L"ben@example.org");
    production.AddPerson(L"Cy", L"cy@example.org");
    // Of the five flags only the first is set, which the plan sends as "Ann,yes,no,no,no,no" and
    // the report shows as "Stage Manager".
    production.GetPerson(L"Ann")->AssignRoles(true, false, false, false, false);
    // The two flags give the acting role's letter in the plan: principal gives "p", the second
    // flag gives "u", and neither gives "a", as the alternate case below shows.
    production.GetPerson(L"Ann")->ChangeOrAddCharacter(L"Ariel", true, false);
    production.GetPerson(L"Ben")->ChangeOrAddCharacter(L"Ariel", false, true);
    production.GetPerson(L"Ben")->ChangeOrAddCharacter(L"Miranda", true, false);
    production.GetPerson(L"Cy")->ChangeOrAddCharacter(L"Caliban", true, false);
    // Scenes keep the order they were added in, so the plan sends "The ship,The island".
    production.AddScene(L"The ship");
    production.AddScene(L"The island");
    return production;
}

TEST(ProductionCommit, AFirstCommitSendsEverythingAndInvitesEveryone)
{
    // With no committed copy the plan is a first commit. The characters go sorted
    // ("Ariel,Caliban,Miranda", though Miranda was added first). Records are separated by ']' and
    // fields by ','. Every member gets a crew row even when all five flags are no.
    const CommitPlan plan = PlanCommit(Tempest(), nullptr);
    EXPECT_TRUE(plan.firstCommit);
    EXPECT_EQ(Plain(plan.parameters),
        (Parameters { { "Writer", "Shakespeare" }, { "Book", "Arden" }, { "AddedCharacters", "Ariel,Caliban,Miranda" },
            { "UpdatedPersonnel", "Ann,ann@example.org]Ben,ben@example.org]Cy,cy@example.org" },
            { "UpdatedCrewRoles", "Ann,yes,no,no,no,no]Ben,no,no,no,no,no]Cy,no,no,no,no,no" },
            { "UpdatedActingRoles", "Ann,Ariel,p]Ben,Ariel,u]Ben,Miranda,p]Cy,Caliban,p" },
            { "UpdatedScenes", "The ship,The island" } }));
    // Every member is invited on a first commit.
    EXPECT_EQ(Plain(plan.invited), (std::vector<std::string> { "Ann", "Ben", "Cy" }));
    EXPECT_FALSE(plan.HasChanges()) << "a first commit tells no one of changes";

    // A production without characters, members or scenes still sends the character and scene
    // lists, as empty strings, but no personnel or role parameters at all.
    Production empty(L"Empty", L"Empty", L"W", L"B");
    EXPECT_EQ(Plain(PlanCommit(empty, nullptr).parameters),
        (Parameters { { "Writer", "W" }, { "Book", "B" }, { "AddedCharacters", "" }, { "UpdatedScenes", "" } }))
        << "the characters and scenes go even when there are none";
}

// Each change since the last commit, alone: the parameters after "PreviousName", who is
// invited, and whom the notice names.
TEST(ProductionCommit, ALaterCommitSendsOnlyWhatChanged)
{
    // The notice flag defaults to true, so a case only expects no notice when it ends with false.
    // An address changed only in its capitals counts as no change at all: no parameter and no
    // notice.
    const struct {
        const char* change;
        std::function<void(Production&)> apply;
        Parameters parameters;
        std::vector<std::string> invited;
        std::vector<std::string> noticeNames;
        bool notice = true;
    } cases[] = {
        { "nothing", [](Production&) {}, {}, {}, {}, false },
        { "the name", [](Production& p) { p.SetName(L"Tempest 2"); },
            { { "Writer", "Shakespeare" }, { "Book", "Arden" } }, {}, {} },
        { "a character added", [](Production& p) { p.AddCharacter(L"Prospero"); },
            { { "AddedCharacters", "Prospero" } }, {}, {} },
        { "a character removed with its only actor's role",
            [](Production& p) {
                // Both steps are needed: the character is removed, and Cy loses his only acting
                // role, which the plan sends as "AllActingRevoked" rather than as a removed acting
                // role.
                p.RemoveCharacter(L"Caliban");
                p.GetPerson(L"Cy")->RemoveAnyActingAssignment(L"Caliban");
            },
            { { "RemovedCharacters", "Caliban" }, { "AllActingRevoked", "Cy" } }, {}, { "Cy" } },
        { "a new member with a backstage role",
            [](Production& p) {
                p.AddPerson(L"Dee", L"Dee@Example.org");
                p.GetPerson(L"Dee")->AssignRoles(false, false, false, false, true);
            },
            { { "UpdatedPersonnel", "Dee,dee@example.org" }, { "UpdatedCrewRoles", "Dee,no,no,no,no,yes" } }, { "Dee" },
            { "Dee" } },
        { "an address in other capitals", [](Production& p) { p.GetPerson(L"Ann")->SetEmail(L"ANN@example.org"); }, {},
            {}, {}, false },
        // The member is invited again at the new address; nothing changed for the others.
        { "a new address", [](Production& p) { p.GetPerson(L"Ann")->SetEmail(L"ann@elsewhere.org"); },
            { { "UpdatedPersonnel", "Ann,ann@elsewhere.org" } }, { "Ann" }, {}, false },
        { "a member removed", [](Production& p) { p.RemovePerson(L"Cy"); }, { { "RemovedPersonnel", "Cy" } }, {}, {} },
        { "the last backstage role lost",
            [](Production& p) { p.GetPerson(L"Ann")->AssignRoles(false, false, false, false, false); },
            { { "RemovedCrewNames", "Ann" } }, {}, { "Ann" } },
        { "a backstage role changed",
            [](Production& p) { p.GetPerson(L"Ann")->AssignRoles(true, false, true, false, false); },
            { { "UpdatedCrewRoles", "Ann,yes,no,yes,no,no" } }, {}, { "Ann" } },
        { "a principal made an alternate",
            [](Production& p) { p.GetPerson(L"Ben")->ChangeOrAddCharacter(L"Miranda", false, false); },
            { { "UpdatedActingRoles", "Ben,Miranda,a" } }, {}, { "Ben" } },
        { "one of two roles given up", [](Production& p) { p.GetPerson(L"Ben")->RemoveAnyActingAssignment(L"Ariel"); },
            { { "RemovedActingRoles", "Ben,Ariel," } }, {}, { "Ben" } },
        { "the scenes reordered",
            [](Production& p) {
                // The out flag from MoveSceneUp is not checked. The expected parameter alone shows
                // that the move happened.
                bool moved = false;
                p.MoveSceneUp(L"The island", moved);
            },
            { { "UpdatedScenes", "The island,The ship" } }, {}, {} },
    };
    // Each case starts from its own copy of the committed production, so the changes of one case
    // never carry into the next.
    const Production committed = Tempest();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        Production current = committed;
        c.apply(current);
        const CommitPlan plan = PlanCommit(current, &committed);
        // Every later commit starts with "PreviousName" holding the committed name, even when
        // nothing changed. Renaming adds "Writer" and "Book" after it.
        Parameters expected { { "PreviousName", "The Tempest" } };
        expected.insert(expected.end(), c.parameters.begin(), c.parameters.end());
        EXPECT_FALSE(plan.firstCommit);
        EXPECT_EQ(Plain(plan.parameters), expected);
        EXPECT_EQ(Plain(plan.invited), c.invited);
        // The crew names come first, then the actors. Each case expects at most one name, so the
        // order between the two lists is not tested.
        std::vector<std::string> named = Plain(plan.crewWithChangedRoles);
        for (const std::string& actor : Plain(plan.actorsWithRoleChanges))
            named.push_back(actor);
        EXPECT_EQ(named, c.noticeNames);
        EXPECT_EQ(plan.HasChanges(), c.notice);
    }
}

// Judged by the cases: the first two characters stay together, then up to three groups of two
// follow, joined by " - ". Whatever is left stays in one piece, so "C12345678901" ends in "8901".
// Codes of two or fewer characters, and the empty code, come back unchanged.
TEST(ProductionCommit, CodesAreShownInGroupsOfTwo)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = { { L"P12345678", L"P1 - 23 - 45 - 67 - 8" },
        { L"C123456789", L"C1 - 23 - 45 - 67 - 89" }, { L"P1234567", L"P1 - 23 - 45 - 67" },
        { L"C12345678901", L"C1 - 23 - 45 - 67 - 8901" }, { L"P1", L"P1" }, { L"", L"" } };
    for (const auto& [code, grouped] : cases)
        EXPECT_EQ(U(GroupCode(code)), U(grouped)) << U(code);
}

// Typed entries: each check gives the first problem it finds, in the user's language.
TEST(ProductionSetupChecks, TypedEntriesAreRefusedForTheirFirstProblem)
{
    using namespace SetupChecks;
    // The map translates English strings into the user's language. Once it is installed, both the
    // reserved names and the problems are checked and worded through it.
    Map<String, String> spanish("natives");
    spanish.Add(L"Lights", L"Luces");
    spanish.Add(L"Sorry. Commas are not permitted in this text entry.", L"No se permiten comas.");
    SetNativeStrings(&spanish);
    // An empty problem means the entry is accepted. The cases show that surrounding spaces are
    // allowed and that reserved names only match in their exact capitals. A comma is reported
    // before a bracket, in the translated wording.
    const struct {
        const char* entry;
        std::function<String(const String&)> check;
        const wchar_t* text;
        const char* problem;
    } cases[] = {
        { "a character", CharacterNameProblem, L"  Ariel ", "" },
        { "a reserved name", CharacterNameProblem, L"Props", "Name is reserved" },
        { "a reserved name in small letters", CharacterNameProblem, L"props", "" },
        { "a reserved name in the user's language", CharacterNameProblem, L"Luces", "Name is reserved" },
        { "an empty name", CharacterNameProblem, L"   ", "You must enter a character name" },
        { "a comma and a bracket", CharacterNameProblem, L"A <b>, c", "No se permiten comas." },
        { "a bracket", CharacterNameProblem, L"A <b", "The character '<'" },
        { "an apostrophe", CharacterNameProblem, L"O'Neil", "Disallowed characters in text: '" },
        { "a member", PersonNameProblem, L"Ann & Co", "" },
        { "a closing bracket", PersonNameProblem, L"Ann]", "The character ']'" },
        { "an address", EmailProblem, L"Ann@Example.org", "" },
        { "an address without @", EmailProblem, L"ann.example.org", "@" },
        { "an empty scene", SceneProblem, L"", "You must enter a description" },
        { "a scene", SceneProblem, L"Act 1 - the ship", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // A check returns the empty string when it accepts the entry.
        const std::string problem = U(c.check(c.text));
        if (std::string(c.problem).empty())
            EXPECT_EQ(problem, "");
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
    // The translations are uninstalled so that later tests see the English strings.
    SetNativeStrings(nullptr);
}

// A pasted list: every line checked like a typed entry, against the production and the
// lines before it; the outcome names each refused line and why.
TEST(ProductionSetupChecks, PastedListsAreCheckedLineByLine)
{
    using namespace SetupChecks;
    // Six lines give five entries: the blank second line is skipped but still counted, so the
    // numbers run 1, 3, 4, 5, 6. A repeat of an earlier line is refused as "twice", while the
    // predicate reports Caliban as already in the production.
    const std::vector<ListEntry> characters
        = CheckCharacterList(L"Ariel\r\n\r\n  Miranda  \r\nAriel\r\nProps\r\nCaliban",
            [](const String& name) { return name == L"Caliban"; });
    ASSERT_EQ(characters.size(), 5u);
    const std::pair<unsigned long, const char*> expected[]
        = { { 1, "" }, { 3, "" }, { 4, "twice" }, { 5, "reserved" }, { 6, "already added" } };
    for (std::size_t at = 0; at < characters.size(); ++at) {
        SCOPED_TRACE(at);
        EXPECT_EQ(characters[at].line, expected[at].first);
        // For an empty expectation, find("") returns 0, so the left side is true and the right
        // side demands an empty problem. For a non-empty one, the right side is true and the
        // problem must contain the text.
        EXPECT_EQ(U(characters[at].problem).find(expected[at].second) != std::string::npos,
            std::string(expected[at].second).size() > 0 || characters[at].problem.IsEmpty());
    }
    EXPECT_EQ(U(characters[1].name), "Miranda");

    // Name and address are split at a tab or a comma. The third callback maps an address to the
    // member who already has it, or to an empty String when there is none.
    const std::vector<ListEntry> people = CheckPersonnelList(
        L"Ann Lee\tAnn@Example.org\nBen Day, ben@example.org\nCy\nDee, ann@example.org\nAnn Lee, ann.lee@example.org\n"
        L"Eve, eve@example.org\nFay, not-an-address",
        [](const String& name) { return name == L"Eve"; },
        [](const String& email) { return email == L"cy@example.org" ? String(L"Cy") : String(); });
    // Every non-blank line gives an entry, whether it is refused or not.
    ASSERT_EQ(people.size(), 7u);
    EXPECT_EQ(U(people[0].name), "Ann Lee");
    EXPECT_EQ(U(people[0].email), "ann@example.org") << "addresses are kept in small letters";
    EXPECT_TRUE(people[0].problem.IsEmpty());
    EXPECT_TRUE(people[1].problem.IsEmpty());
    const std::pair<std::size_t, const char*> refused[] = { { 2, "separated by a comma or a tab" }, { 3, "two people" },
        { 4, "twice" }, { 5, "already added" }, { 6, "@" } };
    for (const auto& [at, problem] : refused)
        EXPECT_NE(U(people[at].problem).find(problem), std::string::npos) << at << ": " << U(people[at].problem);

    const std::string outcome = U(DescribeListOutcome(people));
    // The outcome is HTML: the accepted names are listed in order, and each refused line is shown
    // by its 1-based number and its name.
    EXPECT_NE(outcome.find("Added from the list:</b> Ann Lee, Ben Day"), std::string::npos) << outcome;
    EXPECT_NE(outcome.find("Line 3: Cy &mdash;"), std::string::npos) << outcome;
    EXPECT_NE(U(DescribeListOutcome({})).find("The list is empty."), std::string::npos);
}

// The office report of a complete production: what it offers depends on whether there is
// anything to commit and whether the recordings are in.
TEST(ProductionReport, ACompleteProductionIsOfferedForCommitOnlyWhenChanged)
{
    // Judging by the checks below, the first value of the facts is productionCount and the third
    // is unchangedSinceCommit. The other two are left as the cases give them.
    const struct {
        const char* state;
        ProjectStatusFacts facts;
        std::vector<const char*> buttonsInOrder;
        const char* sentence;
    } cases[] = {
        { "never committed", { 1, false, false, std::nullopt },
            { "Commit Changes", "Add More Characters", "Add More Personnel", "Assign Roles and Principals",
                "Add More Scenes" },
            "Project is ready to commit." },
        { "committed, unchanged, recordings missing", { 1, true, true, false },
            { "Get Recordings And Send Reminders", "Add More Characters" },
            "Some cast recordings are either not yet supplied" },
        { "committed, changed, recordings in", { 2, true, false, true }, { "Commit Changes", "Add More Characters" },
            "All requested cast recordings have been collected" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        String buttons;
        // The buttons are returned as HTML through the String passed by reference, separate from
        // the report's own text.
        const std::string report = U(MakeProjectStatusReport(Tempest(), c.facts, buttons));
        const std::string offered = U(buttons);
        // Each label must occur at or after the position of the one before it, so the labels
        // listed must appear in that relative order.
        std::size_t last = 0;
        for (const char* label : c.buttonsInOrder) {
            const std::size_t at = offered.find(std::string("value=\"") + label + "\"");
            ASSERT_NE(at, std::string::npos) << label;
            EXPECT_GE(at, last) << label << " is out of order";
            last = at;
        }
        // "Commit Changes" is offered exactly when something changed since the last commit. A
        // production that was never committed is treated as changed.
        EXPECT_EQ(offered.find("Commit Changes") != std::string::npos, !c.facts.unchangedSinceCommit);
        EXPECT_NE(report.find(c.sentence), std::string::npos) << report;
        // A principal is shown plain, and an understudy after "+" in parentheses.
        EXPECT_NE(report.find("<b>Ariel:</b> Ann + (Ben). &nbsp;"), std::string::npos) << report;
        EXPECT_NE(report.find("<b>Ann:</b> Stage Manager. &nbsp;"), std::string::npos);
        EXPECT_NE(report.find("The ship / The island"), std::string::npos);
        // The warning about several productions depends only on the production count being above
        // 1.
        EXPECT_EQ(report.find("You have created more than one production.") != std::string::npos,
            c.facts.productionCount > 1);
    }
}

// An incomplete production: the report names the first thing missing and offers no commit.
TEST(ProductionReport, AnIncompleteProductionSaysWhatIsMissing)
{
    const struct {
        const char* state;
        std::function<void(Production&)> apply;
        const char* sentence;
    } cases[] = {
        { "one character",
            [](Production& p) {
                // Assigning a whole new production replaces the Tempest, leaving a single
                // character.
                p = Production(L"Solo", L"Solo", L"W", L"B");
                p.AddCharacter(L"Hamlet");
            },
            "Cuemora is not suitable for monologues" },
        { "no principal", [](Production& p) { p.GetPerson(L"Cy")->SetIsPrincipal(L"Caliban", false); },
            "have not yet had principal actors" },
        { "a character without actors", [](Production& p) { p.AddCharacter(L"Prospero"); },
            "have not yet had actors assigned" },
        { "a member without a role", [](Production& p) { p.AddPerson(L"Dee", L"dee@example.org"); },
            "Some personnel have not yet been assigned a role" },
        { "no backstage role",
            [](Production& p) { p.GetPerson(L"Ann")->AssignRoles(false, false, false, false, false); },
            "No non-acting roles assigned" },
        { "no scenes",
            [](Production& p) {
                p.RemoveScene(L"The ship");
                p.RemoveScene(L"The island");
            },
            "No scenes added" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        Production production = Tempest();
        c.apply(production);
        String buttons;
        // These facts are the same ones that made the complete production offer "Commit Changes"
        // above, so a missing button here can only come from the production being incomplete.
        const std::string report = U(MakeProjectStatusReport(production, { 1, false, false, std::nullopt }, buttons));
        EXPECT_NE(report.find(c.sentence), std::string::npos) << report;
        EXPECT_EQ(U(buttons).find("Commit Changes"), std::string::npos);
        EXPECT_EQ(report.find("Project is ready to commit"), std::string::npos);
    }
}

} // namespace
