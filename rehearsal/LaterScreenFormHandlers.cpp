/*
 * Builds the placeholder handlers that hold the page keys of screens not yet served. Each subclass
 * constructor passes its name, a target page and a source page to the shared base, and may add
 * further page pairs with KeyHandlerWith.
 */
#include "rehearsal/LaterScreenFormHandlers.h"

#include "foundation/ErrorLog.h"

using namespace Orvex;

LaterScreenFormHandler::LaterScreenFormHandler(const wchar_t* name, String target, String source)
    : WebFormHandler(target, source)
    , m_name(name)
{
}

ErrorInfo* LaterScreenFormHandler::HandleQuery(const Params&)
{
    // The error is logged here and nullptr is returned, so a stray submission is recorded but
    // reported to the form queue as handled.
    ErrorInfo* error = new ErrorInfo(String(m_name) + L": no page of this version submits to this form");
    LogAndResetError(error);
    return nullptr;
}

ProductionCreationFormHandler::ProductionCreationFormHandler()
    : LaterScreenFormHandler(L"ProductionCreationFormHandler", L"addcharacter.htm", L"createproduction.htm")
{
    // Read in the base constructor's order, target then source, the pairs chain the set-up pages:
    // createproduction leads to addcharacter, that to addcastandcrew, and so on to officereport.
    // editproduction also leads to addcharacter.
    KeyHandlerWith(L"addcastandcrew.htm", L"addcharacter.htm");
    KeyHandlerWith(L"assignroles.htm", L"addcastandcrew.htm");
    KeyHandlerWith(L"assignprincipals.htm", L"assignroles.htm");
    KeyHandlerWith(L"addscenes.htm", L"assignprincipals.htm");
    KeyHandlerWith(L"officereport.htm", L"addscenes.htm");
    KeyHandlerWith(L"addcharacter.htm", L"editproduction.htm");
}

RoleChangeFormHandler::RoleChangeFormHandler()
    : LaterScreenFormHandler(L"RoleChangeFormHandler", L"rolechange_placeholder.htm", L"assignroles.htm")
{
}

RecordingActionsFormHandler::RecordingActionsFormHandler()
    : LaterScreenFormHandler(L"RecordingActionsFormHandler", L"audioactions_placeholder.htm", L"recordingselection.htm")
{
    KeyHandlerWith(L"audioactions_placeholder.htm", L"line_record.htm");
}

MixerActionsFormHandler::MixerActionsFormHandler()
    : LaterScreenFormHandler(L"MixerActionsFormHandler", L"audioactions_placeholder.htm", L"mixaudioselection.htm")
{
    // One target page answers three mixing source pages, each added as its own pair.
    KeyHandlerWith(L"audioactions_placeholder.htm", L"mixcharacterselection.htm");
    KeyHandlerWith(L"audioactions_placeholder.htm", L"mixspokenline.htm");
    KeyHandlerWith(L"audioactions_placeholder.htm", L"mixplaylines.htm");
}

PersonnelEmailFormHandler::PersonnelEmailFormHandler()
    : LaterScreenFormHandler(
        L"PersonnelEmailFormHandler", L"officereporthandler_placeholder.htm", L"personnelemail.htm")
{
}

PlayerActionsFormHandler::PlayerActionsFormHandler()
    : LaterScreenFormHandler(L"PlayerActionsFormHandler", L"player_placeholder.htm", L"lineplayer.htm")
{
    KeyHandlerWith(L"player_placeholder.htm", L"playerselection.htm");
}
