#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"

#include <vector>

namespace Orvex {

// The transfer package: one binary file ("transfer.tmp") holding a describing XML
// document and named audio entries, by which recordings and mixes travel through the
// server, and the file chain around it (zip, Base64 ".dat" and back). Free functions;
// any thread, one call per folder at a time.
//
// A received package is never trusted: its lengths are checked against the bytes it
// really has, and its entry names must be plain file-name parts. A package that fails
// either check is refused whole, before anything is written.

// One audio entry held in memory. `data` is a compressed WAV file, taken as opaque bytes.
struct TransferEntry {
    String name;
    std::vector<unsigned char> data;
};

// One audio entry whose data is the whole file at `path`, read while the package is
// written, so that many entries need not all be in memory at once.
struct TransferEntryFile {
    String name;
    String path;
};

// Whether `name` may become part of a file name: not empty, no separator ('/' or '\'),
// no control character or surrogate, no "..", and not starting with '.'. Entry names and
// stems are both held to this.
bool IsSafeTransferName(const String& name);

// Writes the package to `packagePath`, replacing any file there only once it is whole.
// Every entry name must pass IsSafeTransferName and be unique; the XML, each name and
// each entry's data must each fit a 32-bit length.
[[nodiscard]] ErrorInfo* BuildTransferPackage(
    String packagePath, String xmlText, const std::vector<TransferEntry>& entries);
[[nodiscard]] ErrorInfo* BuildTransferPackage(
    String packagePath, String xmlText, const std::vector<TransferEntryFile>& entries);

// Checks the whole package at `packagePath`, then writes `folder`/`stem` + ".xml" (the
// XML's UTF-8 bytes without the terminating zero) and, per entry, `folder`/`stem` + "_"
// + name + ".wav". A damaged package or an unsafe name or stem writes nothing; when a
// write fails midway, the files this call already wrote are deleted again.
[[nodiscard]] ErrorInfo* SplitTransferPackage(String packagePath, String folder, String stem);

// The sending side: writes "transfer.tmp" in `folder`, zips it alone into "transfer.zip"
// and turns that into "transfer.dat", whose size in bytes goes to `datSize` (0 on error).
[[nodiscard]] ErrorInfo* PackTransferFiles(
    String folder, String xmlText, const std::vector<TransferEntry>& entries, unsigned long& datSize);
[[nodiscard]] ErrorInfo* PackTransferFiles(
    String folder, String xmlText, const std::vector<TransferEntryFile>& entries, unsigned long& datSize);

// The receiving side: decodes `folder`/`stem` + ".dat" into `stem` + ".zip", unzips it
// into "transfer.tmp" in `folder` and splits that as SplitTransferPackage does. The
// archive is unpacked into a private subfolder first and must hold "transfer.tmp" alone,
// so that a hostile archive cannot put other files into `folder`.
[[nodiscard]] ErrorInfo* UnpackTransferDat(String folder, String stem);

} // namespace Orvex
