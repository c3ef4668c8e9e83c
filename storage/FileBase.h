#pragma once

#include <cstdint>

namespace Orvex {

// A size or length of a file in bytes.
using FileSize = std::uint64_t;

// The common root of media and directories: converts paths between the system's wide
// text and the UTF-8 bytes the disc uses. Stateless; any thread may call it.
class FileBase {
public:
    FileBase() = default;
    virtual ~FileBase() = default;

    FileBase(const FileBase&) = delete;
    FileBase& operator=(const FileBase&) = delete;

    // Allocates `out` with new[] and fills it with the NUL-terminated UTF-8 form of
    // `text` (escaped form when `escaped`); the caller owns `out` and frees it with
    // delete[]. Returns the byte count, terminator included.
    virtual unsigned long EncodeToUTF8(const wchar_t* text, char*& out, bool escaped);
    // A new NUL-terminated wide copy of the UTF-8 `bytes`, allocated with new[]; the
    // caller frees it with delete[].
    virtual wchar_t* DecodeFromUTF8(const char* bytes, bool escaped);
};

} // namespace Orvex
