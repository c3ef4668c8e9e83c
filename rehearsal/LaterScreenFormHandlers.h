#pragma once

#include "webforms/WebFormHandler.h"

// The form handlers of the production set-up, recording, mixing and player screens. They
// hold their page keys from the start, so that every form of the program has its handler
// registered; the screens whose forms they answer come with the production, recording,
// mixing and rehearsal work, and until then no page submits to them. A submission that
// reaches one anyway (a typed address) is logged and changes nothing.
class LaterScreenFormHandler : public Orvex::WebFormHandler {
public:
    [[nodiscard]] Orvex::ErrorInfo* HandleQuery(const Params& goodValues) override;

protected:
    LaterScreenFormHandler(const wchar_t* name, Orvex::String target, Orvex::String source);

private:
    const wchar_t* m_name;
};

// The production set-up pages, one after the other: create, characters, cast and crew,
// roles, principals, scenes, then the office report; and the edit form.
class ProductionCreationFormHandler final : public LaterScreenFormHandler {
public:
    ProductionCreationFormHandler();
};

class RoleChangeFormHandler final : public LaterScreenFormHandler {
public:
    RoleChangeFormHandler();
};

class RecordingActionsFormHandler final : public LaterScreenFormHandler {
public:
    RecordingActionsFormHandler();
};

class MixerActionsFormHandler final : public LaterScreenFormHandler {
public:
    MixerActionsFormHandler();
};

class PersonnelEmailFormHandler final : public LaterScreenFormHandler {
public:
    PersonnelEmailFormHandler();
};

class PlayerActionsFormHandler final : public LaterScreenFormHandler {
public:
    PlayerActionsFormHandler();
};
