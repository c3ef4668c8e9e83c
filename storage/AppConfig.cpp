/*
 * Gives settings access by forwarding every call to a store object, made by MakeAppConfigImp or
 * passed in, and writes defaults back on a miss.
 */
#include "storage/AppConfig.h"

#include "foundation/ErrorLog.h"

namespace Orvex {

// The store is built here from the four arguments; the other constructor takes one ready-made.
AppConfig::AppConfig(String first, String second, String baseDir, bool flag)
    : m_imp(MakeAppConfigImp(first, second, baseDir, flag))
{
}

AppConfig::AppConfig(std::unique_ptr<AppConfigImpInterface> imp)
    : m_imp(std::move(imp))
{
}

AppConfig::~AppConfig() = default;

String AppConfig::GetString(String section, String key, String defaultValue)
{
    String value = m_imp->GetStringNoDefault(section, key);
    // An empty stored value counts as missing, so the default replaces it both here and on disc.
    if (value.IsEmpty()) {
        value = defaultValue;
        // The default still serves this run; the log says why the next one asks again.
        ErrorInfo* error = m_imp->WriteProfileStr(section, key, value);
        LogAndResetError(error);
    }
    // Returns the default even when storing it failed.
    return value;
}

ErrorInfo* AppConfig::WriteProfileStr(String section, String key, String value)
{
    return m_imp->WriteProfileStr(section, key, value);
}

String AppConfig::GetReadOnlyString(String section, String key) { return m_imp->GetReadOnlyString(section, key); }

ErrorInfo* AppConfig::CheckExists(bool flag) { return m_imp->CheckExists(flag); }

} // namespace Orvex
