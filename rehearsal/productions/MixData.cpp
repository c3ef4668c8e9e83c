// The mixing half of the data manager: the director puts the collected lines of the
// current production in speaking order, scene by scene, into the production's mix, and
// sends the mix to the server for the cast and crew.
#include "rehearsal/productions/DataManager.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "foundation/XML.h"
#include "net/ServerOperations.h"
#include "net/TransferPackage.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/productions/ProductionDocument.h"
#include "rehearsal/productions/RolePackage.h"
#include "rehearsal/productions/TransferProgressLine.h"
#include "storage/Archives.h"
#include "storage/BaseFile.h"
#include "storage/FileBytes.h"
#include "storage/FormatableTextFile.h"
#include "storage/LineParsableFile.h"
#include "webforms/DisplayWaitTask.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

using namespace Orvex;

namespace {

// Settings keys. The mixer pair names the scene and character the director is browsing; the audio
// pair names the ones being recorded, as AcceptCurrentJobInvitation stores them.
const wchar_t* const kMixerScene = L"MixerScene";
const wchar_t* const kMixerCharacter = L"MixerCharacter";
const wchar_t* const kAudioScene = L"AudioScene";
const wchar_t* const kAudioCharacter = L"AudioCharacter";
// A per-production file in the mix folder holding the next unmixed line index for each scene and
// character.
const wchar_t* const kNextLinesName = L"nextlines.cfg";
const wchar_t* const kNextLinesSeparator = L"+++";

String InFolder(const String& folder, const String& name) { return folder + BaseFile::GetDirSeparator() + name; }

// False for folders, and also when the check itself fails.
bool FileExists(const String& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(ToUTF8(path), error);
}

// Lines "scene+++character+++index". The character is a compressed name and the index a
// number, so the line is split at its last two separators: a scene may hold "+++".
ErrorInfo* ReadNextLines(const String& path, std::map<String, std::map<String, int>>& next)
{
    LineParsableFile file(path);
    ORVEX_TRY(file.Open());
    const String separator = kNextLinesSeparator;
    String line;
    ErrorInfo* error = nullptr;
    // Reading stops once NextLine returns zero or less. Any error it sets is returned, and the
    // lines read up to that point stay in `next`.
    while (file.NextLine(line, error) > 0) {
        // Example: "A+++B+++Ham+++3" splits at its last separator into index 3 and head
        // "A+++B+++Ham", then at the head's last separator into scene "A+++B" and character "Ham".
        // Lines with fewer than two separators are skipped.
        const long last = line.FindLast(separator);
        if (last < 0)
            continue;
        const String head = line.Left(static_cast<unsigned long>(last));
        const long middle = head.FindLast(separator);
        if (middle < 0)
            continue;
        int index = 0;
        line.Mid(static_cast<unsigned long>(last) + separator.Len()) >> index;
        next[head.Left(static_cast<unsigned long>(middle))]
            [head.Mid(static_cast<unsigned long>(middle) + separator.Len())]
            = index;
    }
    return error;
}

ErrorInfo* WriteNextLines(const String& path, const std::map<String, std::map<String, int>>& next)
{
    FormatableTextFile file(path);
    ORVEX_TRY(file.Open(false));
    // The maps are ordered, so lines are written sorted by scene, then by character.
    for (const auto& [scene, characters] : next) {
        for (const auto& [character, index] : characters)
            file << scene << kNextLinesSeparator << character << kNextLinesSeparator << index << L"\r\n";
    }
    // Without a terminator: the file is plain lines. A failed write leaves the old file.
    ORVEX_TRY(file.FlushFile(false, BaseFile::kUTF8));
    return file.Close();
}

// The "Scene" element of `scene` under the document's "Scenes", or null.
XMLTag* SceneElement(const XML& document, const String& scene)
{
    XMLTag* scenes = document.GetRoot()->FindNestedTag(L"Scenes");
    return scenes ? scenes->FindNestedTagOnAttrValue(scene, 0) : nullptr;
}

// A mix line names its character, then its line file.
bool IsMixLine(const XMLTag& line) { return line.GetName() == L"Line" && line.GetAttrCount() >= 2; }

unsigned long CountMixLines(const XMLTag& scene)
{
    unsigned long count = 0;
    // Only children named "Line" are counted; any other children of the scene are ignored.
    for (unsigned long i = 0; i < scene.GetNestedCount(); ++i) {
        if (scene.GetNestedTag(i)->GetName() == L"Line")
            ++count;
    }
    return count;
}

} // namespace

