/*
 * Keeps the user's profile in memory behind one mutex and mirrors it to the settings. Load fills
 * every field from the settings. StoreUserName, SetEmail and SetDeviceId go through Store, which
 * writes first and updates the field only when the write succeeds. SetNativeLanguage changes
 * memory whether or not its write succeeds. Apart from Load, settings calls are made outside the
 * lock, so readers on other threads wait only for a field copy.
 */
#include "rehearsal/app/UserProfile.h"

#include "rehearsal/app/Settings.h"

using namespace Orvex;

UserProfile::UserProfile(Settings& settings)
    : m_settings(settings)
{
}

void UserProfile::Load(bool languageChosen)
{
    std::lock_guard lock(m_lock);
    if (languageChosen)
        m_nativeLanguage = m_settings.Get(Settings::kApplication, L"Native", m_nativeLanguage);
    m_email = m_settings.Get(Settings::kUserDetails, L"Email", String());
    m_deviceId = m_settings.Get(Settings::kUserDetails, L"DeviceID", String());
    m_userName = m_settings.Get(Settings::kUserDetails, L"Name", String());
}

String UserProfile::NativeLanguage() const
{
    std::lock_guard lock(m_lock);
    return m_nativeLanguage;
}

void UserProfile::SetNativeLanguage(String language)
{
    // The language is used at once even when it cannot be stored: the pages that follow
    // must speak it.
    {
        std::lock_guard lock(m_lock);
        m_nativeLanguage = language;
    }
    m_settings.Write(Settings::kApplication, L"Native", language);
}

String UserProfile::UserName() const
{
    std::lock_guard lock(m_lock);
    return m_userName;
}

void UserProfile::StoreUserName(String name) { Store(Settings::kUserDetails, L"Name", name, m_userName); }

void UserProfile::ReadUserName()
{
    // Unlike StoreUserName, this copies the stored value into the field, and an empty string
    // replaces it when no name is stored.
    const String name = m_settings.Get(Settings::kUserDetails, L"Name", String());
    std::lock_guard lock(m_lock);
    m_userName = name;
}

String UserProfile::Email() const
{
    std::lock_guard lock(m_lock);
    return m_email;
}

void UserProfile::SetEmail(String email) { Store(Settings::kUserDetails, L"Email", email, m_email); }

String UserProfile::DeviceId() const
{
    std::lock_guard lock(m_lock);
    return m_deviceId;
}

void UserProfile::SetDeviceId(String deviceId) { Store(Settings::kUserDetails, L"DeviceID", deviceId, m_deviceId); }

ServerIdentity UserProfile::Identity() const
{
    std::lock_guard lock(m_lock);
    return ServerIdentity { m_email, m_deviceId };
}

void UserProfile::Store(const wchar_t* section, const wchar_t* key, const String& value, String& field)
{
    // When the write fails, the field keeps its old value, so memory does not get ahead of the
    // settings.
    if (!m_settings.Write(section, key, value))
        return;
    std::lock_guard lock(m_lock);
    field = value;
}

// Example: base "help" with native language "French" gives "help_French.htm".
String UserProfile::PageName(const wchar_t* base) const { return String(base) + L"_" + NativeLanguage() + L".htm"; }
