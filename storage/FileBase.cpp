/*
 * Wraps the String UTF-8 conversions in new[]-allocated arrays for callers that work with raw
 * character buffers.
 */
#include "storage/FileBase.h"

#include "foundation/String.h"

#include <cwchar>

namespace Orvex {

unsigned long FileBase::EncodeToUTF8(const wchar_t* text, char*& out, bool escaped)
{
    const String wide(text ? text : L"");
    // With a null output the encoder only counts bytes; the second call fills the buffer. A null
    // `text` encodes as the empty string.
    const unsigned long size = Orvex::EncodeToUTF8(wide, nullptr, escaped);
    out = new char[size];
    Orvex::EncodeToUTF8(wide, out, escaped);
    return size;
}

wchar_t* FileBase::DecodeFromUTF8(const char* bytes, bool escaped)
{
    const String wide = Orvex::DecodeFromUTF8(bytes, escaped);
    auto* copy = new wchar_t[wide.Len() + 1];
    // Len() + 1 units are copied so the terminator comes along.
    std::wmemcpy(copy, wide.c_str(), wide.Len() + 1);
    return copy;
}

} // namespace Orvex
