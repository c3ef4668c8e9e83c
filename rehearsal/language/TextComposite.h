#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"

// Writes out the text files a text composite carries: each carried file is a line with
// its path relative to `targetFolder` (either separator), its lines, and an end line
// containing "-- END OF FILE --". Each file is written as UTF-8 without a mark, every
// line followed by CR LF, then a zero byte. The composite comes from the server, so a
// path that is absolute or climbs out of the target folder ("..") is refused before
// anything of it is written. The first error ends the extraction; files written before
// it stay. Any thread.
[[nodiscard]] Orvex::ErrorInfo* ExtractFilesFromComposite(Orvex::String compositePath, Orvex::String targetFolder);
