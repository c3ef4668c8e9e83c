#pragma once

class Settings;

// How far the director has come through the set-up pages of the current production:
// five flags in the settings, one set for whichever production is current. A flag that
// was never written reads as not finished. Any thread.
class SetupProgress {
public:
    explicit SetupProgress(Settings& settings);

    SetupProgress(const SetupProgress&) = delete;
    SetupProgress& operator=(const SetupProgress&) = delete;

    bool CharactersNotFinished() const;
    bool PersonnelNotFinished() const;
    bool RolesNotFinished() const;
    bool PrincipalsNotFinished() const;
    bool ScenesNotFinished() const;
    void SetCharactersFinished(bool finished);
    void SetPersonnelFinished(bool finished);
    void SetRolesFinished(bool finished);
    void SetPrincipalsFinished(bool finished);
    void SetScenesFinished(bool finished);
    // All five at once: a new production has none, a committed one all.
    void SetAll(bool finished);

private:
    bool NotFinished(const wchar_t* key) const;
    void Set(const wchar_t* key, bool finished);

    Settings& m_settings;
};
