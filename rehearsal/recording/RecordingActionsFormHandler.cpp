#include "rehearsal/recording/RecordingActionsFormHandler.h"

RecordingActionsFormHandler::RecordingActionsFormHandler()
    : LaterScreenFormHandler(L"RecordingActionsFormHandler", L"audioactions_placeholder.htm", L"recordingselection.htm")
{
    KeyHandlerWith(L"audioactions_placeholder.htm", L"line_record.htm");
}
