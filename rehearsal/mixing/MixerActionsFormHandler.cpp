#include "rehearsal/mixing/MixerActionsFormHandler.h"

MixerActionsFormHandler::MixerActionsFormHandler()
    : LaterScreenFormHandler(L"MixerActionsFormHandler", L"audioactions_placeholder.htm", L"mixaudioselection.htm")
{
    KeyHandlerWith(L"audioactions_placeholder.htm", L"mixcharacterselection.htm");
    KeyHandlerWith(L"audioactions_placeholder.htm", L"mixspokenline.htm");
    KeyHandlerWith(L"audioactions_placeholder.htm", L"mixplaylines.htm");
}
