#include "rehearsal/productions/ProductionCreationFormHandler.h"

ProductionCreationFormHandler::ProductionCreationFormHandler()
    : LaterScreenFormHandler(L"ProductionCreationFormHandler", L"addcharacter.htm", L"createproduction.htm")
{
    KeyHandlerWith(L"addcastandcrew.htm", L"addcharacter.htm");
    KeyHandlerWith(L"assignroles.htm", L"addcastandcrew.htm");
    KeyHandlerWith(L"assignprincipals.htm", L"assignroles.htm");
    KeyHandlerWith(L"addscenes.htm", L"assignprincipals.htm");
    KeyHandlerWith(L"officereport.htm", L"addscenes.htm");
    KeyHandlerWith(L"addcharacter.htm", L"editproduction.htm");
}
