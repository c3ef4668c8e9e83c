#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"

namespace Orvex {

// Reading of settings by section and key, with the checks the application makes on
// the values it reads. Threads as the store below it allows.
class ConfigBase {
public:
    virtual ~ConfigBase() = default;

    // The stored value, or `defaultValue` (then stored) when it is missing or empty.
    virtual String GetString(String section, String key, String defaultValue) = 0;

    // Sets `value` to GetString(section, key, defaultValue); returns null.
    [[nodiscard]] ErrorInfo* TestProfileString(String section, String key, String& value, String defaultValue);
    // As TestProfileString, then an error unless the value is `optionA` or `optionB`; the
    // value read stays in `value`.
    [[nodiscard]] ErrorInfo* TestProfileToggle(
        String section, String key, String& value, String optionA, String optionB, String defaultValue);
    // "Error reading configuration. In section [section] entry : key. " + text.
    [[nodiscard]] static ErrorInfo* Problem(String section, String key, String text);
};

} // namespace Orvex
