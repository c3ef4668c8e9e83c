#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/Map.h"
#include "foundation/String.h"
#include "foundation/VArray.h"
#include "rehearsal/audio/PlaybackLine.h"
#include "rehearsal/audio/TakeStore.h"
#include "rehearsal/productions/Production.h"
#include "rehearsal/productions/SetupProgress.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Orvex {
class XML;
class XMLTag;
}
class AppServices;

// The production and job data of the running application: the list of the productions
// the user directs and of the jobs he holds, and the one production or job that is
// current, with its files in the user data folder. Every change to the current
// production goes to its working file at once: single changes are made in place in the
// file, removals and reorderings rewrite it from the model; the model keeps a change
// whose write failed (the failure is logged).
//
// Owned by the application; used from the form queue thread, the start-up task and the
// UI thread (the tabs). Its own lock guards the lists and the current production; it is
// never held while the server or the user is waited for.
class DataManager final : public TakeStore {
public:
    static constexpr const wchar_t* kProductionsListName = L"ProductionNames";
    static constexpr const wchar_t* kJobsListName = L"JobNames";

    explicit DataManager(AppServices& app);
    ~DataManager();

    DataManager(const DataManager&) = delete;
    DataManager& operator=(const DataManager&) = delete;

    // A name as a file-name stem: ASCII letters and digits only, case kept.
    static Orvex::String CompressName(const Orvex::String& name);
    // The parts of a productions-list entry: the current name before its first "+" and the
    // original name after it (the whole entry for both when it has none).
    static Orvex::String CurrentNameOfEntry(const Orvex::String& entry);
    static Orvex::String OriginalNameOfEntry(const Orvex::String& entry);
    // The job's name in a jobs-list entry: the text before " PC: ".
    static Orvex::String JobNameOfEntry(const Orvex::String& entry);

    SetupProgress& Progress() { return m_progress; }

    // Lists.
    // The productions list from the settings, or, when there it is empty, from the server.
    // Errors are logged.
    void EnsureProductionsList();
    void LoadJobsList();
    bool UserHasProductions() const;
    bool UserHasJobs() const;
    // Entries "current name+original name", newest first.
    Orvex::VArray<Orvex::String> ProductionsList() const;
    bool ProductionExists(const Orvex::String& entry) const;
    // The original name of the listed production whose current name is `name`, else empty.
    Orvex::String OriginalFromCurrentName(const Orvex::String& name) const;

    // The current production.
    bool HasCurrentProduction() const;
    Orvex::String GetCurrProductionName() const;
    // A copy of the current production, for composing pages without holding the lock.
    std::optional<Production> CurrentProduction() const;
    Orvex::String ProductionFilePath() const;
    Orvex::String CommittedFilePath() const;
    // The folder of the current production's mix ("Mixings" / production code), or empty
    // without a current production. Not created.
    Orvex::String MakeMixXMLFolderpath() const;

    // Makes a new production current and writes its file; its set-up starts afresh.
    void AddNewProduction(Orvex::String name, Orvex::String writer, Orvex::String book);
    // Renames the current production, moving its list entry to the end; its files keep
    // the original name.
    void ChangeProductionName(Orvex::String newName);
    void SetWriterAndBook(Orvex::String writer, Orvex::String book);
    void SetProductionCode(Orvex::String code);
    // Makes the production with this original name current, from its working file or, when
    // that cannot be read, from the server (which also gives the committed copy).
    [[nodiscard]] Orvex::ErrorInfo* LoadProduction(Orvex::String originalName);
    // Writes the whole current production to its working file.
    [[nodiscard]] Orvex::ErrorInfo* UpdateCurrentProductionFile();

