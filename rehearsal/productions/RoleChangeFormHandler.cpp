#include "rehearsal/productions/RoleChangeFormHandler.h"

RoleChangeFormHandler::RoleChangeFormHandler()
    : LaterScreenFormHandler(L"RoleChangeFormHandler", L"rolechange_placeholder.htm", L"assignroles.htm")
{
}
