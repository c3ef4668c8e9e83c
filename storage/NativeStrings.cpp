// Reading the translation table of the interface texts: it lives with the file classes.
#include "foundation/TextUtilities.h"

#include "foundation/ErrorLog.h"
#include "foundation/ParsableText.h"
#include "storage/LineParsableFile.h"

namespace Orvex {

void ReadNativeStrings(String path, Map<String, String>& table)
{
    LineParsableFile file(path);
    if (ErrorInfo* error = file.Open()) {
        LogAndResetError(error);
        return;
    }
    String line;
    ErrorInfo* error = nullptr;
    while (file.NextLine(line, error, 0) != 0) {
        ParsableText parser(line);
        // Quotes group, so a quoted text containing spaces counts as one element.
        parser.quotesGroup = true;
        const unsigned long count = parser.CountElements();
        if (count == 0)
            continue;
        String key;
        String value;
        (void)parser.GetNextElem(&key, 0);
        // A line with one element, or with more than two, maps the key to itself.
        if (count != 2 || !parser.GetNextElem(&value, 0))
            value = key;
        // The first entry for a key wins; later duplicates are ignored.
        if (!table.Contains(key))
            table.Add(key, value);
    }
    // A read error ends the loop and is logged here; the lines read before it are kept.
    LogAndResetError(error);
    delete file.Close();
    // The table is registered only when the file opened; a failed open returns earlier without
    // registering it.
    SetNativeStrings(&table);
}

} // namespace Orvex
