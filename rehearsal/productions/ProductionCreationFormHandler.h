#pragma once

#include "rehearsal/app/LaterScreenFormHandler.h"

// The production set-up pages, one after the other: create, characters, cast and crew,
// roles, principals, scenes, then the office report; and the edit form. Its screens are not built yet.
class ProductionCreationFormHandler final : public LaterScreenFormHandler {
public:
    ProductionCreationFormHandler();
};
