#include "rehearsal/player/PlayerActionsFormHandler.h"

PlayerActionsFormHandler::PlayerActionsFormHandler()
    : LaterScreenFormHandler(L"PlayerActionsFormHandler", L"player_placeholder.htm", L"lineplayer.htm")
{
    KeyHandlerWith(L"player_placeholder.htm", L"playerselection.htm");
}
