#pragma once

#include "foundation/String.h"
#include "foundation/VArray.h"

namespace Orvex {
class BasicApplication;
}

// The application's settings and named lists in the configuration tree, read and written
// through this one path so that no failed write goes unlogged. Any thread once start-up
// has opened the settings; the application owns it and outlives every reader.
class Settings {
public:
    static constexpr const wchar_t* kApplication = L"Application";
    static constexpr const wchar_t* kUserDetails = L"UserDetails";

    explicit Settings(Orvex::BasicApplication& app);

    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The value of `key` in `section`, or `fallback` when there is none.
    Orvex::String Get(const wchar_t* section, const Orvex::String& key, const Orvex::String& fallback) const;
    // Whether the value (default `fallback`) is "yes".
    bool IsYes(const wchar_t* section, const Orvex::String& key, const wchar_t* fallback) const;
    // Writes a setting (unless it holds the value already); a failure is logged. Answers
    // whether the setting now holds the value.
    bool Write(const wchar_t* section, const Orvex::String& key, const Orvex::String& value);
    bool WriteYesNo(const wchar_t* section, const Orvex::String& key, bool yes);

    // The user data folder, under which the settings live.
    const Orvex::String& UserDataDir() const;

    // A named list of the user data folder; empty when it cannot be read.
    Orvex::VArray<Orvex::String> List(const Orvex::String& name) const;
    // Writes a named list; a failure is logged. Answers whether it was written.
    bool WriteList(const Orvex::String& name, const Orvex::VArray<Orvex::String>& list);

private:
    Orvex::BasicApplication& m_app;
};
