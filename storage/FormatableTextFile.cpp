/*
 * Writes out the composed String: FlushFile writes the text and hands it to the medium, and Close
 * flushes with a terminator, then closes.
 */
#include "storage/FormatableTextFile.h"

namespace Orvex {

FormatableTextFile::FormatableTextFile(String path, FileMedium* medium)
    : BaseFile(path, medium)
    , WriteableFile(path, medium)
{
    SetBufferIncrementSize(kTextIncrement);
}

FormatableTextFile::~FormatableTextFile() = default;

ErrorInfo* FormatableTextFile::FlushFile(bool withTerminator, BaseFile::BOM bom)
{
    // With nothing pending nothing is written, so no mark or terminator is added either.
    if (IsEmpty())
        return nullptr;
    ORVEX_TRY(WriteTextFile(static_cast<const String&>(*this), withTerminator, bom));
    ORVEX_TRY(FlushOpenedFile());
    // The text is emptied only after both steps succeed, so a failed flush can be retried with the
    // same text.
    SetEmpty();
    return nullptr;
}

ErrorInfo* FormatableTextFile::Close()
{
    ErrorInfo* flushError = FlushFile(true, kUTF8);
    // The close runs even when the flush failed, and SafeConcat joins both errors.
    return SafeConcat(flushError, BaseFile::Close());
}

} // namespace Orvex