String DataManager::MixFolderLocked() const
{
    // The Locked helpers expect m_lock to be held. The folder is the user-data "Mixings" folder
    // plus the production code; it is empty when there is no production.
    if (!m_production)
        return String();
    return InFolder(InUserData(L"Mixings"), m_production->ProductionCode());
}

String DataManager::MixFileLocked() const
{
    if (!m_production)
        return String();
    return InFolder(MixFolderLocked(), m_production->ProductionCode() + L"_mix.xml");
}

String DataManager::MixLineWavLocked(const String& character, const String& file) const
{
    if (!m_production)
        return String();
    // For code "AB12" and file "7" the path is the mix folder, then "AB12_", the compressed
    // character name, and "_7.wav".
    return InFolder(
        MixFolderLocked(), m_production->ProductionCode() + L"_" + CompressName(character) + L"_" + file + L".wav");
}

String DataManager::MakeMixXMLFilepath() const
{
    Lock lock(m_lock);
    return MixFileLocked();
}

void DataManager::LoadNextLinesFile()
{
    Lock lock(m_lock);
    LoadNextLinesFileLocked();
}

void DataManager::LoadNextLinesFileLocked()
{
    // Cleared first so no indexes from an earlier production survive. A failed read also drops the
    // partial result and is logged.
    m_unmixedLines.clear();
    // Lines are collected only for a production the server knows, by its code.
    if (!m_production || m_production->ProductionCode().IsEmpty())
        return;
    if (ErrorInfo* error = ReadNextLines(InFolder(MixFolderLocked(), kNextLinesName), m_unmixedLines)) {
        m_unmixedLines.clear();
        LogAndResetError(error);
    }
}

void DataManager::UpdateNextLinesFile(String scene, String character, int index)
{
    Lock lock(m_lock);
    UpdateNextLinesFileLocked(scene, character, index);
}

void DataManager::UpdateNextLinesFileLocked(const String& scene, const String& character, int index)
{
    const String folder = MixFolderLocked();
    if (folder.IsEmpty())
        return;
    const String path = InFolder(folder, kNextLinesName);
    // The file, not the indexes held here, is the base: those move as the director browses
    // a character's lines, and only a used line moves the file.
    NextLines stored;
    // A missing or unreadable file starts from no indexes, and nothing is logged.
    if (ErrorInfo* missing = ReadNextLines(path, stored)) {
        delete missing;
        stored.clear();
    }
    // Keyed by compressed name, the same key ReadNextLines and TakeUpCharacterLine use.
    stored[scene][CompressName(character)] = index;
    EnsureFolder(folder);
    if (ErrorInfo* error = WriteNextLines(path, stored))
        LogAndResetError(error);
}

ErrorInfo* DataManager::ReadCollectedRecordingLocked(const String& character, XML& recording)
{
    if (!m_production)
        return MakeError(L"There is no current production to mix");
    // A character's collected recording is the file code_character.xml in the mix folder.
    return recording.ReadFile(
        InFolder(MixFolderLocked(), m_production->ProductionCode() + L"_" + CompressName(character) + L".xml"));
}

