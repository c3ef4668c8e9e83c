#pragma once

#include "foundation/String.h"

#include <map>
#include <vector>

// One member of a production's cast or crew: the name that is his key within the
// production, his e-mail address, the five backstage roles and the characters he is cast
// in. A plain value; copies are independent.
class Person {
public:
    // One character the person plays. Neither principal nor understudy: an alternate.
    struct Assignment {
        bool principal = false;
        bool understudy = false;
    };
    // By character name, in the text ordering of the production's lists.
    using Assignments = std::map<Orvex::String, Assignment>;

    // The role name under which a stage manager records the stage business.
    static constexpr const wchar_t* kStageManagerRole = L"Stage Manager";

    Person() = default;
    Person(Orvex::String name, Orvex::String email);

    bool operator==(const Orvex::String& name) const { return m_name == name; }
    bool operator<(const Orvex::String& name) const { return m_name < name; }

    const Orvex::String& Name() const { return m_name; }
    const Orvex::String& Email() const { return m_email; }
    void SetEmail(Orvex::String email) { m_email = email; }

    bool SM() const { return m_sm; }
    bool ASM() const { return m_asm; }
    bool Lights() const { return m_lights; }
    bool Sound() const { return m_sound; }
    bool Props() const { return m_props; }
    void AssignRoles(bool sm, bool asm_, bool lights, bool sound, bool props);
    // The flag of a backstage role named "SM", "ASM", "Lights", "Sound" or "Props"; a
    // pointer to it, or null for any other name.
    bool* BackstageFlag(const Orvex::String& role);
    bool HasBackstageRole() const { return m_sm || m_asm || m_lights || m_sound || m_props; }
    // How many of the five backstage roles the person holds.
    int BackstageRoleCount() const;

    // Any acting assignment or backstage role.
    bool HasAnyRole() const { return !m_acting.empty() || HasBackstageRole(); }
    bool HasActingAssignments() const { return !m_acting.empty(); }
    const Assignments& ActingAssignments() const { return m_acting; }

    // Sets both flags, adding the assignment when the person has none for the character.
    void ChangeOrAddCharacter(Orvex::String character, bool principal, bool understudy);
    // False when the person has no assignment for the character.
    bool IsPrincipal(const Orvex::String& character) const;
    bool IsUnderstudy(const Orvex::String& character) const;
    // Change one flag of an existing assignment; nothing when there is none.
    void SetIsPrincipal(const Orvex::String& character, bool principal);
    void SetIsUnderstudy(const Orvex::String& character, bool understudy);
    bool IsPlaying(const Orvex::String& character) const { return m_acting.count(character) != 0; }
    // True with both flags when the person plays the character; false, leaving the flags
    // untouched, when not.
    bool IsActor(const Orvex::String& character, bool& principal, bool& understudy) const;
    void RemoveAnyActingAssignment(const Orvex::String& character) { m_acting.erase(character); }

    // The roles the person records: the characters he is principal for, in assignment
    // order, then kStageManagerRole when he is stage manager.
    std::vector<Orvex::String> GetRecordingRoles() const;

private:
    Orvex::String m_name;
    Orvex::String m_email;
    bool m_sm = false;
    bool m_asm = false;
    bool m_lights = false;
    bool m_sound = false;
    bool m_props = false;
    Assignments m_acting;
};
