#include "storage/ConfigList.h"

#include "foundation/ErrorLog.h"
#include "storage/FormatableTextFile.h"
#include "storage/LineParsableFile.h"

namespace Orvex {

String ConfigListPath(String folder, String name)
{
    String file = folder;
    file << L"/";
    for (unsigned long i = 0; i < name.Len(); ++i) {
        const wchar_t c = name[i];
        const bool letterOrDigit = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
        file << (letterOrDigit ? c : L'x');
    }
    return file << L".cfg";
}

void GetConfigList(String folder, String name, VArray<String, String>& items)
{
    items.Truncate(0);
    LineParsableFile file(ConfigListPath(folder, name));
    if (ErrorInfo* error = file.Open()) {
        delete error;
        return;
    }
    // An empty list is an empty file: nothing to read, nothing to report.
    if (file.GetFileSize() == 0) {
        delete file.Close();
        return;
    }
    String line;
    ErrorInfo* error = nullptr;
    while (file.NextLine(line, error, 0) != 0) {
        line.TrimAll();
        if (!line.IsEmpty())
            items.Add(line);
    }
    LogAndResetError(error);
    delete file.Close();
}

ErrorInfo* WriteConfigList(String folder, String name, VArray<String, String> items)
{
    FormatableTextFile file(ConfigListPath(folder, name));
    ORVEX_TRY(file.Open(false));
    for (const String& item : items)
        file << item << newline;
    // Closing flushes with the terminator: the list ends with one zero byte, which
    // readers ignore.
    return file.Close();
}

} // namespace Orvex