    // Changes to the current production. Those answering a bool answer true (and change
    // nothing) when the thing exists already.
    bool AddCharacterToCurrentProduction(Orvex::String character);
    // The character leaves the list, and every assignment to it leaves its actor.
    void RemoveCharacterAndAssignments(const Orvex::String& character);
    bool CharacterInCurrentProduction(const Orvex::String& character) const;
    bool PersonnelAlreadyInCurrentProduction(const Orvex::String& name) const;
    // The name of the person with this address, else empty.
    Orvex::String PersonnelEmailAlreadyInCurrentProduction(const Orvex::String& email) const;
    void AddPersonToCurrentProduction(Orvex::String name, Orvex::String email);
    void ChangeEmailForCurrentProduction(const Orvex::String& name, Orvex::String email);
    // Hands each character the person is principal for to its next actor, then removes him.
    void RemovePerson(const Orvex::String& name);
    bool AddSceneToCurrentProduction(Orvex::String scene);
    void RemoveScene(const Orvex::String& scene);
    // The scene's new index (its old one when it did not move, -1 when absent).
    long MoveSceneUp(const Orvex::String& scene);
    long MoveSceneDown(const Orvex::String& scene);
    // Flips a backstage role ("SM", "ASM", "Lights", "Sound", "Props") or the acting
    // assignment to a character of the person at `personIndex`. A new assignment is the
    // principal when the character has none, else an alternate.
    void ToggleRoleInCurrentProduction(const Orvex::String& role, long personIndex);
    // "Principal" (taken from whoever had it), "Understudy", or anything else for an
    // alternate, for the person at `personIndex` in the character at `characterIndex`.
    void ChangeSelectedRoleStatus(const Orvex::String& status, long personIndex, long characterIndex);

    // Jobs: the productions the user takes part in, each received from the server.
    // Entries "job name PC: production code crew code", newest first.
    Orvex::VArray<Orvex::String> JobsList() const;
    bool HasCurrentJob() const;
    Orvex::String GetCurrJobName() const;
    // A copy of the current job, whose personnel is the user alone.
    std::optional<Production> CurrentJob() const;
    // Makes the job of that name current from its file; the current production ends.
    [[nodiscard]] Orvex::ErrorInfo* LoadJob(Orvex::String jobName);
    // Asks the server for the job the two codes (cleaned) give, keeps it as the job's file
    // and makes it current, with a recording file for each of the member's recording roles.
    [[nodiscard]] Orvex::ErrorInfo* AcceptCurrentJobInvitation(Orvex::String productionCode, Orvex::String crewCode);
    // Fetches the listed job again with its codes and rewrites its file, reloading it when
    // it is current. The stored file is left as it was when the server fails.
    [[nodiscard]] Orvex::ErrorInfo* UpdateJob(const Orvex::String& jobName);
    // The member of the current job records: stage manager or principal of a character.
    bool UserIsJobPrincipal() const;
    // The office report of the current job; `mixUpdates` says when mixes were obtained.
    Orvex::String MakeJobStatusReport(const Orvex::VArray<Orvex::String>& mixUpdates);
    // The folders of the current job's recordings and downloaded mix ("Recordings" or
    // "Playbacks" / production code), or empty without a current job. Not created.
    Orvex::String MakeRecordingXMLFolderpath() const;
    Orvex::String MakePlaybackXMLFolderpath() const;

    // The recording file of one of the current job's roles.
    Orvex::String MakeCharacterRecordingXmlFilename(const Orvex::String& character) const;
    // Loads the role's recording file, making a new one when it cannot be read.
    void EnsureRecordingXml(const Orvex::String& character);
    [[nodiscard]] Orvex::ErrorInfo* CreateSkeletonRecording(const Orvex::String& character);
    // "Required", "In Progress" (required with lines recorded) or the stored status, in the
    // user's language, and the date of the last dispatch.
    void GetRecordingStatus(
        const Orvex::String& character, const Orvex::String& code, Orvex::String& status, Orvex::String& date);
    // Stores the status of the role's recording; "Dispatched" also dates it.
    void UpdateRecordingStatus(const Orvex::String& character, const Orvex::String& code, const Orvex::String& status);

