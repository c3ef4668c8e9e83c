#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"

namespace Orvex {

class CritSection;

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
// Takes the "logging" section itself, so it may be called on its own.
void imp_TraceToLog(String folder, String message, String timestamp, int month, int year);
void imp_LogToIDE(const char* text);

// The "logging" section: serialises every write to the log and guards the log folder and
// the number of the file last written. Recursive; held across imp_TraceToLog.
CritSection& GetLoggingSection();

// For tests only: forgets the number of the log file last written, as a new process
// would, so that the next write checks the file's age again.
void imp_ForgetLogFileNumber();

} // namespace Orvex
