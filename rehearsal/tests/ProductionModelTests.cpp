// The production model (characters, personnel, roles, scenes) and its production file,
// written and read in memory.
#include "rehearsal/productions/Person.h"
#include "rehearsal/productions/Production.h"
#include "rehearsal/productions/ProductionDocument.h"

#include "foundation/XML.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace Orvex;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Builds the copy from the pointer and the length, so it holds exactly Len code units.
// std::wstring is a type that gtest compares and prints readably, which is why every check below
// converts to it first.
std::wstring W(const String& s) { return std::wstring(s.c_str(), s.Len()); }

// Converts element by element and keeps the order, so comparing two results also checks that the
// lists come in the same order.
std::vector<std::wstring> W(const std::vector<String>& list)
{
    std::vector<std::wstring> result;
    for (const String& s : list)
        result.push_back(W(s));
    return result;
}

// Personnel names in list order. The model keeps that list sorted, so this is how the tests see
// the sort.
std::vector<std::wstring> Names(const std::vector<Person>& personnel)
{
    std::vector<std::wstring> result;
    for (const Person& person : personnel)
        result.push_back(W(person.Name()));
    return result;
}

// The children's names of an element, in order.
std::vector<std::wstring> ChildNames(const XMLTag* tag)
{
    std::vector<std::wstring> result;
    // Walks the children by position from 0 to GetNestedCount, so the result follows document
    // order. The tag must not be null.
    for (unsigned long i = 0; i < tag->GetNestedCount(); ++i)
        result.push_back(W(tag->GetNestedTag(i)->GetName()));
    return result;
}

// Attribute names by position. The reader takes a person's and a character's attributes by
// position, so their order is what the tests below check.
std::vector<std::wstring> AttrNames(const XMLTag* tag)
{
    std::vector<std::wstring> result;
    for (unsigned long i = 0; i < tag->GetAttrCount(); ++i)
        result.push_back(W(tag->GetAttrName(i)));
    return result;
}

// Takes ownership of the error and deletes it when the unique_ptr goes out of scope, so a test can
// compare the result with "(no error)" without leaking. A null error yields that sentinel text.
std::wstring Message(ErrorInfo* error)
{
    const std::unique_ptr<ErrorInfo> owned(error);
    return owned ? W(owned->Text()) : L"(no error)";
}

// SM, ASM, Lights, Sound, Props.
std::vector<bool> Flags(const Person& person)
{
    // Same order as the arguments of AssignRoles. The file writes Sound before Lights, so this
    // order cannot be taken from the written elements.
    return { person.SM(), person.ASM(), person.Lights(), person.Sound(), person.Props() };
}

// Everything a person holds, in a form that compares and prints.
std::wstring Describe(const Person& person)
{
    String text;
    text << person.Name() << L" <" << person.Email() << L">";
    // Kept parallel to Flags, so that flags[i] names roles[i].
    const wchar_t* roles[] = { L"SM", L"ASM", L"Lights", L"Sound", L"Props" };
    const std::vector<bool> flags = Flags(person);
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags[i])
            text << L" " << roles[i];
    }
    for (const auto& [character, assignment] : person.ActingAssignments())
        text << L" [" << character << L" " << int(assignment.principal) << int(assignment.understudy) << L"]";
    return W(text);
}

// Compares every field, and compares persons through Describe in list order. The ASSERT on the
// sizes returns only from this helper, not from the test, and it keeps the loop from indexing past
// the shorter list.
void ExpectSameProduction(const Production& expected, const Production& actual)
{
    EXPECT_EQ(W(actual.Name()), W(expected.Name()));
    EXPECT_EQ(W(actual.OriginalName()), W(expected.OriginalName()));
    EXPECT_EQ(W(actual.Writer()), W(expected.Writer()));
    EXPECT_EQ(W(actual.Book()), W(expected.Book()));
    EXPECT_EQ(W(actual.ProductionCode()), W(expected.ProductionCode()));
    EXPECT_EQ(W(actual.Characters()), W(expected.Characters()));
    EXPECT_EQ(W(actual.Scenes()), W(expected.Scenes()));
    ASSERT_EQ(actual.Personnel().size(), expected.Personnel().size());
    for (std::size_t i = 0; i < expected.Personnel().size(); ++i)
        EXPECT_EQ(Describe(actual.Personnel()[i]), Describe(expected.Personnel()[i]));
}

// Ann, Bob, Cal and Dee; Lear played by Ann (alternate), Cal (principal) and Dee
// (understudy), Kent by Bob alone, Fool by nobody.
Production LearCast()
{
    // The persons are added out of name order. Production sorts them, which gives Ann 0, Bob 1,
    // Cal 2 and Dee 3 as the later tables expect.
    Production production(L"King Lear", L"King Lear", L"Shakespeare", L"Arden");
    for (const wchar_t* character : { L"Lear", L"Kent", L"Fool" })
        production.AddCharacter(character);
    for (const wchar_t* name : { L"Dee", L"Bob", L"Ann", L"Cal" })
        production.AddPerson(name, String(name) + L"@example.org");
    // The two flags are principal then understudy (see the Regan checks further down). Both false
    // makes Ann an alternate.
    production.GetPerson(L"Ann")->ChangeOrAddCharacter(L"Lear", false, false);
    production.GetPerson(L"Cal")->ChangeOrAddCharacter(L"Lear", true, false);
    production.GetPerson(L"Dee")->ChangeOrAddCharacter(L"Lear", false, true);
    // Kent gets one actor. Fool gets none and stays without an actor in every test that uses this
    // cast.
    production.GetPerson(L"Bob")->ChangeOrAddCharacter(L"Kent", true, false);
    return production;
}

