// The members of XML that read and write files: they live with the file classes.
#include "foundation/XML.h"

#include "storage/FormatableTextFile.h"
#include "storage/ReadableFile.h"

namespace Orvex {

ErrorInfo* XML::ReadFile(String path)
{
    m_root->Remove();
    ReadableFile file(path, nullptr);
    ORVEX_TRY(file.Open());
    String text;
    ErrorInfo* error = file.ReadTextFile(text);
    delete file.Close();
    if (error)
        return error;
    VArray<String, String> lines = SplitLines(text);
    return ReadLines(lines);
}

ErrorInfo* XML::Write(String path) const
{
    FormatableTextFile file(path);
    ORVEX_TRY(file.Open(false));
    file << ToText();
    ErrorInfo* error = file.FlushFile(false, BaseFile::kUTF8);
    return SafeConcat(error, file.Close());
}

} // namespace Orvex
