#pragma once

#include "rehearsal/app/LaterScreenFormHandler.h"

// The rehearsal player's selection and player pages. Its screens are not built yet.
class PlayerActionsFormHandler final : public LaterScreenFormHandler {
public:
    PlayerActionsFormHandler();
};