// The root name defaults to the production file's own root. Any other name checks that the reader
// ignores it.
String Written(const Production& production, const wchar_t* rootName = kProductionRootName)
{
    XML document(rootName);
    ParseProductionToXML(production, document);
    return document.ToText();
}

// Failures here are EXPECTs, not ASSERTs. A failed read still returns whatever production it
// produced, and the caller's comparisons then report the differences too.
Production ReadBack(const String& text)
{
    XML document;
    EXPECT_EQ(Message(document.ReadText(text)), L"(no error)");
    Production production;
    EXPECT_EQ(Message(ParseXMLToProduction(document, production)), L"(no error)");
    return production;
}

// A production file's text with `personnel` as the inside of its "Personnel" element.
String FileWithPersonnel(const wchar_t* personnel)
{
    // A fixed header with one character, Lear, and all four required fields. The caller supplies
    // whole Person elements, each ending in a newline.
    String text(L"<?xml version=\"1.0\"?>\n<CuemoraProduction>\n<Production>\n<Name>N</Name>\n"
                L"<OriginalName>N</OriginalName>\n<Writer>W</Writer>\n<Book>B</Book>\n"
                L"<Characters>\n<Character>Lear</Character>\n</Characters>\n<Personnel>\n");
    text << personnel << L"</Personnel>\n</Production>\n</CuemoraProduction>\n";
    return text;
}

} // namespace

// The model.

TEST(ProductionModel, SurplusSpacesAreTrimmedAndRunsOfSpacesCollapsed)
{
    // The ends lose any whitespace, tabs and line breaks included. Inside the name, only runs of
    // plain spaces shrink to one: in "A \t B" the tab breaks the run, so nothing changes. A name
    // of spaces alone becomes empty.
    const struct {
        const wchar_t* given;
        const wchar_t* expected;
    } cases[] = {
        { L"Hamlet", L"Hamlet" },
        { L"  Hamlet \t", L"Hamlet" },
        { L"My  Play", L"My Play" },
        { L"The   Merchant    of Venice", L"The Merchant of Venice" },
        { L"\r\n A  B  \n", L"A B" },
        { L"A \t B", L"A \t B" },
        { L"Ça  ira", L"Ça ira" },
        { L"     ", L"" },
        { L"", L"" },
    };
    for (const auto& c : cases) {
        // PrintToString escapes the input, so a failing case shows its tabs and line breaks
        // instead of blank space.
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.given)));
        EXPECT_EQ(W(Production::EliminateSurplusSpaces(c.given)), c.expected);
    }
}

TEST(ProductionModel, NamesAreStoredWithoutSurplusSpacesButOtherFieldsAsGiven)
{
    // Only the two names go through space elimination. The punctuation in "My  Play!" survives,
    // and the writer and book keep their spaces exactly.
    Production production(L" My   Play ", L"My  Play!", L"  A.  Writer", L"1st  ed.");
    EXPECT_EQ(W(production.Name()), L"My Play");
    EXPECT_EQ(W(production.OriginalName()), L"My Play!");
    EXPECT_EQ(W(production.Writer()), L"  A.  Writer");
    EXPECT_EQ(W(production.Book()), L"1st  ed.");
    EXPECT_TRUE(production.ProductionCode().IsEmpty());

    // The setter applies the same elimination as the constructor.
    production.SetOriginalName(L"  Other   Play ");
    EXPECT_EQ(W(production.OriginalName()), L"Other Play");
}

TEST(ProductionModel, CharactersAndPersonsStaySortedWhateverTheInsertionOrder)
{
    // Listed in code-unit order (capitals, small letters, then non-ASCII), the order the
    // permutations start from, so that every insertion order is tried.
    std::vector<std::wstring> names = { L"Banquo", L"Duncan", L"Macbeth", L"lady", L"Émile" };
    // The sorted copy is taken before the loop because next_permutation reorders names in place.
    // Starting from sorted order, the do/while visits all 120 orders of the five names and stops
    // when next_permutation wraps back and returns false.
    const std::vector<std::wstring> sorted = names;
    do {
        SCOPED_TRACE(testing::PrintToString(names));
        Production production;
        for (const std::wstring& name : names) {
            production.AddCharacter(name.c_str());
            production.AddPerson(name.c_str(), L"");
        }
        EXPECT_EQ(W(production.Characters()), sorted);
        EXPECT_EQ(Names(production.Personnel()), sorted);
        // The index is a long, -1 for a name that is absent, so the loop counts in long and casts
        // for the vector.
        for (long i = 0; i < long(sorted.size()); ++i) {
            EXPECT_EQ(production.CharacterIndex(sorted[std::size_t(i)].c_str()), i);
            EXPECT_EQ(production.PersonIndex(sorted[std::size_t(i)].c_str()), i);
        }
    } while (std::next_permutation(names.begin(), names.end()));
}

