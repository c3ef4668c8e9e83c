#pragma once

#include "foundation/String.h"

#include <juce_core/juce_core.h>

// Conversions between the system's strings (wide characters) and JUCE's, used wherever
// the JUCE binding hands text across. Pure; any thread.

inline juce::String ToJuce(const Orvex::String& text) { return juce::String(text.c_str()); }

inline Orvex::String ToOrvex(const juce::String& text) { return Orvex::String(text.toWideCharPointer()); }
