#pragma once

#include "foundation/String.h"
#include "net/ServerOperations.h"

#include <mutex>

class Settings;

// The user's profile: the native language (an English language name), the name, and the
// e-mail address and device code that go with every server request, kept in memory and
// in the settings. Every setter stores first and keeps the old value when the write
// fails (which is logged). Any thread.
class UserProfile {
public:
    explicit UserProfile(Settings& settings);

    UserProfile(const UserProfile&) = delete;
    UserProfile& operator=(const UserProfile&) = delete;

    // Reads the stored profile; the stored language only once the first run has gone
    // past the language page (`languageChosen`).
    void Load(bool languageChosen);

    Orvex::String NativeLanguage() const;
    void SetNativeLanguage(Orvex::String language);
    Orvex::String UserName() const;
    void StoreUserName(Orvex::String name);
    // The user name as stored ("UserDetails" "Name").
    void ReadUserName();
    Orvex::String Email() const;
    void SetEmail(Orvex::String email);
    Orvex::String DeviceId() const;
    // Empty forgets the code.
    void SetDeviceId(Orvex::String deviceId);
    Orvex::ServerIdentity Identity() const;

    // base + "_" + native language + ".htm": a page template in the user's language.
    Orvex::String PageName(const wchar_t* base) const;

private:
    // Stores the value, then keeps it in `field` unless the write failed.
    void Store(const wchar_t* section, const wchar_t* key, const Orvex::String& value, Orvex::String& field);

    Settings& m_settings;
    mutable std::mutex m_lock;
    Orvex::String m_nativeLanguage { L"English" };
    Orvex::String m_userName;
    Orvex::String m_email;
    Orvex::String m_deviceId;
};
