// The recording half of the data manager: one recording file per role of the current
// job, listing the member's takes scene by scene, the edits to it, and its upload.
#include "rehearsal/productions/DataManager.h"

#include "audio/wav/WavFile.h"
#include "audio/wav/WavHeaders.h"
#include "foundation/ErrorLog.h"
#include "foundation/PathUtilities.h"
#include "foundation/PortableTime.h"
#include "foundation/TextUtilities.h"
#include "foundation/XML.h"
#include "net/ServerOperations.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/productions/RolePackage.h"
#include "rehearsal/productions/TransferProgressLine.h"
#include "storage/Archives.h"
#include "storage/BaseFile.h"
#include "webforms/DisplayWaitTask.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

using namespace Orvex;

namespace {

// Keys under Settings::kApplication that hold the scene and character currently being recorded.
const wchar_t* const kAudioScene = L"AudioScene";
const wchar_t* const kAudioCharacter = L"AudioCharacter";

String InFolder(const String& folder, const String& name) { return folder + BaseFile::GetDirSeparator() + name; }

// The file name without folder or extension. Example: "folder/take7.wav" gives "take7", the form
// stored in a Line tag.
String TakeName(const String& path)
{
    String extension;
    return RemoveExtension(RemoveLeadPath(path), extension);
}

} // namespace

// The compressed production code and compressed character, joined by "_" with ".xml"; empty when
// there is no current job.
String DataManager::MakeCharacterRecordingXmlFilename(const String& character) const
{
    Lock lock(m_lock);
    if (!m_job)
        return String();
    return CompressName(m_job->ProductionCode()) + L"_" + CompressName(character) + L".xml";
}

// Keeps the loaded recording if it already belongs to this character. Otherwise it reads the
// character's file, and only if that read fails does it create and write a skeleton.
void DataManager::EnsureRecordingXml(const String& character)
{
    const String folder = MakeRecordingXMLFolderpath();
    const String name = MakeCharacterRecordingXmlFilename(character);
    // Without a recording folder, nothing is loaded or created.
    if (folder.IsEmpty())
        return;
    {
        Lock lock(m_lock);
        if (m_recording) {
            XMLTag* held = m_recording->GetRoot()->FindNestedTag(L"CharacterName");
            if (held && held->GetValue() == character)
                return;
        }
        // The new document replaces m_recording only when the read succeeds, so a failed read
        // leaves the old copy until the skeleton replaces it.
        auto document = std::make_unique<XML>(L"RoleRecording");
        ErrorInfo* error = document->ReadFile(folder + BaseFile::GetDirSeparator() + name);
        if (!error) {
            m_recording = std::move(document);
            return;
        }
        LogAndResetError(error);
    }
    // The scope above releases m_lock before this call, because CreateSkeletonRecording takes the
    // lock itself.
    if (ErrorInfo* error = CreateSkeletonRecording(character))
        LogAndResetError(error);
}

ErrorInfo* DataManager::CreateSkeletonRecording(const String& character)
{
    // The folder and name are computed before locking, because MakeCharacterRecordingXmlFilename
    // takes m_lock itself.
    const String folder = MakeRecordingXMLFolderpath();
    const String name = MakeCharacterRecordingXmlFilename(character);
    Lock lock(m_lock);
    if (!m_job)
        return MakeError(L"There is no current job to record");
    auto document = std::make_unique<XML>(L"RoleRecording");
    XMLTag* root = document->GetRoot();
    XMLTag* production = root->NestTag(L"Production");
    production->NestTag(L"Name", m_job->Name());
    production->NestTag(L"OriginalName", m_job->OriginalName());
    production->NestTag(L"ProductionCode", m_job->ProductionCode());
    root->NestTag(L"Status", L"Required");
    root->NestTag(L"CharacterName", character);
    root->NestTag(L"Scenes");
    EnsureFolder(folder);
    ErrorInfo* error = document->Write(folder + BaseFile::GetDirSeparator() + name);
    // The skeleton becomes the loaded recording even when Write failed; the write error is still
    // returned.
    m_recording = std::move(document);
    return error;
}