TEST(ProductionModel, LookupsAndRemovalsMatchExactNamesOnly)
{
    Production production;
    for (const wchar_t* name : { L"Ariel", L"Caliban", L"Prospero" }) {
        production.AddCharacter(name);
        production.AddPerson(name, String(name).AsLower() + L"@example.org");
    }

    EXPECT_TRUE(production.CharacterAlreadyAdded(L"Caliban"));
    // Names match case-sensitively.
    EXPECT_FALSE(production.CharacterAlreadyAdded(L"caliban"));
    EXPECT_EQ(production.CharacterIndex(L"Miranda"), -1);
    EXPECT_TRUE(production.PersonAlreadyAdded(L"Prospero"));
    // A prefix of a name does not match either.
    EXPECT_FALSE(production.PersonAlreadyAdded(L"Prosper"));
    EXPECT_EQ(production.GetPerson(L"Zed"), nullptr);
    ASSERT_NE(production.GetPerson(L"Ariel"), nullptr);
    EXPECT_EQ(W(production.GetPerson(L"Ariel")->Email()), L"ariel@example.org");

    // Removing a name that is not there leaves both lists as they are.
    production.RemoveCharacter(L"Miranda");
    production.RemovePerson(L"Miranda");
    // Characters and persons are separate lists. Removing Caliban as a character leaves the person
    // Caliban, and removing Ariel as a person leaves the character Ariel.
    production.RemoveCharacter(L"Caliban");
    production.RemovePerson(L"Ariel");
    EXPECT_THAT(W(production.Characters()), ElementsAre(L"Ariel", L"Prospero"));
    EXPECT_THAT(Names(production.Personnel()), ElementsAre(L"Caliban", L"Prospero"));
}

TEST(ProductionModel, PersonForEmailIsTheFirstInListOrderWithExactlyThatAddress)
{
    Production production;
    // Zoe is added before Adam, but the list is sorted, so Adam comes first and is the one found
    // for the shared address.
    production.AddPerson(L"Zoe", L"shared@example.org");
    production.AddPerson(L"Adam", L"shared@example.org");
    production.AddPerson(L"Mia", L"Mia@example.org");

    EXPECT_EQ(W(production.PersonForEmailAlreadyAdded(L"shared@example.org")), L"Adam");
    EXPECT_EQ(W(production.PersonForEmailAlreadyAdded(L"Mia@example.org")), L"Mia");
    // Addresses also match case-sensitively. No match gives an empty name.
    EXPECT_EQ(W(production.PersonForEmailAlreadyAdded(L"mia@example.org")), L"");
}

TEST(ProductionModel, NextAndPreviousIndexesStepThroughBothLists)
{
    // The same names as characters and as persons, so one table checks both lists.
    const auto make = [](std::vector<const wchar_t*> names) {
        Production production;
        for (const wchar_t* name : names) {
            production.AddCharacter(name);
            production.AddPerson(name, L"");
        }
        return production;
    };
    // Added as C, A, B and stored as A, B, C. The table's indexes refer to that sorted order.
    const Production three = make({ L"C", L"A", L"B" });
    const Production one = make({ L"A" });
    const Production none;
    // The table holds the productions by reference. The productions are locals that outlive the
    // loop.
    const struct {
        const char* what;
        const Production& production;
        const wchar_t* name;
        long next;
        long previous;
    } cases[] = {
        { "first", three, L"A", 1, -1 },
        { "middle", three, L"B", 2, 0 },
        { "last", three, L"C", -1, 1 },
        { "unknown counts as the first", three, L"Q", 1, -1 },
        { "only one", one, L"A", -1, -1 },
        { "unknown in a list of one", one, L"Q", -1, -1 },
        { "empty list", none, L"A", -1, -1 },
    };
    // An unknown name is treated like the first entry: in a list of three it gives next 1 and
    // previous -1. In a list of one, and in an empty list, both directions give -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.production.GetNextCharacterIndexTo(c.name), c.next);
        EXPECT_EQ(c.production.GetPreviousCharacterIndexTo(c.name), c.previous);
        EXPECT_EQ(c.production.GetNextPersonIndexTo(c.name), c.next);
        EXPECT_EQ(c.production.GetPreviousPersonIndexTo(c.name), c.previous);
    }
}

TEST(ProductionModel, RotatingAssigneeStepsThroughTheCharactersActorsAndWraps)
{
    const Production production = LearCast(); // Ann 0, Bob 1, Cal 2, Dee 3.
    // The actors come in personnel order, whether principal, alternate or understudy.
    ASSERT_THAT(W(production.GetAssignedActors(L"Lear")), ElementsAre(L"Ann", L"Cal", L"Dee"));
    // Rotation moves to the character's next actor by personnel index and wraps: Ann 0 goes to Cal
    // 2, Cal 2 to Dee 3, and Dee 3 back to Ann 0. A known person with no actors to rotate among,
    // or with a character the production lacks, gets his own index. An unknown person gets -1.
    const struct {
        const wchar_t* person;
        const wchar_t* character;
        long expected;
    } cases[] = {
        { L"Ann", L"Lear", 2 },
        { L"Cal", L"Lear", 3 },
        { L"Dee", L"Lear", 0 },
        { L"Bob", L"Lear", 0 }, // Not an actor of Lear: the first actor.
        { L"Bob", L"Kent", 1 }, // The only actor follows himself.
        { L"Cal", L"Fool", 2 }, // No actors: the person himself.
        { L"Zed", L"Fool", -1 },
        { L"Cal", L"Gloucester", 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.person) + L" / " + c.character));
        EXPECT_EQ(production.GetRotatingAssigneeIndexTo(c.person, c.character), c.expected);
    }
}

