// The playback half of the data manager: the lines of a scene of the member's downloaded
// mix, chosen and ordered as the rehearsal player plays them.
#include "rehearsal/productions/DataManager.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "foundation/XML.h"
#include "net/TransferPackage.h"
#include "storage/BaseFile.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

using namespace Orvex;

namespace {

String InFolder(const String& folder, const String& name) { return folder + BaseFile::GetDirSeparator() + name; }

// Every line of the scene whose file is a plain name in the playback folder. The mix comes
// from the network: a line naming anything else is only reported, by its place, so that
// nothing of its text reaches a path or the log.
std::vector<PlaybackLine> SceneLines(const XML& document, const String& scene, const String& folder, const String& code,
    std::vector<ErrorInfo*>& refused)
{
    std::vector<PlaybackLine> lines;
    const XMLTag* scenes = document.GetRoot()->FindNestedTag(L"Scenes");
    const XMLTag* element = scenes ? scenes->FindNestedTagOnAttrValue(scene, 0) : nullptr;
    for (unsigned long i = 0; element && i < element->GetNestedCount(); ++i) {
        const XMLTag* line = element->GetNestedTag(i);
        const String compressed
            = line->GetAttrCount() >= 2 ? DataManager::CompressName(line->GetAttrValue(0)) : String();
        if (!IsSafeTransferName(compressed) || !IsSafeTransferName(line->GetAttrValue(1))) {
            refused.push_back(MakeError(
                L"A line of the playback names no plain line file, in " + scene + L", line", static_cast<int>(i + 1)));
            continue;
        }
        lines.push_back({ line->GetAttrValue(0),
            InFolder(folder, code + L"_" + compressed + L"_" + line->GetAttrValue(1) + L".wav") });
    }
    return lines;
}

// Without stage business, each of the character's lines with at most `cues` lines before
// it; nothing after his last line.
std::vector<PlaybackLine> CueSelection(std::vector<PlaybackLine> lines, const String& character, int cues)
{
    std::erase_if(lines, [](const PlaybackLine& line) { return line.character == PlaybackLine::kStageManager; });
    const auto most = static_cast<std::size_t>(cues);
    std::vector<bool> keep(lines.size());
    std::optional<std::size_t> next;
    // Walked backwards, so that the character's next line is known at each line.
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (lines[i].character == character)
            next = i;
        keep[i] = next && *next - i <= most;
    }
    std::vector<PlaybackLine> kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (keep[i])
            kept.push_back(std::move(lines[i]));
    }
    return kept;
}

// Groups of the lines since the previous group and one run of the character's lines, the
// last group first, then the last two, and so on up to all of them.
std::vector<PlaybackLine> MatheticSelection(const std::vector<PlaybackLine>& lines, const String& character)
{
    // Where each group ends; lines after the last run belong to none.
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool runEnds = i + 1 == lines.size() || lines[i + 1].character != character;
        if (lines[i].character == character && runEnds)
            ends.push_back(i + 1);
    }
    std::vector<PlaybackLine> rehearsed;
    for (std::size_t first = ends.size(); first-- > 0;) {
        const std::size_t from = first == 0 ? 0 : ends[first - 1];
        rehearsed.insert(rehearsed.end(), lines.begin() + static_cast<std::ptrdiff_t>(from),
            lines.begin() + static_cast<std::ptrdiff_t>(ends.back()));
    }
    return rehearsed;
}

} // namespace

std::vector<PlaybackLine> DataManager::GetPlaybackLines(
    const String& scene, const String& character, bool /*speakBusiness*/, int cueLines, bool mathetic)
{
    String code;
    String folder;
    {
        Lock lock(m_lock);
        if (!m_job)
            return {};
        code = m_job->ProductionCode();
        folder = JobFolder(L"Playbacks");
    }
    // A newer download under the same code replaces the file: its size and time tell.
    const String path = InFolder(folder, code + L".xml");
    const std::filesystem::path file = ToUTF8(path);
    std::error_code sizeError;
    std::error_code timeError;
    const std::uintmax_t size = std::filesystem::file_size(file, sizeError);
    const std::int64_t writeTime = std::filesystem::last_write_time(file, timeError).time_since_epoch().count();

    ErrorInfo* unreadable = nullptr;
    std::vector<ErrorInfo*> refused;
    std::vector<PlaybackLine> lines;
    if (sizeError || timeError) {
        unreadable = MakeError(L"Unable to read the playback document", path);
    } else {
        Lock lock(m_lock);
        if (!m_playback || m_playbackCode != code || m_playbackSize != size || m_playbackWriteTime != writeTime) {
            m_playback.reset();
            auto document = std::make_unique<XML>();
            unreadable = document->ReadFile(path);
            if (!unreadable) {
                m_playback = std::move(document);
                m_playbackCode = code;
                m_playbackSize = size;
                m_playbackWriteTime = writeTime;
            }
        }
        if (m_playback)
            lines = SceneLines(*m_playback, scene, folder, code, refused);
    }
    LogAndResetError(unreadable);
    for (ErrorInfo* error : refused)
        LogAndResetError(error);

    const int cues = mathetic && cueLines < 1 ? 1 : cueLines;
    if (cues <= 0)
        return lines;
    lines = CueSelection(std::move(lines), character, cues);
    return mathetic ? MatheticSelection(lines, character) : lines;
}