// Reads the file of the given production code and character, not the loaded recording. A file that
// cannot be read reports the translated "Required" and an empty date.
void DataManager::GetRecordingStatus(const String& character, const String& code, String& status, String& date)
{
    status = L"Required";
    date = String();
    const String folder = MakeRecordingXMLFolderpath();
    XML document(L"RoleRecording");
    ErrorInfo* error = document.ReadFile(
        folder + BaseFile::GetDirSeparator() + CompressName(code) + L"_" + CompressName(character) + L".xml");
    if (error) {
        LogAndResetError(error);
        status = NATIVE(status);
        return;
    }
    XMLTag* root = document.GetRoot();
    if (XMLTag* stored = root->FindNestedTag(L"Status"))
        status = stored->GetValue();
    // A role whose recording has begun is in progress until it is dispatched.
    if (status == L"Required") {
        if (XMLTag* scenes = root->FindNestedTag(L"Scenes")) {
            // A "Required" role with at least one line in any scene is reported as "In Progress".
            for (unsigned long at = 0; at < scenes->GetNestedCount(); ++at) {
                if (scenes->GetNestedTag(at)->GetNestedCount() > 0)
                    status = L"In Progress";
            }
        }
    }
    // Translation comes after the comparisons above, which match the English stored values.
    status = NATIVE(status);
    if (XMLTag* stored = root->FindNestedTag(L"Date"))
        date = stored->GetValue();
}

String DataManager::TakeFolder() const { return MakeRecordingXMLFolderpath(); }

// The caller holds m_lock. The path is built from the current job's code and the "Recordings" job
// folder.
String DataManager::RecordingFileLocked(const String& character) const
{
    if (!m_job)
        return String();
    return InFolder(
        JobFolder(L"Recordings"), CompressName(m_job->ProductionCode()) + L"_" + CompressName(character) + L".xml");
}

void DataManager::AddRecordedLine(const String& name)
{
    if (!HasCurrentJob()) {
        ErrorInfo* error = MakeError(L"A take was recorded without a job to keep it:", name);
        LogAndResetError(error);
        return;
    }
    AddRecordedLineToRecording(name);
}

// The caller holds m_lock. Finds the scene tag matching the kAudioScene setting. With `create`, it
// adds the Scenes and Scene tags that are missing; without it, a missing tag gives null.
XMLTag* DataManager::RecordingSceneLocked(bool create)
{
    if (!m_recording)
        return nullptr;
    XMLTag* root = m_recording->GetRoot();
    XMLTag* scenes = root->FindNestedTag(L"Scenes");
    if (!scenes) {
        if (!create)
            return nullptr;
        scenes = root->NestTag(L"Scenes");
    }
    const String scene = m_app.AppSettings().Get(Settings::kApplication, kAudioScene, String());
    XMLTag* found = scenes->FindNestedTagOnAttrValue(scene, 0);
    if (!found && create)
        found = scenes->NestTag(L"Scene", String(), L"Name", scene);
    return found;
}

// The caller holds m_lock. The target path comes from the loaded document's CharacterName tag
// rather than the character setting.
ErrorInfo* DataManager::WriteRecordingLocked()
{
    if (!m_recording)
        return MakeError(L"There is no recording file to write");
    XMLTag* character = m_recording->GetRoot()->FindNestedTag(L"CharacterName");
    const String path = RecordingFileLocked(character ? character->GetValue() : String());
    if (path.IsEmpty())
        return MakeError(L"There is no current job to record");
    return m_recording->Write(path);
}

void DataManager::EnsureCurrentRecording()
{
    EnsureRecordingXml(m_app.AppSettings().Get(Settings::kApplication, kAudioCharacter, String()));
}

// A take name already in the scene is not added twice. The file is rewritten after each added
// line.
void DataManager::AddRecordedLineToRecording(const String& name)
{
    EnsureCurrentRecording();
    Lock lock(m_lock);
    XMLTag* scene = RecordingSceneLocked(true);
    if (!scene)
        return;
    if (scene->FindNestedTagOnValue(name))
        return;
    scene->NestTag(L"Line", name);
    if (ErrorInfo* error = WriteRecordingLocked())
        LogAndResetError(error);
}

int DataManager::GetNumbLinesFromRecordingXml()
{
    EnsureCurrentRecording();
    Lock lock(m_lock);
    XMLTag* scene = RecordingSceneLocked(false);
    return scene ? static_cast<int>(scene->GetNestedCount()) : 0;
}

// A negative index or one past the last line gives false and leaves `path` unchanged.
bool DataManager::GetLineFromRecordingXml(int index, String& path)
{
    EnsureCurrentRecording();
    Lock lock(m_lock);
    XMLTag* scene = RecordingSceneLocked(false);
    XMLTag* line = scene && index >= 0 ? scene->GetNestedTag(static_cast<unsigned long>(index)) : nullptr;
    if (!line)
        return false;
    path = InFolder(JobFolder(L"Recordings"), line->GetValue() + L".wav");
    return true;
}