TEST(ProductionModel, PrincipalIsTheFirstInPersonnelOrder)
{
    Production production = LearCast();
    // Cal is Lear's only principal in LearCast.
    EXPECT_EQ(W(production.FindPrincipalForCharacter(L"Lear")), L"Cal");
    EXPECT_EQ(W(production.FindPrincipalForCharacter(L"Fool")), L"");

    // The model lets two persons be principal for the same character. The lookup then returns
    // whoever comes first by personnel index: Ann 0, ahead of Dee 3.
    production.GetPerson(L"Dee")->SetIsPrincipal(L"Lear", true);
    production.GetPerson(L"Ann")->SetIsPrincipal(L"Lear", true);
    EXPECT_EQ(W(production.FindPrincipalForCharacter(L"Lear")), L"Ann");

    // Alternates and understudies are never principals.
    for (const wchar_t* name : { L"Ann", L"Cal", L"Dee" })
        production.GetPerson(name)->SetIsPrincipal(L"Lear", false);
    EXPECT_EQ(W(production.FindPrincipalForCharacter(L"Lear")), L"");
}

TEST(ProductionModel, RoleCountsAndTheCharactersStillWithoutActors)
{
    Production production = LearCast();
    // Edgar has no actor at all, like Fool.
    production.AddCharacter(L"Edgar");

    // The names still missing are appended to the text passed in, comma-separated and in character
    // order, so the prefix stays. Edgar sorts before Fool.
    String missing(L"Missing: ");
    EXPECT_FALSE(production.AllCharactersAssignedActors(missing));
    EXPECT_EQ(W(missing), L"Missing: Edgar, Fool");
    // Counts characters that have at least one actor, not assignments. Lear, with three actors,
    // and Kent, with one, give 2.
    EXPECT_EQ(production.GetTotalRolesAssigned(), 2u);
    EXPECT_TRUE(production.IsActorWithAssignedCharacters(L"Bob"));
    EXPECT_FALSE(production.IsActorWithAssignedCharacters(L"Zed"));
    // LearCast gives nobody a backstage flag.
    EXPECT_EQ(production.GetBackstageRolesAssigned(), 0u);

    production.GetPerson(L"Ann")->ChangeOrAddCharacter(L"Fool", false, false);
    production.GetPerson(L"Ann")->ChangeOrAddCharacter(L"Edgar", true, false);
    production.GetPerson(L"Bob")->AssignRoles(true, false, true, false, true);
    production.GetPerson(L"Dee")->AssignRoles(false, true, false, true, false);
    production.AddPerson(L"Eve", L"");
    production.GetPerson(L"Eve")->AssignRoles(false, false, false, false, true);

    missing = L"";
    EXPECT_TRUE(production.AllCharactersAssignedActors(missing));
    EXPECT_EQ(W(missing), L"");
    // Fool and Edgar now have Ann, so all four characters have an actor.
    EXPECT_EQ(production.GetTotalRolesAssigned(), 4u);
    // Counts flags, not persons: Bob 3, plus Dee 2, plus Eve 1, makes 6.
    EXPECT_EQ(production.GetBackstageRolesAssigned(), 6u);
    // Eve holds only a backstage role, so she does not count as an actor.
    EXPECT_FALSE(production.IsActorWithAssignedCharacters(L"Eve"));
}

TEST(ProductionModel, PersonAssignmentsAndRoles)
{
    Person person(L"Ann", L"ann@example.org");
    EXPECT_FALSE(person.HasAnyRole());

    // Regan is an understudy part, Goneril a principal part, and Cordelia an alternate part with
    // neither flag.
    person.ChangeOrAddCharacter(L"Regan", false, true);
    person.ChangeOrAddCharacter(L"Goneril", true, false);
    person.ChangeOrAddCharacter(L"Cordelia", false, false);
    EXPECT_TRUE(person.HasAnyRole());
    EXPECT_TRUE(person.IsUnderstudy(L"Regan"));
    EXPECT_FALSE(person.IsPrincipal(L"Regan"));
    // Changing an existing assignment replaces both flags, so Regan stops being an understudy.
    person.ChangeOrAddCharacter(L"Regan", true, false);
    EXPECT_TRUE(person.IsPrincipal(L"Regan"));
    EXPECT_FALSE(person.IsUnderstudy(L"Regan"));

    // Changing a flag of a character he does not play casts him in nothing.
    person.SetIsPrincipal(L"Edmund", true);
    person.SetIsUnderstudy(L"Edmund", true);
    EXPECT_FALSE(person.IsPlaying(L"Edmund"));

    // Both outputs start as true. For a character he does not play, IsActor returns false and
    // leaves them unchanged. For Cordelia it writes false into both.
    bool principal = true;
    bool understudy = true;
    EXPECT_FALSE(person.IsActor(L"Edmund", principal, understudy));
    EXPECT_TRUE(principal && understudy);
    EXPECT_TRUE(person.IsActor(L"Cordelia", principal, understudy));
    EXPECT_FALSE(principal || understudy);

    // Removing an assignment he does not have does nothing.
    person.RemoveAnyActingAssignment(L"Cordelia");
    person.RemoveAnyActingAssignment(L"Edmund");
    EXPECT_FALSE(person.IsPlaying(L"Cordelia"));
    EXPECT_TRUE(person.IsPlaying(L"Goneril"));

    person.RemoveAnyActingAssignment(L"Goneril");
    person.RemoveAnyActingAssignment(L"Regan");
    EXPECT_FALSE(person.HasAnyRole());
    // A backstage flag alone counts as a role.
    person.AssignRoles(false, false, false, false, true);
    EXPECT_TRUE(person.HasAnyRole());
    // BackstageFlag looks roles up by exact name and gives null for an unknown one or a
    // differently cased one.
    EXPECT_EQ(person.BackstageFlag(L"Director"), nullptr);
    EXPECT_EQ(person.BackstageFlag(L"props"), nullptr);
}

