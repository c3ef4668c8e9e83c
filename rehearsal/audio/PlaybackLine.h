#pragma once

#include "foundation/String.h"

// One line of a scene as the player plays it: the character who speaks it and its audio
// file. "Stage Manager" marks stage business; "Prompt" marks the member's own line asked
// for at once.
struct PlaybackLine {
    Orvex::String character;
    Orvex::String path;

    bool operator==(const PlaybackLine& other) const
    {
        return character == other.character && path == other.path;
    }
};