VArray<String> DataManager::GetLinesFromRecordingXml()
{
    EnsureCurrentRecording();
    Lock lock(m_lock);
    VArray<String> paths;
    XMLTag* scene = RecordingSceneLocked(false);
    const String folder = JobFolder(L"Recordings");
    for (unsigned long i = 0; scene && i < scene->GetNestedCount(); ++i)
        paths.Add(InFolder(folder, scene->GetNestedTag(i)->GetValue() + L".wav"));
    return paths;
}

// Writes an empty take at `path`, then names it in the scene at `index`. If the audio cannot be
// written, the recording is left untouched.
void DataManager::InsertBlankLineIntoRecordingXmlBefore(int index, const String& path)
{
    // A take of no samples holds the place until the take is recorded into it.
    WavFile blank(2, 48000);
    if (ErrorInfo* error = blank.WriteOut(path)) {
        LogAndResetError(error);
        return;
    }
    EnsureCurrentRecording();
    Lock lock(m_lock);
    XMLTag* scene = RecordingSceneLocked(true);
    if (!scene)
        return;
    const unsigned long count = scene->GetNestedCount();
    // The line is appended, then moved into place. Example: with 3 lines and index 1, it is added
    // at 3 and moved to 1, becoming the second line; an out-of-range index leaves it last.
    scene->NestTag(L"Line", TakeName(path));
    if (index >= 0 && static_cast<unsigned long>(index) < count)
        scene->MoveNestedTag(count, static_cast<unsigned long>(index));
    if (ErrorInfo* error = WriteRecordingLocked())
        LogAndResetError(error);
}

bool DataManager::DeleteLineFromCharacterRecording(int& index)
{
    EnsureCurrentRecording();
    String take;
    {
        Lock lock(m_lock);
        XMLTag* scene = RecordingSceneLocked(false);
        XMLTag* line = scene && index >= 0 ? scene->GetNestedTag(static_cast<unsigned long>(index)) : nullptr;
        if (!line)
            return false;
        take = InFolder(JobFolder(L"Recordings"), line->GetValue() + L".wav");
        line->Remove();
        if (index > 0)
            --index;
        if (ErrorInfo* error = WriteRecordingLocked()) {
            // The file still names the take: keep its audio.
            LogAndResetError(error);
            return true;
        }
    }
    // The audio is deleted only after the file was rewritten without its line, and outside the
    // lock.
    DeleteFile(take);
    return true;
}

// Drops lines whose take is missing or damaged, from the current scene or from every scene. It
// returns how many were dropped, or 0 when none were dropped or the file could not be rewritten,
// in which case no audio is deleted.
int DataManager::RemoveUnusableLines(bool allScenes)
{
    EnsureCurrentRecording();
    VArray<String> removed;
    {
        Lock lock(m_lock);
        if (!m_recording)
            return 0;
        const String folder = JobFolder(L"Recordings");
        std::vector<XMLTag*> scenes;
        if (allScenes) {
            if (XMLTag* all = m_recording->GetRoot()->FindNestedTag(L"Scenes"))
                for (unsigned long i = 0; i < all->GetNestedCount(); ++i)
                    scenes.push_back(all->GetNestedTag(i));
        } else if (XMLTag* scene = RecordingSceneLocked(false)) {
            scenes.push_back(scene);
        }
        for (XMLTag* scene : scenes) {
            // Walking backwards keeps the lines not yet visited at their indices while lines are
            // removed.
            for (unsigned long i = scene->GetNestedCount(); i-- > 0;) {
                XMLTag* line = scene->GetNestedTag(i);
                const String take = InFolder(folder, line->GetValue() + L".wav");
                if (!TakeIsUsable(take)) {
                    removed.Add(take);
                    line->Remove();
                }
            }
        }
        if (removed.IsEmpty())
            return 0;
        if (ErrorInfo* error = WriteRecordingLocked()) {
            LogAndResetError(error);
            return 0;
        }
    }
    for (unsigned long i = 0; i < removed.Count(); ++i)
        DeleteFile(removed[i]);
    return static_cast<int>(removed.Count());
}

// A missing file makes file_size report an error, so it counts as unusable, as does a file no
// longer than the WAVE header.
bool DataManager::TakeIsUsable(const String& path)
{
    // A whole file's header matches its length, so audio after the header is all it needs.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(ToUTF8(path), error);
    return !error && size > WAVEHeader::kBytes && !WavFile::IsCorrupt(path);
}