ErrorInfo* DataManager::OpenMixForChangeLocked()
{
    if (!m_production)
        return MakeError(L"There is no current production to mix");
    const String path = MixFileLocked();
    const String rootName = m_production->ProductionCode() + L"_mix";
    // A different production gives a different path, so the mix object is rebuilt and the
    // next-line indexes are reloaded for it.
    if (!m_mix || m_mixPath != path) {
        m_mix = std::make_unique<XML>(rootName);
        m_mixPath = path;
        LoadNextLinesFileLocked();
    }
    // The file is the mix: a change always starts from what was last written.
    if (ErrorInfo* error = m_mix->ReadFile(path)) {
        // No mix yet (nothing to report), or one that cannot be read: a new mix replaces it.
        if (FileExists(path))
            LogAndResetError(error);
        else
            delete error;
        m_mix = std::make_unique<XML>(rootName);
    }
    // After this step m_mix has a Scenes element for SceneElement to search.
    XMLTag* scenes = FindOrAppend(m_mix->GetRoot(), L"Scenes");
    // Scenes the director adds later do not join a mix already begun.
    if (scenes->GetNestedCount() == 0) {
        for (const String& scene : m_production->Scenes())
            scenes->NestTag(L"Scene", String(), L"Name", scene);
    }
    return nullptr;
}

ErrorInfo* DataManager::AppendLineToMix(String scene, String character, String file)
{
    return AddLineToMix(scene, character, file, MixPlace::End);
}

ErrorInfo* DataManager::InsertLineToMix(String scene, String character, String file)
{
    return AddLineToMix(scene, character, file, MixPlace::InsertPosition);
}

ErrorInfo* DataManager::AddLineToMix(const String& scene, const String& character, const String& file, MixPlace place)
{
    // The line travels as an entry of the mix's package: it must be a plain name.
    if (!IsSafeTransferName(CompressName(character) + L"_" + file))
        return MakeError(L"The line cannot go into the mix:", file);
    // The lock is taken only after the name check, which uses no shared state.
    Lock lock(m_lock);
    const String wav = MixLineWavLocked(character, file);
    if (wav.IsEmpty())
        return MakeError(L"There is no current production to mix");
    // A mix never names a line it cannot play or send.
    if (!FileExists(wav))
        return MakeError(L"The line to mix is not in the mix folder:", wav);
    ORVEX_TRY(OpenMixForChangeLocked());
    XMLTag* sceneElement = SceneElement(*m_mix, scene);
    if (!sceneElement)
        return MakeError(L"The mix has no scene", scene);
    XMLTag* line = nullptr;
    if (place == MixPlace::InsertPosition) {
        const unsigned long count = sceneElement->GetNestedCount();
        // A negative position inserts at the front, and a position past the end appends: with 3
        // children, position 5 becomes index 3, the end. The position counts every child of the
        // scene, not only lines.
        const unsigned long at = m_mixerInsertPosition < 0 ? 0 : static_cast<unsigned long>(m_mixerInsertPosition);
        line = sceneElement->NestTagBeforeIndex(L"Line", std::min(at, count));
    } else {
        line = sceneElement->NestTag(L"Line");
    }
    // Character goes before File, because readers take attribute 0 as the character and attribute
    // 1 as the file.
    line->AddAttr(L"Character", character);
    line->AddAttr(L"File", file);
    // Should the write fail, the next change starts from the file again, without this line.
    return m_mix->Write(m_mixPath);
}

void DataManager::SetMixerInsertPosition(int position)
{
    Lock lock(m_lock);
    m_mixerInsertPosition = position;
}

int DataManager::MixerInsertPosition() const
{
    Lock lock(m_lock);
    return m_mixerInsertPosition;
}

ErrorInfo* DataManager::AddRecordedLineToMix(String file)
{
    Settings& settings = m_app.AppSettings();
    // Uses the recording scene and character, not the mixer's, so a freshly recorded line goes to
    // the end of the scene it was recorded for.
    return AppendLineToMix(settings.Get(Settings::kApplication, kAudioScene, String()),
        settings.Get(Settings::kApplication, kAudioCharacter, String()), file);
}

