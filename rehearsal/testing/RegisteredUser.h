#pragma once

// Settings that start the application as a user who has registered and chosen the test
// devices: the start page comes first. Written before the application starts.
#include "foundation/String.h"
#include "foundation/TextUtilities.h"
#include "storage/AppConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>
#include <vector>

namespace Orvex::Testing {

// `more` are further "Application" settings.
inline void WriteRegisteredUser(
    const std::filesystem::path& userData, const std::vector<std::pair<const wchar_t*, String>>& more = {})
{
    AppConfig settings(L"Cuemora", L"Cuemora", FromUTF8(userData.string()), false);
    ASSERT_EQ(settings.WriteProfileStr(L"Application", L"Opening Screen", L"6"), nullptr);
    ASSERT_EQ(settings.WriteProfileStr(L"Application", L"AudioInputDevice", L"Test Microphone"), nullptr);
    ASSERT_EQ(settings.WriteProfileStr(L"Application", L"AudioOutputDevice", L"Test Speaker"), nullptr);
    for (const auto& [key, value] : more)
        ASSERT_EQ(settings.WriteProfileStr(L"Application", key, value), nullptr);
}

} // namespace Orvex::Testing
