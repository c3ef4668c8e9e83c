#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"

namespace Orvex {

// Single files and the archive chain of every file that travels to or from the server:
// a file is zipped alone, and the archive is sent as a ".dat" file of Base64 text. Any
// thread, one call per file at a time.

// Copies the whole file; with `failIfExists` not 0, an existing destination is left as
// it is and false returned. Errors give false.
bool CopyFile(String source, String destination, int failIfExists);
// True when the file does not exist or was deleted.
bool DeleteFile(String path);
// Makes the file writeable by its owner; true on success.
bool EnsureWriteable(String path);

// Makes `zipPath` a zip archive holding only `source`, deflated at level 9, under the
// name ".\" + its file name.
[[nodiscard]] ErrorInfo* ZipSingleFile(String source, String zipPath);
// Extracts every entry of the archive into `folder`, replacing files there. An entry
// whose name would land outside the folder (absolute, "..", a drive or a backslash
// trick) refuses the whole archive before anything is written; the ".\" prefix the
// system writes is taken off.
[[nodiscard]] ErrorInfo* Unzip(String zipPath, String folder);
// Writes the Base64 text of the archive to `datPath`; `size` is its length in bytes.
[[nodiscard]] ErrorInfo* ZipToDat(String zipPath, String datPath, unsigned long& size);
// The way back: decodes the Base64 text of `datPath` (line breaks ignored) into the
// archive `zipPath`.
[[nodiscard]] ErrorInfo* DatToZip(String datPath, String zipPath);

} // namespace Orvex