String DataManager::CharacterLine(int step)
{
    // Only the sign of step matters: -3 steps back one line, and 0 stays.
    return TakeUpCharacterLine(step < 0 ? MixerStep::Back : step > 0 ? MixerStep::Forward : MixerStep::Stay);
}

String DataManager::CharacterLastLine() { return TakeUpCharacterLine(MixerStep::Last); }

String DataManager::TakeUpCharacterLine(MixerStep step)
{
    Settings& settings = m_app.AppSettings();
    const String scene = settings.Get(Settings::kApplication, kMixerScene, String());
    const String character = settings.Get(Settings::kApplication, kMixerCharacter, String());
    if (scene.IsEmpty() || character.IsEmpty())
        return String();
    const String compressed = CompressName(character);
    Lock lock(m_lock);
    // Indexes are kept per scene, keyed by compressed character name; operator[] creates the
    // scene's map on first use.
    std::map<String, int>& indexes = m_unmixedLines[scene];

    XML recording(L"RoleRecording");
    std::unique_ptr<ErrorInfo> unreadable(ReadCollectedRecordingLocked(character, recording));
    const XMLTag* lines = unreadable ? nullptr : SceneElement(recording, scene);
    const int count = lines ? static_cast<int>(lines->GetNestedCount()) : 0;

    int index = 0;
    const auto entry = indexes.find(compressed);
    if (entry == indexes.end()) {
        indexes[compressed] = 0;
    } else {
        index = entry->second;
        switch (step) {
        case MixerStep::Back:
            if (index < 1)
                return String();
            --index;
            break;
        case MixerStep::Forward:
            // With 4 lines, Forward from index 2 gives 3, while Forward from 3 returns empty and
            // leaves the index unchanged. With no lines, Forward always returns empty.
            if (index >= count - 1)
                return String();
            ++index;
            break;
        case MixerStep::Last:
            // Gives 0 when the scene has no lines.
            index = std::max(count - 1, 0);
            break;
        case MixerStep::Stay:
            break;
        }
    }
    // An unreadable recording is logged only here, after the step is worked out, and the moved
    // index is not stored.
    if (unreadable) {
        ErrorInfo* error = unreadable.release();
        LogAndResetError(error);
        return String();
    }
    // Stored in memory only: browsing does not move the file, while AdvanceCharacterToNextLine
    // does.
    indexes[compressed] = index;
    const XMLTag* line = lines ? lines->GetNestedTag(static_cast<unsigned long>(index)) : nullptr;
    if (!line)
        return String();
    // m_mixerLine keeps the line's file name, which MixerLine reads back; the value returned is
    // that line's WAV path.
    m_mixerLine = line->GetValue();
    return MixLineWavLocked(character, m_mixerLine);
}

String DataManager::MixerLine() const
{
    Lock lock(m_lock);
    return m_mixerLine;
}

int DataManager::GetNumbMixSourceLinesFromXml()
{
    Settings& settings = m_app.AppSettings();
    const String scene = settings.Get(Settings::kApplication, kMixerScene, String());
    const String character = settings.Get(Settings::kApplication, kMixerCharacter, String());
    if (scene.IsEmpty() || character.IsEmpty())
        return 0;
    Lock lock(m_lock);
    XML recording(L"RoleRecording");
    if (ErrorInfo* error = ReadCollectedRecordingLocked(character, recording)) {
        LogAndResetError(error);
        return 0;
    }
    const XMLTag* lines = SceneElement(recording, scene);
    // Counts every child of the scene in the character's collected recording; gives 0 when the
    // scene is absent.
    return lines ? static_cast<int>(lines->GetNestedCount()) : 0;
}

