#pragma once

#include <string>

namespace Orvex::Testing {

// The two versions the crash writer alternates between: several megabytes of lines,
// different in content and in length, so a cut-off or mixed file matches neither.
constexpr int kCrashTestLines[2] = { 75000, 90000 };
constexpr const char* kCrashTestLead[2] = { "first version, line ", "second version, line " };
constexpr const char* kCrashTestTail = ", padding padding padding\n";

inline std::string CrashTestVersion(int which)
{
    std::string text;
    text.reserve(static_cast<std::size_t>(kCrashTestLines[which]) * 52);
    for (int i = 0; i < kCrashTestLines[which]; ++i) {
        text += kCrashTestLead[which];
        text += std::to_string(i);
        text += kCrashTestTail;
    }
    return text;
}

} // namespace Orvex::Testing
