/*
 * Keeps five set-up stage flags as keys in the application section of the settings. Every getter
 * and setter goes through NotFinished and Set, so all five follow one storage rule. The settings
 * object is held by reference and must outlive this object.
 */
#include "rehearsal/productions/SetupProgress.h"

#include "rehearsal/app/Settings.h"

namespace {

// These are the stored setting names: renaming one makes the progress saved under the old name
// read as not finished.
constexpr const wchar_t* kCharacters = L"CharactersFinished";
constexpr const wchar_t* kPersonnel = L"PersonnelFinished";
constexpr const wchar_t* kRoles = L"RolesFinished";
constexpr const wchar_t* kPrincipals = L"PrincipalsFinished";
constexpr const wchar_t* kScenes = L"ScenesFinished";

} // namespace

SetupProgress::SetupProgress(Settings& settings)
    : m_settings(settings)
{
}

bool SetupProgress::CharactersNotFinished() const { return NotFinished(kCharacters); }
bool SetupProgress::PersonnelNotFinished() const { return NotFinished(kPersonnel); }
bool SetupProgress::RolesNotFinished() const { return NotFinished(kRoles); }
bool SetupProgress::PrincipalsNotFinished() const { return NotFinished(kPrincipals); }
bool SetupProgress::ScenesNotFinished() const { return NotFinished(kScenes); }
void SetupProgress::SetCharactersFinished(bool finished) { Set(kCharacters, finished); }
void SetupProgress::SetPersonnelFinished(bool finished) { Set(kPersonnel, finished); }
void SetupProgress::SetRolesFinished(bool finished) { Set(kRoles, finished); }
void SetupProgress::SetPrincipalsFinished(bool finished) { Set(kPrincipals, finished); }
void SetupProgress::SetScenesFinished(bool finished) { Set(kScenes, finished); }

// The keys are written one after another, not as a single step.
void SetupProgress::SetAll(bool finished)
{
    for (const wchar_t* key : { kCharacters, kPersonnel, kRoles, kPrincipals, kScenes })
        Set(key, finished);
}

bool SetupProgress::NotFinished(const wchar_t* key) const
{
    // Only "yes" counts as finished: "no", an absent value and anything else do not.
    return m_settings.Get(Settings::kApplication, key, L"no") != L"yes";
}

// NotFinished reads this back and counts only the exact text "yes" as finished.
void SetupProgress::Set(const wchar_t* key, bool finished)
{
    m_settings.WriteYesNo(Settings::kApplication, key, finished);
}
