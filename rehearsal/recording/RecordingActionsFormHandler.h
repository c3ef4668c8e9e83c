#pragma once

#include "rehearsal/app/LaterScreenFormHandler.h"

// The recording selection and line recording pages. Its screens are not built yet.
class RecordingActionsFormHandler final : public LaterScreenFormHandler {
public:
    RecordingActionsFormHandler();
};