    // The lines of the scene "AudioScene" in the recording of the role "AudioCharacter".
    // Every change is written to the role's file at once.
    Orvex::String TakeFolder() const override;
    // A take written to `name` + ".wav" joins the scene, once.
    void AddRecordedLine(const Orvex::String& name) override;
    void AddRecordedLineToRecording(const Orvex::String& name);
    int GetNumbLinesFromRecordingXml();
    // The take file of the line at `index`; false when there is none.
    bool GetLineFromRecordingXml(int index, Orvex::String& path);
    // The take files of every line, in order.
    Orvex::VArray<Orvex::String> GetLinesFromRecordingXml();
    // Writes an empty take at `path` and puts its line at `index` (at the end when
    // `index` is the line count).
    void InsertBlankLineIntoRecordingXmlBefore(int index, const Orvex::String& path);
    // Removes the line at `index` and its take, `index` moving back one when above 0;
    // false when there is no such line. The take is kept when the file could not be
    // written.
    bool DeleteLineFromCharacterRecording(int& index);
    // Removes the lines whose take is missing, damaged or empty (a place kept for a take
    // never recorded), of the scene or of every scene; answers how many.
    int RemoveUnusableLines(bool allScenes);
    // Whether the take at `path` is a whole WAV file holding audio.
    static bool TakeIsUsable(const Orvex::String& path);
    // Packs the recording of "AudioCharacter" with its takes and sends it to the server in
    // parts, for the director, behind the please-wait page with the progress; says how it
    // went in a message. Worker threads only. The role's status is the caller's to change.
    [[nodiscard]] Orvex::ErrorInfo* PackageAndSendRecordingXml();
    // An upload is on its way: the program must not end now.
    bool Uploading() const { return m_uploading; }

    // Collection. The current production's recording roles by what the server holds for
    // each: none yet ("0"), collected and up to date ("n"), or an update; each list sorted.
    // The error says in the user's words that the server could not be asked.
    [[nodiscard]] Orvex::ErrorInfo* GetRecordingsStatus(Orvex::VArray<Orvex::String, Orvex::String>& outstanding,
        Orvex::VArray<Orvex::String, Orvex::String>& collected, Orvex::VArray<Orvex::String, Orvex::String>& updates);
    // Downloads the ticked updates ("updated1", … with the role as value) into the mix
    // folder, then mails a reminder to the principal of each ticked outstanding role
    // ("outstanding1", …; the stage managers for "Stage Manager"), behind the please-wait
    // page; says how it went and shows the More tab's page. A failed download stops the
    // downloads and sends no reminder. Worker threads only.
    void DoRecordingUpdatesAndReminders(const Orvex::Map<Orvex::String, Orvex::String>& query);
    // Unpack a download of the folder into its XML and playable WAVs (DownloadUnpack).
    [[nodiscard]] Orvex::ErrorInfo* UnPackageRecordingData(Orvex::String folder, Orvex::String datName);
    [[nodiscard]] Orvex::ErrorInfo* UnPackageMixData(Orvex::String folder, Orvex::String datName);
    // Whether the current job's mix is in its playback folder.
    bool IsLocalMixForJob();
    // Downloads the director's mix of the current job into its playback folder, behind the
    // please-wait page, and says how it went; true when a mix was obtained. A failed
    // download leaves the mix obtained before in place. Worker threads only.
    bool GetFinalMixUpdate();

