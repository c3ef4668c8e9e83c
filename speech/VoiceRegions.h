#pragma once

#include "foundation/String.h"

#include <span>

namespace Orvex {

// One regional variant of a language whose installed voices are offered: the region's
// name as the user sees it and its language code ("UK", "en-GB").
struct VoiceRegion {
    const wchar_t* regionName;
    const wchar_t* languageCode;
};

// The regional variants searched for the voices of a language, by the language's English
// name ("English", "French", ...), in the order they are searched; empty for any other
// language. The rows are constant data: any thread may ask.
std::span<const VoiceRegion> VoiceRegionsOf(const String& language);

} // namespace Orvex
