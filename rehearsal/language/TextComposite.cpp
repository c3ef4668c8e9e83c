/*
 * Reads a composite line by line as a two-state loop. While no file is open, a line is a path: it
 * is checked, joined to the target folder with the platform separator, its folder is created, and
 * the file is opened. While a file is open, the end marker flushes and closes it, and any other
 * line is added to it with CR LF.
 */
#include "rehearsal/language/TextComposite.h"

#include "foundation/PathUtilities.h"
#include "storage/BaseFile.h"
#include "storage/DiscDirectory.h"
#include "storage/FormatableTextFile.h"
#include "storage/LineParsableFile.h"

#include <memory>

using namespace Orvex;

namespace {

const wchar_t* const kEndLine = L"-- END OF FILE --";

// Whether a carried file's path stays inside the target folder.
bool IsSafeRelativePath(const String& path)
{
    // Rejects an empty path, one that starts with either separator, and any path containing a
    // colon, which also covers a drive prefix.
    if (path.IsEmpty() || path[0] == L'/' || path[0] == L'\\' || path.Find(L":") >= 0)
        return false;
    String part;
    // The loop runs one index past the end so the last segment is checked too: "a/../b" splits
    // into "a", "..", "b" and is refused at "..".
    for (unsigned long i = 0; i <= path.Len(); ++i) {
        if (i == path.Len() || path[i] == L'/' || path[i] == L'\\') {
            if (part == L"..")
                return false;
            part.SetEmpty();
        } else {
            part << path[i];
        }
    }
    return true;
}

} // namespace

ErrorInfo* ExtractFilesFromComposite(String compositePath, String targetFolder)
{
    LineParsableFile composite(compositePath);
    ORVEX_TRY(composite.Open());
    std::unique_ptr<FormatableTextFile> carried;
    String line;
    ErrorInfo* error = nullptr;
    // A read failure stops the loop and leaves its error in `error`, which is returned at the end;
    // a clean end of the composite returns null.
    while (composite.NextLine(line, error) > 0) {
        if (!carried) {
            if (!IsSafeRelativePath(line))
                return MakeError(L"A translation file names a place outside its folder:", line);
            const String destination = targetFolder + BaseFile::GetDirSeparator() + CorrectPathSeparators(line);
            DiscDirectory folder(RemoveTrailName(destination));
            ORVEX_TRY(folder.EnsureExists());
            carried = std::make_unique<FormatableTextFile>(destination);
            ORVEX_TRY(carried->Open(false));
        } else if (line.Find(kEndLine) >= 0) {
            ORVEX_TRY(carried->FlushFile(true, BaseFile::kUTF8));
            // The file is released before its close error is reported, so no file stays held when
            // the extraction ends on that error.
            ErrorInfo* closed = carried->Close();
            carried.reset();
            ORVEX_TRY(closed);
        } else {
            *carried << line << L"\r\n";
        }
    }
    // A last file without its end line is created but not written.
    return error;
}
