#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"

namespace Orvex {

// The error log: errors nobody can handle are appended, with a UTC time stamp, to one
// of three files "1.log", "2.log", "3.log" in the log folder, one per third of the
// year; a file whose first entry is from an earlier year is started again. Any thread
// may log.

// Sets the folder of the log files; errors logged before it is set are only deleted.
void SetErrLogPath(String folder);

// Writes the error's text to the log, deletes the error and nulls the pointer; a null
// pointer does nothing. Failures to write are ignored.
void LogAndResetError(ErrorInfo*& error);

// Writes the text and a line feed to standard output (a development aid).
void LogToIDE(const char* text);
void LogToIDE(String text);

// The platform writer behind LogAndResetError: appends "timestamp message\r\n" to the
// file of the month's third of the year, first deleting a file from an earlier year.
void imp_TraceToLog(String folder, String message, String timestamp, int month, int year);
void imp_LogToIDE(const char* text);

} // namespace Orvex
