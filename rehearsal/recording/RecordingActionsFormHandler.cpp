/*
 * Handles submissions from the recording selection, recording and edit pages. Radio-button changes
 * are stored in the settings at once. Every other submission is dispatched on the translated
 * caption of the pressed button, sent as "Decision". Each branch updates the settings, the audio
 * manager or the recording data, then redraws through RecordingScreens after passing it
 * m_lineIndex. m_lineIndex is -1 when no line is chosen and is reset when the scene, character or
 * set of lines changes; Listen and RecordOneLine clamp it into 0..count-1 before use.
 */
#include "rehearsal/recording/RecordingActionsFormHandler.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/audio/AudioManager.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/recording/RecordingScreens.h"

#include <algorithm>
#include <optional>

using namespace Orvex;

namespace {

const wchar_t* const kNoLines
    = L"No lines recorded yet for this scene and role. Switch to Recording Mode to record lines.";

} // namespace

RecordingActionsFormHandler::RecordingActionsFormHandler(AppServices& app, DataManager& data, RecordingScreens& screens)
    : WebFormHandler(L"audioactions_placeholder.htm", L"recordingselection.htm")
    , m_app(app)
    , m_data(data)
    , m_screens(screens)
{
    KeyHandlerWith(L"audioactions_placeholder.htm", L"line_record.htm");
}

// Does nothing when no loop is running, so callers may use it unconditionally.
void RecordingActionsFormHandler::PauseIfActive()
{
    AudioManager& audio = m_app.Audio();
    if (audio.RecordingLoopActive())
        audio.PauseRecording();
}

// The screens read their own copy of the index, so it is handed over before every draw.
void RecordingActionsFormHandler::ShowAudioScreen(bool running)
{
    m_screens.SetLineIndex(m_lineIndex);
    m_screens.ShowCurrentJobAudioScreen(running);
}

ErrorInfo* RecordingActionsFormHandler::HandleQuery(const Params& goodValues)
{
    Settings& settings = m_app.AppSettings();
    // The two settings come alone, from their radio buttons; a button's submission
    // carries them too, and is a decision.
    const bool decided = goodValues.Contains(L"Decision");
    // A mode change pauses any running loop and forces screen "1" (the recording or edit page),
    // then redraws it as not running.
    if (!decided && goodValues.Contains(L"RecordingMode")) {
        settings.Write(Settings::kApplication, L"RecordingMode", ValueOf(goodValues, L"RecordingMode"));
        PauseIfActive();
        settings.Write(Settings::kApplication, L"CurrentAudioScreen", L"1");
        ShowAudioScreen(false);
        return nullptr;
    }
    if (!decided && goodValues.Contains(L"RecordingPlayback")) {
        settings.Write(Settings::kApplication, L"RecordingPlayback", ValueOf(goodValues, L"RecordingPlayback"));
        return nullptr;
    }

    const String decision = ValueOf(goodValues, L"Decision");
    // The submitted value is the button's caption in the user's language, so each English label is
    // translated before comparing.
    auto is = [&decision](const wchar_t* english) { return decision == NATIVE(english); };
    if (is(L"Go To Scene")) {
        DisplayDisabledSubmit(goodValues, decision, String());
        // Only a scene of the job and a role the member records: the choice names the
        // role's file.
        const std::optional<Production> job = m_data.CurrentJob();
        const String scene = ValueOf(goodValues, L"ChosenScene");
        const String character = ValueOf(goodValues, L"ChosenCharacter");
        // Roles come from the first personnel entry of the job. A scene or role not in these lists
        // leaves the stored setting as it was.
        if (job && !job->Personnel().empty()) {
            const std::vector<String>& scenes = job->Scenes();
            const std::vector<String> roles = job->Personnel().front().GetRecordingRoles();
            if (std::find(scenes.begin(), scenes.end(), scene) != scenes.end())
                settings.Write(Settings::kApplication, L"AudioScene", scene);
            if (std::find(roles.begin(), roles.end(), character) != roles.end())
                settings.Write(Settings::kApplication, L"AudioCharacter", character);
        }
        settings.Write(Settings::kApplication, L"CurrentAudioScreen", L"1");
        m_lineIndex = -1;
        ShowAudioScreen(false);
    } else if (is(L"Begin Recording")) {
        AudioManager& audio = m_app.Audio();
        // A loop left playing lines on the edit page gives way to the recording.
        if (audio.RecordingLoopActive() && !audio.PlayerModeActive())
            audio.PauseRecording();
        // The loop is started only if none is still active, so a loop left running is never
        // started a second time.
        if (!audio.RecordingLoopActive())
            audio.KickOffLineAudioLoop(false);
        ShowAudioScreen(true);
    } else if (is(L"Pause")) {
        PauseIfActive();
        // A take cut short by the pause (or never written whole) leaves no line behind.
        if (m_data.RemoveUnusableLines(false) > 0)
            m_lineIndex = -1;
        ShowAudioScreen(false);
    } else if (is(L"Start / Stop Play All") || is(L"Last") || is(L"First") || is(L"Previous") || is(L"Next")
        || is(L"Again")) {
        const int count = m_data.GetNumbLinesFromRecordingXml();
        // Returning here means Listen never sees a count of zero, where clamping would leave the
        // index at -1.
        if (count == 0) {
            m_screens.SetMessage(NATIVE(kNoLines));
            ShowAudioScreen(false);
            return nullptr;
        }
        Listen(decision, count);
        ShowAudioScreen(false);
    } else if (is(L"Change Scene or Character")) {
        DisplayDisabledSubmit(goodValues, decision, String());
        PauseIfActive();
        settings.Write(Settings::kApplication, L"CurrentAudioScreen", L"0");
        m_lineIndex = -1;
        ShowAudioScreen(false);
    } else if (is(L"Before") || is(L"After") || is(L"Replace")) {
        DisplayDisabledSubmit(goodValues, decision, String());
        // With no lines there is nothing to place a line before, after or over.
        // ShowCurrentJobAudioScreen switches an empty scene back to Recording mode in any case.
        if (m_data.GetNumbLinesFromRecordingXml() == 0) {
            m_screens.SetMessage(NATIVE(kNoLines));
            ShowAudioScreen(false);
            return nullptr;
        }
        RecordOneLine(decision);
        ShowAudioScreen(false);
    } else if (is(L"Delete")) {
        DisplayDisabledSubmit(goodValues, decision, String());
        PauseIfActive();
        // The index is kept as it is; if it now points past the end, the next Listen or
        // RecordOneLine clamps it.
        if (m_data.DeleteLineFromCharacterRecording(m_lineIndex))
            m_screens.SetMessage(NATIVE(L"Line deleted"));
        else if (m_data.GetNumbLinesFromRecordingXml() == 0)
            m_screens.SetMessage(NATIVE(kNoLines));
        ShowAudioScreen(false);
    } else if (is(L"Submit All Scenes For Character")) {
        DisplayDisabledSubmit(goodValues, decision, String());
        PauseIfActive();
        // Submit redraws the page itself.
        Submit();
    }
    return nullptr;
}

