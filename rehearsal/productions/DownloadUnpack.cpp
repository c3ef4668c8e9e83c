/*
 * Unpacks a downloaded .dat into a hidden staging folder inside the target folder, turns each
 * staged take back into a playable WAV, then moves the takes, the XML and the download's own files
 * into the target folder. UnpackDownload checks the name and prepares the staging folder.
 * UnpackStaged unpacks the .dat, lists the entries through EntryFiles and converts each one. Move
 * does every rename and turns a failed rename into an ErrorInfo. The staging folder is removed at
 * the end whether the steps succeeded or failed, and the time spent in each phase is passed back
 * through UnpackTimes.
 */
#include "rehearsal/productions/DownloadUnpack.h"

#include "audio/wav/WavFile.h"
#include "net/TransferPackage.h"
#include "storage/Archives.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

using namespace Orvex;

namespace {

// The staging folder is this prefix plus the stem, made inside the target folder: stem "show"
// stages in ".incoming-show".
const wchar_t* const kStagingPrefix = L".incoming-";

std::filesystem::path PathOf(const String& path) { return std::filesystem::path(ToUTF8(path)); }

String InFolder(const String& folder, const String& name) { return folder + L"/" + name; }

// The names of the staged WAVs of the stem's entries.
std::vector<String> EntryFiles(const String& staging, const String& stem)
{
    std::vector<String> names;
    const std::string prefix = ToUTF8(stem) + "_";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(PathOf(staging), error)) {
        const std::string name = entry.path().filename().string();
        // At least one character must lie between the prefix and ".wav". For stem "show" the
        // prefix "show_" is 5 long, so "show_a.wav" (10 characters) is taken and "show_.wav" (9)
        // is not.
        if (name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0
            && name.compare(name.size() - 4, 4, ".wav") == 0)
            names.push_back(FromUTF8(name));
    }
    return names;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[nodiscard]] ErrorInfo* Move(const String& from, const String& to)
{
    std::error_code error;
    std::filesystem::rename(PathOf(from), PathOf(to), error);
    return error ? MakeError(L"The file could not be moved into place:", to) : nullptr;
}

// Unpacks into `staging`, which holds the ".dat" alone.
[[nodiscard]] ErrorInfo* UnpackStaged(
    const String& staging, const String& stem, std::vector<String>& entries, UnpackTimes& times)
{
    auto start = std::chrono::steady_clock::now();
    ORVEX_TRY(UnpackTransferDat(staging, stem));
    entries = EntryFiles(staging, stem);
    times.unpack = SecondsSince(start);
    start = std::chrono::steady_clock::now();
    const String compressed = InFolder(staging, L"compressed.wav");
    for (const String& name : entries) {
        // The package carries each take compressed; it becomes a playable WAV here.
        ORVEX_TRY(Move(InFolder(staging, name), compressed));
        // Decompression reads the renamed copy and writes back to the entry's own name. The
        // temporary file is deleted before the error is checked, so a failure leaves no
        // compressed.wav behind.
        ErrorInfo* error = WavFile::Decompress(compressed, InFolder(staging, name));
        DeleteFile(compressed);
        ORVEX_TRY(error);
    }
    times.decompress = SecondsSince(start);
    return nullptr;
}

} // namespace

ErrorInfo* UnpackDownload(const String& folder, const String& datName, UnpackTimes* times)
{
    UnpackTimes spent;
    const String extension = L".dat";
    // A bare ".dat" is rejected as well, since its stem would be empty.
    if (datName.Len() <= extension.Len() || datName.Right(extension.Len()) != extension)
        return MakeError(L"A download is not a .dat file:", datName);
    const String stem = datName.Left(datName.Len() - extension.Len());
    if (!IsSafeTransferName(stem))
        return MakeError(L"A download names no plain file:", stem);

    const String staging = InFolder(folder, kStagingPrefix + stem);
    std::error_code cleared;
    // Leftovers from an earlier call for the same stem are cleared first.
    std::filesystem::remove_all(PathOf(staging), cleared);
    std::error_code made;
    if (!std::filesystem::create_directories(PathOf(staging), made))
        return MakeError(L"Unable to create folder", staging);
    std::vector<String> entries;
    ErrorInfo* error = Move(InFolder(folder, datName), InFolder(staging, datName));
    if (!error)
        error = UnpackStaged(staging, stem, entries, spent);
    const auto moving = std::chrono::steady_clock::now();
    // The takes first, then the document that names them; the download's own files are
    // kept beside them when they can be.
    for (const String& name : entries) {
        // After the first failure the remaining moves are skipped, and that first error is the one
        // returned.
        if (!error)
            error = Move(InFolder(staging, name), InFolder(folder, name));
    }
    if (!error)
        error = Move(InFolder(staging, stem + L".xml"), InFolder(folder, stem + L".xml"));
    if (!error) {
        // Best effort: a file that is absent or cannot be moved is removed along with the staging
        // folder, and its error is discarded.
        for (const String& name : { datName, stem + L".zip", String(L"transfer.tmp") }) {
            if (ErrorInfo* kept = Move(InFolder(staging, name), InFolder(folder, name)))
                delete kept;
        }
    }
    // This runs on success and on failure alike, so nothing stays staged.
    std::filesystem::remove_all(PathOf(staging), cleared);
    spent.move = SecondsSince(moving);
    if (times)
        *times = spent;
    return error;
}
