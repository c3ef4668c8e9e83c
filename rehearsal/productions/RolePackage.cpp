/*
 * Packs recordings for transfer into transfer.dat in the given folder and reports its size in
 * `datSize`. PackRoleRecording walks a role recording and PackMix walks a mix; both compress each
 * take through AddCompressedTake into one reused compressed.wav and collect the bytes as named
 * TransferEntry items. PackEntries then builds transfer.tmp from the XML text and entries, zips it
 * to transfer.zip, and converts that to transfer.dat. StageClock times each stage into
 * PackingTimes, which is copied out only when `times` is non-null; the first failing step's error
 * is returned through ORVEX_TRY.
 */
#include "rehearsal/productions/RolePackage.h"

#include "audio/wav/WavFile.h"
#include "foundation/XML.h"
#include "net/TransferPackage.h"
#include "rehearsal/productions/DataManager.h"
#include "storage/Archives.h"
#include "storage/BaseFile.h"
#include "storage/FileBytes.h"

#include <chrono>
#include <set>
#include <string>
#include <vector>

using namespace Orvex;

namespace {

// The first Lap measures from construction, so it times whatever ran since the clock was created.
class StageClock {
public:
    // Milliseconds since the last call (or the start).
    double Lap()
    {
        const auto now = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - m_last).count();
        m_last = now;
        return ms;
    }

private:
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

// The package, zip and Base64 stages of packing, after the compression.
ErrorInfo* PackEntries(const String& folder, const String& xmlText, const std::vector<TransferEntry>& entries,
    unsigned long& datSize, PackingTimes& spent, StageClock& clock)
{
    const String separator = BaseFile::GetDirSeparator();
    const String package = folder + separator + L"transfer.tmp";
    const String zip = folder + separator + L"transfer.zip";
    ORVEX_TRY(BuildTransferPackage(package, xmlText, entries));
    spent.package = clock.Lap();
    ORVEX_TRY(ZipSingleFile(package, zip));
    spent.zip = clock.Lap();
    ORVEX_TRY(ZipToDat(zip, folder + separator + L"transfer.dat", datSize));
    spent.base64 = clock.Lap();
    return nullptr;
}

} // namespace

// Deletes the old compressed file so Compress starts fresh. The bytes are read before the next
// take reuses the same path.
ErrorInfo* AddCompressedTake(
    const String& wavPath, const String& compressedPath, const String& name, std::vector<TransferEntry>& entries)
{
    DeleteFile(compressedPath);
    ORVEX_TRY(WavFile::Compress(wavPath, compressedPath));
    TransferEntry entry { name, {} };
    ORVEX_TRY(ReadFileBytes(compressedPath, entry.data));
    entries.push_back(std::move(entry));
    return nullptr;
}

ErrorInfo* PackRoleRecording(const String& folder, const String& xmlPath, unsigned long& datSize, PackingTimes* times)
{
    // Zeroed first, so every failure reports a size of 0.
    datSize = 0;
    PackingTimes spent;
    StageClock clock;
    std::string xmlBytes;
    // The file is kept as raw text for the package and parsed separately, only to walk its lines.
    ORVEX_TRY(ReadFileBytes(xmlPath, xmlBytes));
    XML document(L"RoleRecording");
    ORVEX_TRY(document.ReadFile(xmlPath));

    const String separator = BaseFile::GetDirSeparator();
    const String compressed = folder + separator + L"compressed.wav";
    std::vector<TransferEntry> entries;
    if (XMLTag* scenes = document.GetRoot()->FindNestedTag(L"Scenes")) {
        for (unsigned long s = 0; s < scenes->GetNestedCount(); ++s) {
            XMLTag* scene = scenes->GetNestedTag(s);
            for (unsigned long l = 0; l < scene->GetNestedCount(); ++l) {
                const String line = scene->GetNestedTag(l)->GetValue();
                if (!IsSafeTransferName(line))
                    return MakeError(L"A line of the recording names no take file:", line);
                // The take is read from folder/line.wav and packed under the line's own name.
                ORVEX_TRY(AddCompressedTake(folder + separator + line + L".wav", compressed, line, entries));
            }
        }
    }
    DeleteFile(compressed);
    spent.compress = clock.Lap();
    ORVEX_TRY(PackEntries(folder, FromUTF8(xmlBytes), entries, datSize, spent, clock));
    if (times)
        *times = spent;
    return nullptr;
}

ErrorInfo* PackMix(const String& folder, const String& mixPath, const String& productionCode, unsigned long& datSize,
    PackingTimes* times)
{
    datSize = 0;
    PackingTimes spent;
    StageClock clock;
    std::string bytes;
    ORVEX_TRY(ReadFileBytes(mixPath, bytes));
    const String xmlText = FromUTF8(bytes);
    XML mix;
    ORVEX_TRY(mix.ReadText(xmlText));

    const String separator = BaseFile::GetDirSeparator();
    const String compressed = folder + separator + L"compressed.wav";
    std::vector<TransferEntry> entries;
    std::set<String> packed;
    ErrorInfo* error = nullptr;
    const XMLTag* scenes = mix.GetRoot()->FindNestedTag(L"Scenes");
    // `!error` ends both loops at the first failing take, so compressed.wav is still deleted
    // before that error is returned.
    for (unsigned long s = 0; !error && scenes && s < scenes->GetNestedCount(); ++s) {
        const XMLTag* scene = scenes->GetNestedTag(s);
        for (unsigned long l = 0; !error && l < scene->GetNestedCount(); ++l) {
            const XMLTag* line = scene->GetNestedTag(l);
            if (line->GetName() != L"Line")
                continue;
            if (line->GetAttrCount() < 2)
                return MakeError(L"A line of the mix names no character and line file");
            // For character C and line file F, the entry is named CompressName(C)_F and read from
            // folder/code_CompressName(C)_F.wav.
            const String name = DataManager::CompressName(line->GetAttrValue(0)) + L"_" + line->GetAttrValue(1);
            if (!IsSafeTransferName(name))
                return MakeError(L"A line of the mix names no line file:", name);
            // A line used twice in the mix travels once: the package holds each name once.
            if (packed.insert(name).second)
                error = AddCompressedTake(
                    folder + separator + productionCode + L"_" + name + L".wav", compressed, name, entries);
        }
    }
    DeleteFile(compressed);
    ORVEX_TRY(error);
    spent.compress = clock.Lap();
    ORVEX_TRY(PackEntries(folder, xmlText, entries, datSize, spent, clock));
    if (times)
        *times = spent;
    return nullptr;
}