TEST(ProductionModel, BackstageFlagsAreTheOnesAssignRolesSets)
{
    // AssignRoles takes Lights before Sound; a swap would go unnoticed elsewhere.
    const wchar_t* roles[] = { L"SM", L"ASM", L"Lights", L"Sound", L"Props" };
    // One role at a time, so a flag that lands in the wrong place shows as two wrong values.
    for (int only = 0; only < 5; ++only) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(roles[only])));
        Person person(L"P", L"");
        person.AssignRoles(only == 0, only == 1, only == 2, only == 3, only == 4);
        const std::vector<bool> flags = Flags(person);
        for (int role = 0; role < 5; ++role) {
            EXPECT_EQ(flags[std::size_t(role)], role == only) << role;
            // BackstageFlag points at the flag for a known role name, so it must agree with the
            // getter.
            EXPECT_EQ(*person.BackstageFlag(roles[role]), role == only) << role;
        }
        EXPECT_EQ(person.BackstageRoleCount(), 1);
    }
}

TEST(ProductionModel, RecordingRolesArePrincipalCharactersInOrderThenStageManager)
{
    Person person(L"Ann", L"");
    // Banquo is added after Witch and is both principal and understudy. Duncan and Porter are not
    // principal.
    person.ChangeOrAddCharacter(L"Witch", true, false);
    person.ChangeOrAddCharacter(L"Banquo", true, true);
    person.ChangeOrAddCharacter(L"Duncan", false, true);
    person.ChangeOrAddCharacter(L"Porter", false, false);
    // Only principal characters count, understudy or not. They come sorted, so Banquo comes before
    // Witch even though Witch was added first.
    EXPECT_THAT(W(person.GetRecordingRoles()), ElementsAre(L"Banquo", L"Witch"));

    // SM adds "Stage Manager" after the characters. ASM is set too but adds nothing.
    person.AssignRoles(true, true, false, false, false);
    EXPECT_THAT(W(person.GetRecordingRoles()), ElementsAre(L"Banquo", L"Witch", L"Stage Manager"));

    Person stageManagerOnly(L"Bob", L"");
    stageManagerOnly.AssignRoles(true, false, false, false, false);
    EXPECT_THAT(W(stageManagerOnly.GetRecordingRoles()), ElementsAre(L"Stage Manager"));
    EXPECT_THAT(W(Person(L"Cal", L"").GetRecordingRoles()), IsEmpty());
}

