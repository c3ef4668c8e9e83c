#include "rehearsal/productions/PersonnelEmailFormHandler.h"

PersonnelEmailFormHandler::PersonnelEmailFormHandler()
    : LaterScreenFormHandler(
        L"PersonnelEmailFormHandler", L"officereporthandler_placeholder.htm", L"personnelemail.htm")
{
}
