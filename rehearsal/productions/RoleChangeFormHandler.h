#pragma once

#include "rehearsal/app/LaterScreenFormHandler.h"

// The role page's changes of who plays or runs a role. Its screens are not built yet.
class RoleChangeFormHandler final : public LaterScreenFormHandler {
public:
    RoleChangeFormHandler();
};