    // Mixing. The director puts the collected lines of the current production in speaking
    // order, scene by scene, into the mix file of its mix folder; "MixerScene" and
    // "MixerCharacter" name the scene being mixed and the character chosen to speak next.
    // Each character's next unmixed line in each scene is kept in "nextlines.cfg" there.
    // The mix file's path; empty without a current production.
    Orvex::String MakeMixXMLFilepath() const;
    // Reads the next unmixed lines from "nextlines.cfg"; none when it cannot be read.
    void LoadNextLinesFile();
    // Stores `index` as the next unmixed line of the character in the scene.
    void UpdateNextLinesFile(Orvex::String scene, Orvex::String character, int index);
    // Takes the character's line `file` into the scene of the mix, at its end or before the
    // line at the mixer insert position (at the end when that is past the last line), and
    // writes the mix. A line whose WAV is not in the mix folder, or a scene the mix does not
    // hold, is refused and leaves the mix as it was.
    [[nodiscard]] Orvex::ErrorInfo* AppendLineToMix(Orvex::String scene, Orvex::String character, Orvex::String file);
    [[nodiscard]] Orvex::ErrorInfo* InsertLineToMix(Orvex::String scene, Orvex::String character, Orvex::String file);
    void SetMixerInsertPosition(int position);
    int MixerInsertPosition() const;
    // A line recorded for the mix, of "AudioCharacter" in "AudioScene", taken to its end.
    [[nodiscard]] Orvex::ErrorInfo* AddRecordedLineToMix(Orvex::String file);
    // The WAV of the line of "MixerCharacter" in "MixerScene" one before (`step` -1), at
    // (0) or one after (1) the character's current line there, which becomes his current
    // line and the mixer line; empty when there is no such line. A character new to the
    // scene starts at his first line whatever the step.
    Orvex::String CharacterLine(int step);
    // As CharacterLine, going to the character's last line.
    Orvex::String CharacterLastLine();
    // The line file last taken up by CharacterLine or CharacterLastLine.
    Orvex::String MixerLine() const;
    // How many lines "MixerCharacter" recorded in "MixerScene".
    int GetNumbMixSourceLinesFromXml();
    // Once the character's current line is used, his next line is offered; the last line
    // stays offered.
    void AdvanceCharacterToNextLine();
    // The lines of the scene in the mix file, or of every scene when `scene` is empty.
    int GetNumbMixLinesFromXml(Orvex::String scene);
    // The line of the mix of "MixerScene" last played back; -1 without a scene.
    int MixLineIndex();
    // The WAV of the line at `index` of "MixerScene" in the mix file, which becomes the
    // line last played back; false when there is none.
    bool GetLineFromProvisionalMix(int index, Orvex::String& path);
    // The audio files of every mixed line of "MixerScene", in order, from one reading of
    // the mix; the scene's mixed line index goes back to its first line.
    Orvex::VArray<Orvex::String> GetLinesFromProvisionalMix();
    // Takes the line last played back out of its scene of the mix.
    void RemoveCurrentMixLine();
    // Packs the mix with its lines and sends it to the server in parts, for the cast and
    // crew, behind the please-wait page with the progress; says how the upload went in a
    // message. Only a failure to pack is returned. Worker threads only.
    [[nodiscard]] Orvex::ErrorInfo* PackageAndSendMix();

    // Commits the current production: the server stores it and its changes since the
    // last commit, invites the new members and tells the others what changed, and the
    // working copy becomes the committed copy. `committed` says whether all of that was
    // done; a failure the user has been shown already leaves it false without an error.
    // Worker threads only: it waits for the server and for the user's answers.
    [[nodiscard]] Orvex::ErrorInfo* DoCommit(bool& committed);
    // Mails the member `name` of the current production the three texts, through the server.
    [[nodiscard]] Orvex::ErrorInfo* SendNotification(
        Orvex::String name, Orvex::String message1, Orvex::String message2, Orvex::String message3);
    // The office report of the current production, and the buttons it asks for.
    Orvex::String MakeProjectStatusReport(Orvex::String& buttons);

    // Index steps over the current production's lists (-1 without one).
    long GetNextCharacterIndexTo(const Orvex::String& character) const;
    long GetPreviousCharacterIndexTo(const Orvex::String& character) const;
    long GetNextPersonIndexTo(const Orvex::String& name) const;
    long GetPreviousPersonIndexTo(const Orvex::String& name) const;
    long GetRotatingAssigneeIndexTo(const Orvex::String& person, const Orvex::String& character) const;

private:
    using Lock = std::lock_guard<std::mutex>;

    Orvex::String InUserData(const Orvex::String& name) const;
    void SetXmlFilenamesFromOriginalProductionName(const Orvex::String& originalName);
    // The last committed state from the server, written as the working file (and as the
    // committed copy when it has a production code) and read into `loaded`.
    [[nodiscard]] Orvex::ErrorInfo* FetchProductionFromServer(const Orvex::String& originalName,
        const Orvex::String& productionFile, const Orvex::String& committedFile, Production& loaded, bool& committed);
    // Under the lock.
    [[nodiscard]] Orvex::ErrorInfo* WriteProductionFile();
    // Under the lock: reads the working file, lets `edit` change the production element,
    // and writes the file back when `edit` answers true. A failure is logged.
    void EditProductionFile(const std::function<bool(Orvex::XMLTag& production)>& edit);
    void RewriteProductionFile();
    void SaveProductionsList();
    // Under the lock: the job read from `document` becomes current.
    [[nodiscard]] Orvex::ErrorInfo* TakeJob(const Orvex::String& jobName, const Orvex::String& file);
    Orvex::String JobFolder(const wchar_t* folder) const;
    static void EnsureFolder(const Orvex::String& folder);
    // Under the lock: the recording file of `character` in the current job.
    Orvex::String RecordingFileLocked(const Orvex::String& character) const;
    // Loads the recording of "AudioCharacter" unless it is loaded.
    void EnsureCurrentRecording();
    // Under the lock: the element of "AudioScene" in the loaded recording, made when
    // `create`; null without one.
    Orvex::XMLTag* RecordingSceneLocked(bool create);
    [[nodiscard]] Orvex::ErrorInfo* WriteRecordingLocked();

