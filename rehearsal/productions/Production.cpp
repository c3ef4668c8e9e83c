/*
 * Holds a production's character list and personnel list, both kept sorted by name, plus a scene
 * list kept in the order the user sets. Lookups in the sorted lists use binary search and return
 * an index, or -1 when the name is absent. The step helpers turn such an index into the
 * neighbour's index. The role queries scan each Person's acting assignments and backstage flags.
 */
#include "rehearsal/productions/Production.h"

#include <algorithm>

using namespace Orvex;

namespace {

// lower_bound relies on m_personnel being sorted by name. AddPerson maintains that by inserting at
// the slot this returns.
std::vector<Person>::const_iterator FindPersonSlot(const std::vector<Person>& personnel, const String& name)
{
    return std::lower_bound(
        personnel.begin(), personnel.end(), name, [](const Person& person, const String& key) { return person < key; });
}

// For example, with 3 entries, index 1 gives 2, and index 2 gives -1 because there is no next
// entry.
long NextIndex(long index, unsigned long count)
{
    const long next = std::max(index, 0L) + 1;
    return static_cast<unsigned long>(next) < count ? next : -1;
}

// The first entry, or an absent one (-1), has no previous entry and gives -1.
long PreviousIndex(long index) { return index > 0 ? index - 1 : -1; }

} // namespace

// The name and original name are normalised; the book and writer are stored as given.
Production::Production(String name, String originalName, String writer, String book)
    : m_originalName(EliminateSurplusSpaces(originalName))
    , m_name(EliminateSurplusSpaces(name))
    , m_book(book)
    , m_writer(writer)
{
}

// After trimming, every space that follows another space is dropped, so "a   b" becomes "a b".
// Only the space character is collapsed; tabs are kept.
String Production::EliminateSurplusSpaces(String text)
{
    text.TrimAll();
    String result;
    for (unsigned long i = 0; i < text.Len(); ++i) {
        if (text[i] == L' ' && i > 0 && text[i - 1] == L' ')
            continue;
        result << text[i];
    }
    return result;
}

// Characters.

bool Production::CharacterAlreadyAdded(const String& character) const { return CharacterIndex(character) >= 0; }

void Production::AddCharacter(String character)
{
    // Inserting at lower_bound keeps the list sorted. Duplicates are not rejected here.
    m_characters.insert(std::lower_bound(m_characters.begin(), m_characters.end(), character), character);
}

void Production::RemoveCharacter(const String& character)
{
    const long index = CharacterIndex(character);
    if (index >= 0)
        m_characters.erase(m_characters.begin() + index);
}

// lower_bound returns the insertion point even for an absent name, so equality must be checked.
long Production::CharacterIndex(const String& character) const
{
    const auto found = std::lower_bound(m_characters.begin(), m_characters.end(), character);
    if (found == m_characters.end() || *found != character)
        return -1;
    return found - m_characters.begin();
}

// Personnel.

Person* Production::GetPerson(const String& name)
{
    const long index = PersonIndex(name);
    // The pointer is into the vector, so adding or removing a person can move the elements and
    // invalidate it.
    return index >= 0 ? &m_personnel[static_cast<unsigned long>(index)] : nullptr;
}

const Person* Production::GetPerson(const String& name) const
{
    const long index = PersonIndex(name);
    return index >= 0 ? &m_personnel[static_cast<unsigned long>(index)] : nullptr;
}

// Linear scan with exact comparison. It returns the first match in name order, or an empty string
// when there is none.
String Production::PersonForEmailAlreadyAdded(const String& email) const
{
    for (const Person& person : m_personnel) {
        if (person.Email() == email)
            return person.Name();
    }
    return String();
}

void Production::AddPerson(String name, String email)
{
    // The sorted insert keeps FindPersonSlot and PersonIndex correct.
    m_personnel.insert(FindPersonSlot(m_personnel, name), Person(name, email));
}

void Production::RemovePerson(const String& name)
{
    const long index = PersonIndex(name);
    if (index >= 0)
        m_personnel.erase(m_personnel.begin() + index);
}

long Production::PersonIndex(const String& name) const
{
    const auto found = FindPersonSlot(m_personnel, name);
    if (found == m_personnel.end() || !(*found == name))
        return -1;
    return found - m_personnel.begin();
}

// Stepping through the lists.

long Production::GetNextCharacterIndexTo(const String& character) const
{
    return NextIndex(CharacterIndex(character), m_characters.size());
}