// Edits the stored file of the given code and character directly. "Dispatched" also stamps the
// local date and time read back by GetRecordingStatus.
void DataManager::UpdateRecordingStatus(const String& character, const String& code, const String& status)
{
    const String path
        = InFolder(MakeRecordingXMLFolderpath(), CompressName(code) + L"_" + CompressName(character) + L".xml");
    XML document(L"RoleRecording");
    ErrorInfo* error = document.ReadFile(path);
    if (!error) {
        XMLTag* root = document.GetRoot();
        XMLTag* stored = root->FindNestedTag(L"Status");
        if (!stored)
            stored = root->NestTag(L"Status");
        stored->SetValue(status);
        if (status == L"Dispatched") {
            XMLTag* date = root->FindNestedTag(L"Date");
            if (!date)
                date = root->NestTag(L"Date");
            const UTCTime now = UTCTime::GetTimeNow();
            date->SetValue(now.LocalYMD() + L" - " + now.LocalHM());
        }
        error = document.Write(path);
    }
    if (error) {
        LogAndResetError(error);
        return;
    }
    // The loaded copy of this role follows the file.
    Lock lock(m_lock);
    // Dropping the loaded copy makes the next EnsureRecordingXml reread the updated file, instead
    // of writing back the old status.
    if (m_recording) {
        XMLTag* held = m_recording->GetRoot()->FindNestedTag(L"CharacterName");
        if (held && held->GetValue() == character)
            m_recording.reset();
    }
}

// Cleans, packs and uploads the current character's recording behind the wait page's countdown,
// with m_uploading set until the transfer ends. On failure the user sees a message box and the
// error is returned; on success, nullptr.
ErrorInfo* DataManager::PackageAndSendRecordingXml()
{
    const String character = m_app.AppSettings().Get(Settings::kApplication, kAudioCharacter, String());
    const std::optional<Production> job = CurrentJob();
    if (!job)
        return MakeError(L"There is no current job to send recordings of");
    DisplayWaitTask& waitPage = m_app.WaitPage();
    waitPage.StartRunningCountdown(NATIVE(L"Upload of recordings for character: ") + HtmlEscape(character) + L".<br />"
        + NATIVE(L"This may take some time."));
    m_uploading = true;

    // A take that was never recorded or is damaged does not go to the director.
    EnsureRecordingXml(character);
    (void)RemoveUnusableLines(true);
    const String folder = MakeRecordingXMLFolderpath();
    const String fileName = MakeCharacterRecordingXmlFilename(character);
    const String xmlPath = InFolder(folder, fileName);
    String message1 = NATIVE(L"A recording is newly available. Production, Character and Scenes: ") + job->Name()
        + L", " + character;
    {
        // The loaded recording is the file, usable lines only.
        Lock lock(m_lock);
        XMLTag* scenes = m_recording ? m_recording->GetRoot()->FindNestedTag(L"Scenes") : nullptr;
        for (unsigned long i = 0; scenes && i < scenes->GetNestedCount(); ++i) {
            XMLTag* scene = scenes->GetNestedTag(i);
            // A scene's first attribute, its name, is added to the notification text.
            if (scene->GetAttrCount() > 0)
                message1 << L", " << scene->GetAttrValue(0);
        }
    }

    unsigned long datSize = 0;
    ErrorInfo* error = PackRoleRecording(folder, xmlPath, datSize, nullptr);
    if (!error) {
        // Dropping the last four characters removes ".xml" from the file name.
        error = SendRecordings(m_app.Exchanges(), m_app.Profile().Identity(), folder, fileName.Left(fileName.Len() - 4),
            job->Name(), job->ProductionCode(), character, message1,
            NATIVE(L"Go to the Cuemora app MORE tab to collect it."),
            TransferProgressLine(waitPage, String(), L"Sending part"));
    }
    m_uploading = false;
    waitPage.StopRunningCountdown();
    if (error) {
        // A copy is logged and reset, so `error` itself stays valid for the caller.
        ErrorInfo* logged = MakeError(error->Text());
        LogAndResetError(logged);
        m_app.MsgBox(NATIVE(
            L"There was a problem uploading your recordings. Please check your internet connection and try again"));
        return error;
    }
    m_app.MsgBox(HtmlEscape(character)
        + NATIVE(
            L": upload successful. To upload recordings for another role, first select Change Scene or Character"));
    return nullptr;
}
