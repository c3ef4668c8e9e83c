/*
 * Keeps the log folder as a function-local static guarded by the logging section. LogAndResetError
 * holds that section while it reads the folder and passes the error text, a UTC stamp, the month
 * and the year to imp_TraceToLog, then deletes the error.
 */
#include "foundation/ErrorLog.h"

#include "foundation/CritSection.h"
#include "foundation/PortableTime.h"

namespace Orvex {

namespace {

    // Empty until SetErrLogPath; guarded by the logging section.
    String& LogFolder()
    {
        static String folder;
        return folder;
    }

} // namespace

CritSection& GetLoggingSection()
{
    static CritSection section("logging");
    return section;
}

void SetErrLogPath(String folder)
{
    CritSectionLock lock(&GetLoggingSection());
    LogFolder() = folder;
}

void LogAndResetError(ErrorInfo*& error)
{
    if (!error)
        return;
    CritSectionLock lock(&GetLoggingSection());
    const UTCTime now = UTCTime::GetTimeNow();
    // An empty folder skips the write, but the error is still deleted and the pointer nulled
    // below.
    if (!LogFolder().IsEmpty())
        imp_TraceToLog(LogFolder(), error->Text(), now.YMDHMS(true), now.GetMonth(), now.GetYear());
    delete error;
    error = nullptr;
}

void LogToIDE(const char* text) { imp_LogToIDE(text); }

void LogToIDE(String text) { imp_LogToIDE(ToUTF8(text).c_str()); }

} // namespace Orvex
