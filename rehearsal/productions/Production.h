#pragma once

#include "foundation/String.h"
#include "rehearsal/productions/Person.h"

#include <vector>

// One production as its director describes it, or one job (the same record as a member
// receives it, with himself alone in the personnel): the two names, the writer and the
// book, the production code once committed, the characters and the personnel, both kept
// in the text ordering, and the scenes in the director's order. A plain value; copies are
// independent. Lookups by name are binary searches.
class Production {
public:
    Production() = default;
    // The names are stored without surplus spaces; the production code is empty.
    Production(Orvex::String name, Orvex::String originalName, Orvex::String writer, Orvex::String book);

    // `text` trimmed, with every run of spaces made one space.
    static Orvex::String EliminateSurplusSpaces(Orvex::String text);

    const Orvex::String& Name() const { return m_name; }
    void SetName(Orvex::String name) { m_name = name; }
    const Orvex::String& OriginalName() const { return m_originalName; }
    // Stored without surplus spaces.
    void SetOriginalName(Orvex::String name) { m_originalName = EliminateSurplusSpaces(name); }
    const Orvex::String& Writer() const { return m_writer; }
    void SetWriter(Orvex::String writer) { m_writer = writer; }
    const Orvex::String& Book() const { return m_book; }
    void SetBook(Orvex::String book) { m_book = book; }
    const Orvex::String& ProductionCode() const { return m_productionCode; }
    void SetProductionCode(Orvex::String code) { m_productionCode = code; }

    // Characters.
    const std::vector<Orvex::String>& Characters() const { return m_characters; }
    bool CharacterAlreadyAdded(const Orvex::String& character) const;
    // Inserts in order; the callers refuse duplicates.
    void AddCharacter(Orvex::String character);
    // Nothing when absent.
    void RemoveCharacter(const Orvex::String& character);
    // The index of the character, or -1.
    long CharacterIndex(const Orvex::String& character) const;

    // Personnel.
    const std::vector<Person>& Personnel() const { return m_personnel; }
    Person* GetPerson(const Orvex::String& name);
    const Person* GetPerson(const Orvex::String& name) const;
    bool PersonAlreadyAdded(const Orvex::String& name) const { return GetPerson(name) != nullptr; }
    // The name of the first person whose address is exactly `email`, else empty.
    Orvex::String PersonForEmailAlreadyAdded(const Orvex::String& email) const;
    // Inserts in order a person with no roles.
    void AddPerson(Orvex::String name, Orvex::String email);
    // Nothing when absent.
    void RemovePerson(const Orvex::String& name);
    // The index of the person, or -1.
    long PersonIndex(const Orvex::String& name) const;

    // Stepping through the lists on the set-up pages. The next index after the
    // character's, a character not in the list counting as index 0; -1 past the last.
    long GetNextCharacterIndexTo(const Orvex::String& character) const;
    // The index before the character's; -1 for the first or one not in the list.
    long GetPreviousCharacterIndexTo(const Orvex::String& character) const;
    long GetNextPersonIndexTo(const Orvex::String& name) const;
    long GetPreviousPersonIndexTo(const Orvex::String& name) const;
    // The personnel index of the actor after `person` among the character's actors,
    // wrapping round; `person`'s own index when the character has no actors; -1 when the
    // name found is not in the personnel.
    long GetRotatingAssigneeIndexTo(const Orvex::String& person, const Orvex::String& character) const;

    // Roles.
    // Everyone cast in the character, in personnel order.
    std::vector<Orvex::String> GetAssignedActors(const Orvex::String& character) const;
    // The first person (in personnel order) who is principal for the character, else empty.
    Orvex::String FindPrincipalForCharacter(const Orvex::String& character) const;
    bool IsActorWithAssignedCharacters(const Orvex::String& name) const;
    // True when every character has an actor; otherwise false, with the characters that
    // have none appended to `missing`, separated by ", ".
    bool AllCharactersAssignedActors(Orvex::String& missing) const;
    // How many characters have at least one actor.
    unsigned long GetTotalRolesAssigned() const;
    // How many backstage roles are held, over all persons.
    unsigned long GetBackstageRolesAssigned() const;

    // Scenes, in the director's order; the operations act on the first equal scene.
    const std::vector<Orvex::String>& Scenes() const { return m_scenes; }
    bool SceneAlreadyAdded(const Orvex::String& scene) const;
    void AddScene(Orvex::String scene);
    void RemoveScene(const Orvex::String& scene);
    // Swap the scene with its neighbour and answer its new index; the first (last) scene
    // or one not in the list does not move, `moved` saying which.
    long MoveSceneUp(const Orvex::String& scene, bool& moved);
    long MoveSceneDown(const Orvex::String& scene, bool& moved);

private:
    std::vector<Orvex::String> m_characters;
    std::vector<Person> m_personnel;
    Orvex::String m_originalName;
    Orvex::String m_name;
    Orvex::String m_book;
    Orvex::String m_writer;
    Orvex::String m_productionCode;
    std::vector<Orvex::String> m_scenes;
};