void DataManager::AdvanceCharacterToNextLine()
{
    Settings& settings = m_app.AppSettings();
    const String scene = settings.Get(Settings::kApplication, kMixerScene, String());
    const String character = settings.Get(Settings::kApplication, kMixerCharacter, String());
    if (scene.IsEmpty() || character.IsEmpty())
        return;
    const String compressed = CompressName(character);
    Lock lock(m_lock);
    XML recording(L"RoleRecording");
    if (ErrorInfo* error = ReadCollectedRecordingLocked(character, recording)) {
        LogAndResetError(error);
        return;
    }
    const XMLTag* lines = SceneElement(recording, scene);
    std::map<String, int>& indexes = m_unmixedLines[scene];
    const auto entry = indexes.find(compressed);
    const int index = entry == indexes.end() ? 0 : entry->second;
    // The last line stays offered: the director may want it again.
    if (!lines || static_cast<int>(lines->GetNestedCount()) <= index + 1)
        return;
    // Example: with 4 lines, index 2 moves to 3 both in memory and in the file; at index 3 nothing
    // changes.
    indexes[compressed] = index + 1;
    UpdateNextLinesFileLocked(scene, character, index + 1);
}

int DataManager::GetNumbMixLinesFromXml(String scene)
{
    Lock lock(m_lock);
    if (!m_production)
        return 0;
    XML mix;
    // The mix is read fresh from the file, not taken from m_mix, and any read error gives 0
    // without logging.
    if (ErrorInfo* error = mix.ReadFile(MixFileLocked())) {
        delete error;
        return 0;
    }
    // With a scene, counts that scene's lines; with none, counts the lines of every scene.
    if (!scene.IsEmpty()) {
        const XMLTag* found = SceneElement(mix, scene);
        return found ? static_cast<int>(CountMixLines(*found)) : 0;
    }
    unsigned long count = 0;
    if (const XMLTag* scenes = mix.GetRoot()->FindNestedTag(L"Scenes")) {
        for (unsigned long i = 0; i < scenes->GetNestedCount(); ++i)
            count += CountMixLines(*scenes->GetNestedTag(i));
    }
    return static_cast<int>(count);
}

int DataManager::MixLineIndex()
{
    const String scene = m_app.AppSettings().Get(Settings::kApplication, kMixerScene, String());
    if (scene.IsEmpty())
        return -1;
    Lock lock(m_lock);
    // The current index into the scene's mix lines, as set by GetLineFromProvisionalMix,
    // GetLinesFromProvisionalMix and RemoveCurrentMixLine.
    return m_mixedLines[scene];
}

bool DataManager::GetLineFromProvisionalMix(int index, String& path)
{
    const String scene = m_app.AppSettings().Get(Settings::kApplication, kMixerScene, String());
    if (scene.IsEmpty() || index < 0)
        return false;
    Lock lock(m_lock);
    if (!m_production)
        return false;
    XML mix;
    if (ErrorInfo* error = mix.ReadFile(MixFileLocked())) {
        delete error;
        return false;
    }
    const XMLTag* found = SceneElement(mix, scene);
    // index counts every child of the scene. A child that is not a full mix line gives false and
    // leaves the current index as it was.
    const XMLTag* line = found ? found->GetNestedTag(static_cast<unsigned long>(index)) : nullptr;
    if (!line || !IsMixLine(*line))
        return false;
    path = MixLineWavLocked(line->GetAttrValue(0), line->GetAttrValue(1));
    // Recorded as current, so RemoveCurrentMixLine removes this line.
    m_mixedLines[scene] = index;
    return true;
}

