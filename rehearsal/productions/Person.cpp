/*
 * Keeps one cast or crew member's five backstage flags and a map from character name to the
 * principal and understudy flags of each acting assignment. The setters and queries all work on
 * that one map, looked up by character name. BackstageFlag hands out a pointer into the object, so
 * a caller can set one named role in place. GetRecordingRoles combines both kinds of role into the
 * list the member records.
 */
#include "rehearsal/productions/Person.h"

using namespace Orvex;

Person::Person(String name, String email)
    : m_name(name)
    , m_email(email)
{
}

void Person::AssignRoles(bool sm, bool asm_, bool lights, bool sound, bool props)
{
    m_sm = sm;
    m_asm = asm_;
    m_lights = lights;
    m_sound = sound;
    m_props = props;
}

// The pointer points into this Person, so a write through it changes the member directly. It stays
// valid only while this object lives at the same address.
bool* Person::BackstageFlag(const String& role)
{
    if (role == L"SM")
        return &m_sm;
    if (role == L"ASM")
        return &m_asm;
    if (role == L"Lights")
        return &m_lights;
    if (role == L"Sound")
        return &m_sound;
    if (role == L"Props")
        return &m_props;
    return nullptr;
}

// Each bool converts to 0 or 1, so a person holding SM and Sound counts 2.
int Person::BackstageRoleCount() const { return int(m_sm) + int(m_asm) + int(m_lights) + int(m_sound) + int(m_props); }

void Person::ChangeOrAddCharacter(String character, bool principal, bool understudy)
{
    // operator[] creates the entry if it is missing, and the whole Assignment is then overwritten.
    // An entry with both flags false is still stored and still counts for IsPlaying.
    m_acting[character] = Assignment { principal, understudy };
}

bool Person::IsPrincipal(const String& character) const
{
    const auto found = m_acting.find(character);
    return found != m_acting.end() && found->second.principal;
}

bool Person::IsUnderstudy(const String& character) const
{
    const auto found = m_acting.find(character);
    return found != m_acting.end() && found->second.understudy;
}

void Person::SetIsPrincipal(const String& character, bool principal)
{
    // find is used rather than operator[] so that setting a flag never creates an assignment.
    const auto found = m_acting.find(character);
    if (found != m_acting.end())
        found->second.principal = principal;
}

void Person::SetIsUnderstudy(const String& character, bool understudy)
{
    // As in SetIsPrincipal, a missing character is left absent.
    const auto found = m_acting.find(character);
    if (found != m_acting.end())
        found->second.understudy = understudy;
}

bool Person::IsActor(const String& character, bool& principal, bool& understudy) const
{
    const auto found = m_acting.find(character);
    if (found == m_acting.end())
        return false;
    principal = found->second.principal;
    understudy = found->second.understudy;
    return true;
}

std::vector<String> Person::GetRecordingRoles() const
{
    std::vector<String> roles;
    // std::map iterates in key order, so the characters come out sorted by name, not in the order
    // they were added.
    for (const auto& [character, assignment] : m_acting) {
        if (assignment.principal)
            roles.push_back(character);
    }
    // Only the SM flag adds a recording role; ASM and the other crew flags add none.
    if (m_sm)
        roles.push_back(kStageManagerRole);
    return roles;
}
