/*
 * Builds checked reads on the subclass's GetString, and formats configuration errors with the
 * section and key.
 */
#include "storage/ConfigBase.h"

namespace Orvex {

ErrorInfo* ConfigBase::TestProfileString(String section, String key, String& value, String defaultValue)
{
    value = GetString(section, key, defaultValue);
    return nullptr;
}

ErrorInfo* ConfigBase::TestProfileToggle(
    String section, String key, String& value, String optionA, String optionB, String defaultValue)
{
    ORVEX_TRY(TestProfileString(section, key, value, defaultValue));
    // The comparison is exact, so a different case is refused.
    if (value == optionA || value == optionB)
        return nullptr;
    // Example: "Error reading configuration. In section [S] entry : K. Illegal option. Must be A
    // or B".
    return Problem(section, key, String(L"Illegal option. Must be ") + optionA + L" or " + optionB);
}

ErrorInfo* ConfigBase::Problem(String section, String key, String text)
{
    String message(L"Error reading configuration. ");
    message << L"In section [" << section << L"] entry : " << key << L". " << text;
    return MakeError(message);
}

} // namespace Orvex