long Production::GetPreviousCharacterIndexTo(const String& character) const
{
    return PreviousIndex(CharacterIndex(character));
}

long Production::GetNextPersonIndexTo(const String& name) const
{
    return NextIndex(PersonIndex(name), m_personnel.size());
}

long Production::GetPreviousPersonIndexTo(const String& name) const { return PreviousIndex(PersonIndex(name)); }

// Actors come in personnel order. With actors [Ann, Bob, Cy], Bob gives Cy, and Cy wraps to Ann
// because (2+1)%3 is 0. With no actors, the person's own index is returned, which is -1 if absent.
long Production::GetRotatingAssigneeIndexTo(const String& person, const String& character) const
{
    const std::vector<String> actors = GetAssignedActors(character);
    if (actors.empty())
        return PersonIndex(person);
    // A person who does not play the character hands over to the first actor.
    const auto at = std::find(actors.begin(), actors.end(), person);
    const auto next = at == actors.end() ? 0 : static_cast<unsigned long>(at - actors.begin() + 1) % actors.size();
    return PersonIndex(actors[next]);
}

// Roles.

std::vector<String> Production::GetAssignedActors(const String& character) const
{
    // Counts anyone with an entry for the character: principal, understudy or alternate.
    std::vector<String> actors;
    for (const Person& person : m_personnel) {
        if (person.IsPlaying(character))
            actors.push_back(person.Name());
    }
    return actors;
}

// Returns the first principal in name order, or an empty string when there is none.
String Production::FindPrincipalForCharacter(const String& character) const
{
    for (const Person& person : m_personnel) {
        if (person.IsPrincipal(character))
            return person.Name();
    }
    return String();
}

bool Production::IsActorWithAssignedCharacters(const String& name) const
{
    const Person* person = GetPerson(name);
    return person && person->HasActingAssignments();
}

// Appends to whatever missing already holds, separated by commas. For example, unassigned X and Y
// give "X, Y".
bool Production::AllCharactersAssignedActors(String& missing) const
{
    bool all = true;
    for (const String& character : m_characters) {
        if (!GetAssignedActors(character).empty())
            continue;
        if (!all)
            missing << L", ";
        missing << character;
        all = false;
    }
    return all;
}

unsigned long Production::GetTotalRolesAssigned() const
{
    // Counts characters that have at least one actor, not the number of assignments.
    return static_cast<unsigned long>(std::count_if(m_characters.begin(), m_characters.end(),
        [this](const String& character) { return !GetAssignedActors(character).empty(); }));
}

unsigned long Production::GetBackstageRolesAssigned() const
{
    unsigned long count = 0;
    // Sums the flags, so one person holding SM and Props adds 2.
    for (const Person& person : m_personnel)
        count += static_cast<unsigned long>(person.BackstageRoleCount());
    return count;
}

// Scenes.

bool Production::SceneAlreadyAdded(const String& scene) const
{
    // Scenes are unsorted, so the search is linear.
    return std::find(m_scenes.begin(), m_scenes.end(), scene) != m_scenes.end();
}

// Appended at the end with no duplicate check.
void Production::AddScene(String scene) { m_scenes.push_back(scene); }

void Production::RemoveScene(const String& scene)
{
    const auto found = std::find(m_scenes.begin(), m_scenes.end(), scene);
    if (found != m_scenes.end())
        m_scenes.erase(found);
}

// Returns the scene's new index, or -1 if absent. For example, [A,B,C] moving B up becomes [B,A,C]
// and returns 0 with moved set. A scene already at the top returns 0 with moved left false.
long Production::MoveSceneUp(const String& scene, bool& moved)
{
    moved = false;
    const auto found = std::find(m_scenes.begin(), m_scenes.end(), scene);
    if (found == m_scenes.end())
        return -1;
    const long index = found - m_scenes.begin();
    if (index == 0)
        return index;
    std::iter_swap(found, found - 1);
    moved = true;
    return index - 1;
}

// A scene already last returns its own index with moved left false.
long Production::MoveSceneDown(const String& scene, bool& moved)
{
    moved = false;
    const auto found = std::find(m_scenes.begin(), m_scenes.end(), scene);
    if (found == m_scenes.end())
        return -1;
    const long index = found - m_scenes.begin();
    if (found + 1 == m_scenes.end())
        return index;
    std::iter_swap(found, found + 1);
    moved = true;
    return index + 1;
}
