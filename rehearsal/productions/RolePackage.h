#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"
#include "net/TransferPackage.h"

#include <vector>

// Milliseconds spent in each stage of packing a role or a mix.
struct PackingTimes {
    double compress = 0;
    double package = 0;
    double zip = 0;
    double base64 = 0;
};

// Packs a role's recording for the director: the recording file at `xmlPath`, sent as it
// is, and each take it lists (the file `folder` / line + ".wav"), compressed, scene by
// scene and line by line, into the transfer package "transfer.tmp" of `folder`, zipped
// into "transfer.zip" and written as the Base64 text "transfer.dat", whose size goes to
// `datSize`. Uses "compressed.wav" of `folder` on the way. Any thread; one packing per
// folder at a time. `times` may be null.
[[nodiscard]] Orvex::ErrorInfo* PackRoleRecording(
    const Orvex::String& folder, const Orvex::String& xmlPath, unsigned long& datSize, PackingTimes* times);

// Packs the director's mix at `mixPath`, sent as it is, with the audio of each line it
// names (the file `folder` / `productionCode` + "_" + compressed character + "_" + line
// file + ".wav"), compressed, into "transfer.dat" of `folder` as a role is packed. The
// entries are named by compressed character and line file; a line used more than once
// travels once. Any thread; one packing per folder at a time. `times` may be null.
[[nodiscard]] Orvex::ErrorInfo* PackMix(const Orvex::String& folder, const Orvex::String& mixPath,
    const Orvex::String& productionCode, unsigned long& datSize, PackingTimes* times);

// Compresses the take at `wavPath` through the working file `compressedPath` (replaced)
// and appends its bytes to `entries` as the entry `name`. The first step of packing a
// role or a mix; the caller checks that `name` is a plain file-name part.
[[nodiscard]] Orvex::ErrorInfo* AddCompressedTake(const Orvex::String& wavPath, const Orvex::String& compressedPath,
    const Orvex::String& name, std::vector<Orvex::TransferEntry>& entries);
