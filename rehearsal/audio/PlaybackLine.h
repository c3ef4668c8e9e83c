#pragma once

#include "foundation/String.h"

// One line of a scene as the player plays it: the character who speaks it and its audio
// file. "Stage Manager" marks stage business; "Prompt" marks the member's own line asked
// for at once.
struct PlaybackLine {
    static constexpr const wchar_t* kStageManager = L"Stage Manager";
    static constexpr const wchar_t* kPrompt = L"Prompt";

    Orvex::String character;
    Orvex::String path;

    bool operator==(const PlaybackLine& other) const
    {
        return character == other.character && path == other.path;
    }
};