    // Mixing, under the lock.
    enum class MixPlace { End, InsertPosition };
    enum class MixerStep { Back, Stay, Forward, Last };
    using NextLines = std::map<Orvex::String, std::map<Orvex::String, int>>;
    // The same folder as MakeMixXMLFolderpath's, and the files in it.
    Orvex::String MixFolderLocked() const;
    Orvex::String MixFileLocked() const;
    Orvex::String MixLineWavLocked(const Orvex::String& character, const Orvex::String& file) const;
    void LoadNextLinesFileLocked();
    void UpdateNextLinesFileLocked(const Orvex::String& scene, const Orvex::String& character, int index);
    // The collected recording of `character`.
    [[nodiscard]] Orvex::ErrorInfo* ReadCollectedRecordingLocked(const Orvex::String& character, Orvex::XML& recording);
    // Makes the loaded mix the mix file, with every scene of the production when it has none.
    [[nodiscard]] Orvex::ErrorInfo* OpenMixForChangeLocked();
    // Not under the lock.
    [[nodiscard]] Orvex::ErrorInfo* AddLineToMix(
        const Orvex::String& scene, const Orvex::String& character, const Orvex::String& file, MixPlace place);
    Orvex::String TakeUpCharacterLine(MixerStep step);

    AppServices& m_app;
    SetupProgress m_progress;
    mutable std::mutex m_lock;
    Orvex::VArray<Orvex::String> m_productions;
    std::unique_ptr<Production> m_production;
    Orvex::String m_productionFile;
    Orvex::String m_committedFile;
    Orvex::VArray<Orvex::String> m_jobs;
    std::unique_ptr<Production> m_job;
    Orvex::String m_jobFile;
    // The recording file of the role being recorded.
    std::unique_ptr<Orvex::XML> m_recording;
    std::atomic<bool> m_uploading { false };
    // Mixing: the next unmixed line of each character (compressed name) in each scene, the
    // line of each scene last played back from the mix, and the mix as last read or changed.
    NextLines m_unmixedLines;
    std::map<Orvex::String, int> m_mixedLines;
    std::unique_ptr<Orvex::XML> m_mix;
    Orvex::String m_mixPath;
    Orvex::String m_mixerLine;
    int m_mixerInsertPosition = 0;

public:
    // Playback. The lines of `scene` in the current job's downloaded mix, in order, as the
    // player plays them for `character` ("Audience" speaks none). With `cueLines` above 0
    // (at least 1 when `mathetic`) only the character's lines stay, each with at most that
    // many lines before it, and no stage business; `mathetic` then rehearses the groups of
    // cue and character lines backwards: the last, the last two, ... up to all of them.
    // `speakBusiness` changes nothing here. Empty without a job, a readable mix or the scene;
    // a line naming no plain file is left out. The mix is read again only when it changed.
    std::vector<PlaybackLine> GetPlaybackLines(
        const Orvex::String& scene, const Orvex::String& character, bool speakBusiness, int cueLines, bool mathetic);

private:
    // The playback document as last read, and the production code, size and last write time
    // (file clock ticks) of the file it was read from. Under the lock.
    std::unique_ptr<Orvex::XML> m_playback;
    Orvex::String m_playbackCode;
    std::uintmax_t m_playbackSize = 0;
    std::int64_t m_playbackWriteTime = 0;
};
