#pragma once

#include "rehearsal/app/LaterScreenFormHandler.h"

// The office report's page of the members' e-mail addresses. Its screens are not built yet.
class PersonnelEmailFormHandler final : public LaterScreenFormHandler {
public:
    PersonnelEmailFormHandler();
};
