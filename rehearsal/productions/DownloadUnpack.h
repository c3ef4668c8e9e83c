#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"

// Unpacks a downloaded transfer file, `folder`/`datName` (a stem and ".dat"), into the
// stem's XML document (stem + ".xml") and one playable WAV per entry (stem + "_" + entry
// + ".wav") in `folder`. Everything is decoded, checked and decompressed in a private
// folder first and moved into `folder` only once all of it is good, the WAVs before the
// XML that names them: a damaged, hostile or partial download leaves the files of the
// last good one as they were, and can simply be downloaded again. The ".dat", ".zip" and
// "transfer.tmp" of the download are left in `folder`. Any thread; one call per folder
// at a time. `times` may be null.
struct UnpackTimes {
    // Seconds: Base64, zip and the transfer package into the private folder; every line
    // to a playable WAV; the files moved into place.
    double unpack = 0;
    double decompress = 0;
    double move = 0;
};
[[nodiscard]] Orvex::ErrorInfo* UnpackDownload(
    const Orvex::String& folder, const Orvex::String& datName, UnpackTimes* times = nullptr);