void RecordingActionsFormHandler::Listen(const String& decision, int count)
{
    AudioManager& audio = m_app.Audio();
    // A recording in progress stops for the playback; a playback goes on in the loop.
    if (audio.RecordingLoopActive() && !audio.PlayerModeActive())
        audio.PauseRecording();
    if (!audio.RecordingLoopActive())
        audio.KickOffLineAudioLoop(true);
    // This toggles playback and leaves the chosen line unchanged.
    if (decision == NATIVE(L"Start / Stop Play All")) {
        if (audio.PlayingAll())
            audio.InterruptAnyPlayback();
        else
            audio.PlayAllRecording(m_data.GetLinesFromRecordingXml());
        return;
    }
    if (decision == NATIVE(L"Last"))
        m_lineIndex = count - 1;
    else if (decision == NATIVE(L"First"))
        m_lineIndex = 0;
    else if (decision == NATIVE(L"Previous") && m_lineIndex > 0)
        --m_lineIndex;
    else if (decision == NATIVE(L"Next") && m_lineIndex < count - 1)
        ++m_lineIndex;
    // A line deleted elsewhere leaves the index in range.
    if (m_lineIndex < 0)
        m_lineIndex = 0;
    if (m_lineIndex > count - 1)
        m_lineIndex = count - 1;
    String path;
    if (m_data.GetLineFromRecordingXml(m_lineIndex, path))
        audio.PlaySingleRecording(path);
}

void RecordingActionsFormHandler::RecordOneLine(const String& decision)
{
    AudioManager& audio = m_app.Audio();
    PauseIfActive();
    const int count = m_data.GetNumbLinesFromRecordingXml();
    // The index is clamped before "After" adds one. With 3 lines and index 1, "After" sets the
    // index to 2 and inserts the blank line before position 2, so the index then points at the new
    // line.
    if (m_lineIndex < 0)
        m_lineIndex = 0;
    if (m_lineIndex > count - 1)
        m_lineIndex = count - 1;
    String path;
    if (decision == NATIVE(L"Replace")) {
        // A line whose path cannot be read is left alone, with no recording and no message.
        if (!m_data.GetLineFromRecordingXml(m_lineIndex, path))
            return;
    } else {
        if (decision == NATIVE(L"After"))
            ++m_lineIndex;
        path = audio.MakeNextLineFilepath();
        m_data.InsertBlankLineIntoRecordingXmlBefore(m_lineIndex, path);
    }
    // The loop was paused above, so it is started again only when the single recording has been
    // accepted.
    if (audio.RequestSingleRecording(path))
        audio.KickOffLineAudioLoop(false);
    m_screens.SetMessage(NATIVE(L"Speak the line after the bell."));
}

void RecordingActionsFormHandler::Submit()
{
    const String character = m_app.AppSettings().Get(Settings::kApplication, L"AudioCharacter", String());
    const short answer = m_app.AskBox(NATIVE(L"Character: ") + HtmlEscape(character) + L".<br />"
        + NATIVE(L"Click Yes to dispatch all recorded scenes to the director."));
    // A negative answer returns without redrawing. Any answer other than 1 skips the upload but
    // still redraws the page.
    if (answer < 0)
        return;
    if (answer == 1) {
        ErrorInfo* error = m_data.PackageAndSendRecordingXml();
        if (!error) {
            const std::optional<Production> job = m_data.CurrentJob();
            // The status is set only after an upload with no error, and only while there is a
            // current job.
            if (job)
                m_data.UpdateRecordingStatus(character, job->ProductionCode(), L"Dispatched");
        }
        // The upload has logged and shown its error; the page comes back either way, so
        // that the member is not left on the please-wait page.
        delete error;
    }
    m_lineIndex = -1;
    ShowAudioScreen(false);
}