TEST(ProductionModel, ScenesMoveWithinTheirEnds)
{
    // The returned index is the scene's position after the call, or its unchanged position when it
    // is already at that end. An absent scene gives -1.
    const struct {
        const char* what;
        bool up;
        const wchar_t* scene;
        long index;
        bool moved;
        std::vector<std::wstring> order;
    } cases[] = {
        { "first up", true, L"A", 0, false, { L"A", L"B", L"C" } },
        { "first down", false, L"A", 1, true, { L"B", L"A", L"C" } },
        { "middle up", true, L"B", 0, true, { L"B", L"A", L"C" } },
        { "middle down", false, L"B", 2, true, { L"A", L"C", L"B" } },
        { "last up", true, L"C", 1, true, { L"A", L"C", L"B" } },
        { "last down", false, L"C", 2, false, { L"A", L"B", L"C" } },
        { "absent up", true, L"D", -1, false, { L"A", L"B", L"C" } },
        { "absent down", false, L"D", -1, false, { L"A", L"B", L"C" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Production production;
        for (const wchar_t* scene : { L"A", L"B", L"C" })
            production.AddScene(scene);
        // Starts as the opposite of the expected value, so the check proves that the call writes
        // the flag in every case.
        bool moved = !c.moved;
        const long index = c.up ? production.MoveSceneUp(c.scene, moved) : production.MoveSceneDown(c.scene, moved);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(moved, c.moved);
        EXPECT_EQ(W(production.Scenes()), c.order);
    }
}

TEST(ProductionModel, ScenesKeepTheDirectorsOrderAndRepeatedScenesActOnTheFirst)
{
    Production production;
    // Scenes keep the order they were added in, and duplicates are allowed.
    for (const wchar_t* scene : { L"Heath", L"Castle", L"Heath", L"Dover" })
        production.AddScene(scene);
    EXPECT_THAT(W(production.Scenes()), ElementsAre(L"Heath", L"Castle", L"Heath", L"Dover"));
    EXPECT_TRUE(production.SceneAlreadyAdded(L"Dover"));
    EXPECT_FALSE(production.SceneAlreadyAdded(L"dover"));

    bool moved = false;
    // Only the first Heath moves. It swaps with Castle and ends at index 1.
    EXPECT_EQ(production.MoveSceneDown(L"Heath", moved), 1);
    EXPECT_TRUE(moved);
    EXPECT_THAT(W(production.Scenes()), ElementsAre(L"Castle", L"Heath", L"Heath", L"Dover"));

    // Removes a single occurrence: of the Heaths at 1 and 2, one is left. Removing Moor, which is
    // not there, changes nothing.
    production.RemoveScene(L"Heath");
    production.RemoveScene(L"Moor");
    EXPECT_THAT(W(production.Scenes()), ElementsAre(L"Castle", L"Heath", L"Dover"));
}

// The production file.

TEST(ProductionModelDocument, WriteThenReadKeepsEverything)
{
    // The names hold markup characters, quotes, ampersands and a line break, so the round trip
    // also checks escaping in element text.
    Production production(L"Ubu <Roi> & \"Co\"", L"Ubu Roi", L"Alfred Jarry", L"2nd edition,\nrevised & <annotated>");
    production.SetProductionCode(L"K7Q2-P9XW");
    // Includes a character outside the Basic Multilingual Plane, and the person's assignments
    // refer to it by name, so the name must come back unchanged.
    for (const wchar_t* character : { L"Père Ubu", L"Mère Ubu", L"Bordure & \"son\" <ombre>", L"Ours \U0001F43B" })
        production.AddCharacter(character);
    production.AddPerson(L"Zoë O'Neil", L"zoe@example.org");
    // Markup characters also appear in a person's attributes, both the name and the address.
    production.AddPerson(L"Ann <Stage> \"Left\"", L"ann&co@example.org");
    production.AddPerson(L"Crew Only", L"crew@example.org");
    // One person with an empty address and no roles at all.
    production.AddPerson(L"Nobody", L"");
    Person* zoe = production.GetPerson(L"Zoë O'Neil");
    zoe->ChangeOrAddCharacter(L"Mère Ubu", true, false);
    zoe->ChangeOrAddCharacter(L"Ours \U0001F43B", false, true);
    zoe->ChangeOrAddCharacter(L"Père Ubu", false, false);
    zoe->AssignRoles(false, true, false, true, false);
    Person* ann = production.GetPerson(L"Ann <Stage> \"Left\"");
    ann->ChangeOrAddCharacter(L"Bordure & \"son\" <ombre>", true, true);
    ann->AssignRoles(true, false, true, false, true);
    production.GetPerson(L"Crew Only")->AssignRoles(false, false, true, true, false);
    // Scenes are added out of order and come back in the same order, because scenes are not
    // sorted.
    for (const wchar_t* scene : { L"Acte III, scène 2", L"Acte I — <prologue>", L"Acte II & \"fin\"" })
        production.AddScene(scene);

    ExpectSameProduction(production, ReadBack(Written(production)));

    // A job file keeps the server reply's root: the root's name is never looked at.
    ExpectSameProduction(production, ReadBack(Written(production, L"CastOrCrewJob")));

    // An empty production comes back empty, with no production code.
    const Production bare(L"Bare", L"Bare", L"", L"");
    ExpectSameProduction(bare, ReadBack(Written(bare)));
}

TEST(ProductionModelDocument, WrittenElementsAndAttributesComeInTheirFixedOrder)
{
    Production production = LearCast();
    // Every flag except Props, so both "yes" and "no" values can be checked.
    production.GetPerson(L"Ann")->AssignRoles(true, true, true, true, false);
    XML document(kProductionRootName);
    ParseProductionToXML(production, document);

    // Gives the root's first child, which must be named Production.
    XMLTag* element = ProductionElement(document);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(W(element->GetName()), L"Production");
    // No production code yet, but the three lists even when empty.
    EXPECT_THAT(ChildNames(element),
        ElementsAre(L"Name", L"OriginalName", L"Writer", L"Book", L"Characters", L"Personnel", L"Scenes"));
    // One Character element for each of LearCast's three characters.
    EXPECT_THAT(
        ChildNames(element->FindNestedTag(L"Characters")), ElementsAre(L"Character", L"Character", L"Character"));

    // Finds the Person element whose first attribute holds the name.
    XMLTag* ann = PersonElement(element, L"Ann");
    ASSERT_NE(ann, nullptr);
    EXPECT_THAT(AttrNames(ann), ElementsAre(L"Name", L"Email"));
    // The address is the second attribute.
    EXPECT_EQ(W(ann->GetAttrValue(1)), L"Ann@example.org");
    // The file order is SM, ASM, Sound, Lights, Props, then Characters. Sound comes before Lights
    // here, unlike AssignRoles.
    EXPECT_THAT(ChildNames(ann), ElementsAre(L"SM", L"ASM", L"Sound", L"Lights", L"Props", L"Characters"));
    EXPECT_EQ(W(ann->FindNestedTag(L"Sound")->GetValue()), L"yes");
    EXPECT_EQ(W(ann->FindNestedTag(L"Props")->GetValue()), L"no");
    const XMLTag* lear = ann->FindNestedTag(L"Characters")->GetNestedTag(0);
    EXPECT_EQ(W(lear->GetValue()), L"Lear");
    // Principal comes first and Understudy second.
    EXPECT_THAT(AttrNames(lear), ElementsAre(L"Principal", L"Understudy"));

    // Dee is Lear's understudy, so the values are "no" and "yes" in that order.
    const XMLTag* dee = PersonElement(element, L"Dee")->FindNestedTag(L"Characters")->GetNestedTag(0);
    EXPECT_EQ(W(dee->GetAttrValue(0)), L"no");
    EXPECT_EQ(W(dee->GetAttrValue(1)), L"yes");

    production.SetProductionCode(L"PC-1");
    XML coded(kProductionRootName);
    ParseProductionToXML(production, coded);
    // When a production code is set, ProductionCode becomes child 4, right after Book and before
    // Characters.
    EXPECT_EQ(W(ProductionElement(coded)->GetNestedTag(4)->GetName()), L"ProductionCode");
    EXPECT_EQ(W(ProductionElement(coded)->GetNestedTag(4)->GetValue()), L"PC-1");
}

TEST(ProductionModelDocument, AssignmentsOfCharactersNoLongerInTheScriptAreDropped)
{
    Production production;
    production.SetName(L"Hamlet");
    production.SetOriginalName(L"Hamlet");
    for (const wchar_t* character : { L"Ghost", L"Hamlet", L"Yorick" })
        production.AddCharacter(character);
    production.AddPerson(L"Ann", L"");
    production.AddPerson(L"Bob", L"");
    production.GetPerson(L"Ann")->ChangeOrAddCharacter(L"Ghost", true, false);
    production.GetPerson(L"Ann")->ChangeOrAddCharacter(L"Yorick", false, false);
    production.GetPerson(L"Bob")->ChangeOrAddCharacter(L"Ghost", false, true);
    // The character is removed from the list, but nothing here removes Ann's or Bob's assignments
    // to it. The writer skips any assignment whose character is no longer listed.
    production.RemoveCharacter(L"Ghost");

    XML document(kProductionRootName);
    ParseProductionToXML(production, document);
    XMLTag* element = ProductionElement(document);
    const XMLTag* annCharacters = PersonElement(element, L"Ann")->FindNestedTag(L"Characters");
    ASSERT_NE(annCharacters, nullptr);
    // Only Yorick is left for Ann, since Ghost was removed.
    ASSERT_EQ(annCharacters->GetNestedCount(), 1u);
    EXPECT_EQ(W(annCharacters->GetNestedTag(0)->GetValue()), L"Yorick");
    // Bob plays nothing that is left, so he has no "Characters" at all.
    EXPECT_THAT(ChildNames(PersonElement(element, L"Bob")), ElementsAre(L"SM", L"ASM", L"Sound", L"Lights", L"Props"));

    // What the writer skipped is gone after reading, so Bob ends with no role at all.
    const Production read = ReadBack(document.ToText());
    EXPECT_FALSE(read.GetPerson(L"Ann")->IsPlaying(L"Ghost"));
    EXPECT_TRUE(read.GetPerson(L"Ann")->IsPlaying(L"Yorick"));
    EXPECT_FALSE(read.GetPerson(L"Bob")->HasAnyRole());
}

TEST(ProductionModelDocument, AttributesAreReadByPositionNotByName)
{
    // The attributes are swapped or renamed on purpose. Reading by position makes the first
    // attribute the name and the second the address, whatever they are called.
    const Production production = ReadBack(FileWithPersonnel(
        L"<Person Email=\"First\" Name=\"second@example.org\">\n<Characters>\n"
        L"<Character Understudy=\"yes\" Principal=\"no\">Lear</Character>\n</Characters>\n</Person>\n"
        L"<Person X=\"Bob\" Y=\"bob@example.org\">\n<Characters>\n"
        L"<Character A=\"no\" B=\"yes\">Lear</Character>\n</Characters>\n</Person>\n"
        // Missing attributes read as empty: no e-mail address, an alternate.
        L"<Person Who=\"Solo\">\n<Characters>\n<Character>Lear</Character>\n</Characters>\n</Person>\n"
        L"<Person Name=\"Half\">\n<Characters>\n<Character Principal=\"yes\">Lear</Character>\n"
        L"</Characters>\n</Person>\n"));

    const struct {
        const wchar_t* name;
        const wchar_t* email;
        bool principal;
        bool understudy;
    } cases[] = {
        { L"First", L"second@example.org", true, false },
        { L"Bob", L"bob@example.org", false, true },
        { L"Solo", L"", false, false },
        { L"Half", L"", true, false },
    };
    // The four Person elements give four persons, and none is merged or dropped.
    ASSERT_EQ(production.Personnel().size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        const Person* person = production.GetPerson(c.name);
        ASSERT_NE(person, nullptr);
        EXPECT_EQ(W(person->Email()), c.email);
        // Starts as the opposite of the expected values, so the check proves IsActor writes them.
        bool principal = !c.principal;
        bool understudy = !c.understudy;
        EXPECT_TRUE(person->IsActor(L"Lear", principal, understudy));
        EXPECT_EQ(principal, c.principal);
        EXPECT_EQ(understudy, c.understudy);
    }
}

TEST(ProductionModelDocument, BackstageRolesNeedTheExactTextYes)
{
    // One person per role holds it with "yes"; the others hold no role, whatever they say.
    const Production production = ReadBack(FileWithPersonnel(
        L"<Person Name=\"SM\">\n<SM>yes</SM>\n<ASM>no</ASM>\n<Sound>Yes</Sound>\n</Person>\n"
        L"<Person Name=\"ASM\">\n<ASM>yes</ASM>\n<SM>YES</SM>\n</Person>\n"
        L"<Person Name=\"Lights\">\n<Props>y</Props>\n<Lights>yes</Lights>\n</Person>\n"
        L"<Person Name=\"Sound\">\n<Sound>yes</Sound>\n<Lights>true</Lights>\n</Person>\n"
        L"<Person Name=\"Props\">\n<Props>yes</Props>\n<ASM>1</ASM>\n</Person>\n"
        L"<Person Name=\"Capitals\">\n<SM>Yes</SM>\n<ASM>Yes</ASM>\n<Sound>Yes</Sound>\n<Lights>Yes</Lights>\n"
        L"<Props>Yes</Props>\n</Person>\n"
        L"<Person Name=\"Absent\" />\n"));

    // Each person is named after the one role it should hold, so the comparison with the name
    // gives the expected flag.
    const wchar_t* roles[] = { L"SM", L"ASM", L"Lights", L"Sound", L"Props" };
    for (const wchar_t* name : { L"SM", L"ASM", L"Lights", L"Sound", L"Props", L"Capitals", L"Absent" }) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        const Person* person = production.GetPerson(name);
        ASSERT_NE(person, nullptr);
        const std::vector<bool> flags = Flags(*person);
        for (std::size_t i = 0; i < flags.size(); ++i)
            EXPECT_EQ(flags[i], String(roles[i]) == name) << testing::PrintToString(std::wstring(roles[i]));
    }
    // Five persons with one flag each.
    EXPECT_EQ(production.GetBackstageRolesAssigned(), 5u);
}

TEST(ProductionModelDocument, ADocumentWithoutARequiredElementIsRefusedAndChangesNothing)
{
    // The production in hand differs from the file in every field, so that anything
    // taken over from the file before it is refused shows.
    const String complete = Written(LearCast());
    ASSERT_EQ(W(ReadBack(complete).Name()), L"King Lear");
    Production before(L"Tempest", L"The Tempest", L"W. S.", L"Folio");
    before.SetProductionCode(L"PC-9");
    before.AddCharacter(L"Ariel");
    before.AddPerson(L"Zed", L"zed@example.org");
    before.GetPerson(L"Zed")->ChangeOrAddCharacter(L"Ariel", true, false);
    before.AddScene(L"Island");

    // The last, empty entry stands for removing the whole Production element rather than one of
    // its children.
    for (const wchar_t* required : { L"Name", L"OriginalName", L"Writer", L"Book", L"" }) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(required)));
        XML document;
        ASSERT_EQ(Message(document.ReadText(complete)), L"(no error)");
        XMLTag* element = ProductionElement(document);
        if (*required)
            element->FindNestedTag(required)->Remove();
        else
            element->Remove(); // No production element at all.

        // A fresh copy each time, so every case starts from the same production.
        Production production = before;
        EXPECT_NE(Message(ParseXMLToProduction(document, production)), L"(no error)");
        // A refused document leaves the production untouched in every field. None of the fields
        // read before the missing element is found are taken over.
        ExpectSameProduction(before, production);
    }
}