VArray<String> DataManager::GetLinesFromProvisionalMix()
{
    VArray<String> paths;
    const String scene = m_app.AppSettings().Get(Settings::kApplication, kMixerScene, String());
    if (scene.IsEmpty())
        return paths;
    Lock lock(m_lock);
    if (!m_production)
        return paths;
    XML mix;
    if (ErrorInfo* error = mix.ReadFile(MixFileLocked())) {
        delete error;
        return paths;
    }
    const XMLTag* found = SceneElement(mix, scene);
    for (unsigned long i = 0; found && i < found->GetNestedCount(); ++i) {
        const XMLTag* line = found->GetNestedTag(i);
        if (IsMixLine(*line))
            paths.Add(MixLineWavLocked(line->GetAttrValue(0), line->GetAttrValue(1)));
    }
    // Played from the first line on: a later step or change starts there.
    if (!paths.IsEmpty())
        m_mixedLines[scene] = 0;
    return paths;
}

void DataManager::RemoveCurrentMixLine()
{
    const String scene = m_app.AppSettings().Get(Settings::kApplication, kMixerScene, String());
    if (scene.IsEmpty())
        return;
    Lock lock(m_lock);
    // The line most recently set as current by the provisional-mix methods.
    const int index = m_mixedLines[scene];
    if (index < 0)
        return;
    // The mix is reopened from the file, so the removal applies to the last written mix.
    if (ErrorInfo* error = OpenMixForChangeLocked()) {
        LogAndResetError(error);
        return;
    }
    XMLTag* found = SceneElement(*m_mix, scene);
    XMLTag* line = found ? found->GetNestedTag(static_cast<unsigned long>(index)) : nullptr;
    if (!line)
        return;
    // Example: in a scene with 3 lines, removing index 2 leaves 2 lines, equal to the index, so
    // index 1 becomes current. Removing the only line sets -1, which makes the next call return
    // early.
    line->Remove();
    // The line after the removed one is current now; after the scene's last, the one before.
    if (static_cast<unsigned long>(index) == found->GetNestedCount())
        m_mixedLines[scene] = index - 1;
    if (ErrorInfo* error = m_mix->Write(m_mixPath))
        LogAndResetError(error);
}

ErrorInfo* DataManager::PackageAndSendMix()
{
    std::optional<Production> production;
    String folder;
    String mixPath;
    {
        // The production and paths are copied under the lock, so packing and the upload run
        // without holding it.
        Lock lock(m_lock);
        if (!m_production)
            return MakeError(L"There is no current production to send the mix of");
        production = *m_production;
        folder = MixFolderLocked();
        mixPath = MixFileLocked();
    }
    DisplayWaitTask& waitPage = m_app.WaitPage();
    waitPage.StartRunningCountdown(
        NATIVE(L"Sending audio mix.") + L"<br />" + NATIVE(L"The upload may take some time."));
    // m_uploading is true only while the mix is being packed and sent.
    m_uploading = true;
    unsigned long datSize = 0;
    ErrorInfo* packing = PackMix(folder, mixPath, production->ProductionCode(), datSize, nullptr);
    ErrorInfo* sending = nullptr;
    // Sending is attempted only when packing succeeded.
    if (!packing) {
        sending = SendMix(m_app.Exchanges(), m_app.Profile().Identity(), folder, production->ProductionCode(),
            production->Name(), production->ProductionCode(),
            NATIVE(L"A production audio mix is newly available, ready for your use. Production name: "),
            NATIVE(L"Go to the Cuemora app MORE tab and select the 'Play Production Mix' button to collect it."),
            TransferProgressLine(waitPage, String(), L"Sending part"));
    }
    m_uploading = false;
    waitPage.StopRunningCountdown();
    // A packing error goes back to the caller. A sending error is logged and shown to the user,
    // and the call then returns no error.
    if (packing)
        return packing;
    if (sending) {
        // The cause goes to the log; the user can only try again.
        LogAndResetError(sending);
        m_app.MsgBox(
            NATIVE(L"There was a problem uploading your mix. Please check your internet connection and try again"));
        return nullptr;
    }
    m_app.MsgBox(NATIVE(L"Mix uploaded successfully. The cast and crew will be informed by email that a new "
                        L"production audio mix is available for download."));
    return nullptr;
}
