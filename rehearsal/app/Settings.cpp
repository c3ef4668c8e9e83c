/*
 * Routes every read and write of the application's settings and named lists through the
 * application's configuration. Writes skip values that are already stored and log any failure,
 * answering false instead of passing the error on.
 */
#include "rehearsal/app/Settings.h"

#include "foundation/ErrorLog.h"
#include "frame/BasicApplication.h"
#include "storage/AppConfig.h"

using namespace Orvex;

Settings::Settings(BasicApplication& app)
    : m_app(app)
{
}

String Settings::Get(const wchar_t* section, const String& key, const String& fallback) const
{
    return m_app.Config()->GetString(section, key, fallback);
}

bool Settings::IsYes(const wchar_t* section, const String& key, const wchar_t* fallback) const
{
    // Only the exact text "yes" counts, so "Yes" or "true" read as no; a missing key takes the
    // fallback, which is compared the same way.
    return Get(section, key, fallback) == L"yes";
}

bool Settings::Write(const wchar_t* section, const String& key, const String& value)
{
    // Every write is durable, which is dear on a busy disc: a value that is already
    // stored is left alone.
    if (m_app.Config()->GetReadOnlyString(section, key) == value)
        return true;
    if (ErrorInfo* error = m_app.Config()->WriteProfileStr(section, key, value)) {
        LogAndResetError(error);
        return false;
    }
    return true;
}

bool Settings::WriteYesNo(const wchar_t* section, const String& key, bool yes)
{
    return Write(section, key, yes ? L"yes" : L"no");
}

const String& Settings::UserDataDir() const { return m_app.UserDataDir(); }

VArray<String> Settings::List(const String& name) const
{
    VArray<String> list;
    m_app.GetConfigList(name, list);
    return list;
}

bool Settings::WriteList(const String& name, const VArray<String>& list)
{
    // The error is logged and released here, so callers learn only false.
    if (ErrorInfo* error = m_app.WriteConfigList(name, list)) {
        LogAndResetError(error);
        return false;
    }
    return true;
}