TEST(ProductionModelDocument, TheProductionIsTheRootsFirstChildAndOptionalListsMayBeMissing)
{
    XML document;
    // The root is named Reply, and its first child Job is the one read. The fields come in a
    // different order from the written one, and the second element, even though it is named
    // Production, is ignored.
    ASSERT_EQ(Message(document.ReadText(L"<?xml version=\"1.0\"?>\n<Reply>\n<Job>\n<Book>B</Book>\n"
                                        L"<Writer>W</Writer>\n<OriginalName>O  Name</OriginalName>\n"
                                        L"<Name>Current</Name>\n</Job>\n<Production>\n<Name>Second</Name>\n"
                                        L"</Production>\n</Reply>\n")),
        L"(no error)");
    // Starts from a full cast. Lists missing in the document end up empty rather than keeping the
    // old lists.
    Production production = LearCast();
    ASSERT_EQ(Message(ParseXMLToProduction(document, production)), L"(no error)");
    EXPECT_EQ(W(production.Name()), L"Current");
    // The original name read from the document goes through the same space elimination.
    EXPECT_EQ(W(production.OriginalName()), L"O Name");
    EXPECT_EQ(W(production.Writer()), L"W");
    EXPECT_EQ(W(production.Book()), L"B");
    EXPECT_TRUE(production.ProductionCode().IsEmpty());
    EXPECT_THAT(production.Characters(), IsEmpty());
    EXPECT_THAT(production.Personnel(), IsEmpty());
    EXPECT_THAT(production.Scenes(), IsEmpty());
}

