#pragma once

#include "rehearsal/app/LaterScreenFormHandler.h"

// The mixer's pages: the scene, the next character, the spoken line, the mixed lines. Its screens are not built yet.
class MixerActionsFormHandler final : public LaterScreenFormHandler {
public:
    MixerActionsFormHandler();
};