TEST(ProductionModelDocument, ElementLookupsForEditingTheFileInPlace)
{
    // Only a root, with no child, so there is no production element.
    XML empty(kProductionRootName);
    EXPECT_EQ(ProductionElement(empty), nullptr);
    // A null production element gives null rather than failing.
    EXPECT_EQ(PersonElement(nullptr, L"Ann"), nullptr);

    XML document;
    // Ann's attributes are swapped. PersonElement goes by the first attribute, so the match is on
    // "Ann", and her address is still the second attribute.
    ASSERT_EQ(Message(document.ReadText(FileWithPersonnel(L"<Person Email=\"Ann\" Name=\"ann@example.org\" />\n"
                                                          L"<Person Name=\"Bob\" Email=\"bob@example.org\" />\n"))),
        L"(no error)");
    XMLTag* element = ProductionElement(document);
    ASSERT_NE(element, nullptr);
    ASSERT_NE(PersonElement(element, L"Ann"), nullptr);
    EXPECT_EQ(W(PersonElement(element, L"Ann")->GetAttrValue(1)), L"ann@example.org");
    EXPECT_EQ(W(PersonElement(element, L"Bob")->GetAttrValue(1)), L"bob@example.org");
    // Neither the address nor another case of the name matches.
    EXPECT_EQ(PersonElement(element, L"ann@example.org"), nullptr);
    EXPECT_EQ(PersonElement(element, L"ann"), nullptr);

    // Found once, appended once.
    XMLTag* scenes = FindOrAppend(element, L"Scenes");
    EXPECT_EQ(FindOrAppend(element, L"Scenes"), scenes);
    // An existing element is returned, not duplicated. Only Scenes was appended, which the child
    // list then shows.
    EXPECT_EQ(FindOrAppend(element, L"Characters"), element->FindNestedTag(L"Characters"));
    EXPECT_THAT(ChildNames(element),
        ElementsAre(L"Name", L"OriginalName", L"Writer", L"Book", L"Characters", L"Personnel", L"Scenes"));

    // Without "Personnel" nobody is found.
    element->FindNestedTag(L"Personnel")->Remove();
    // PersonElement looks only inside Personnel.
    EXPECT_EQ(PersonElement(element, L"Ann"), nullptr);
}
