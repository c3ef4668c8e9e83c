/*
 * Handles the line player's submissions: starting, pausing and continuing the scene, prompting,
 * skipping, choosing role, scene and mix, and storing the player's settings. Every decision except
 * Continue Scene pauses a playing scene first. Changes that alter the lines set m_rebuildLines, so
 * the next continue rebuilds the line list instead of resuming. Skip Line and Jump Back presses
 * are gathered under m_skipLock into m_skipCount with the time of the last press. A pool task
 * waits until presses stop and then queues ResumeContinuousPlay, which applies the net count at
 * once. m_skipEvent cancels that task, and m_skipTaskDone says it has ended.
 */
#include "rehearsal/player/PlayerActionsFormHandler.h"

#include "foundation/ErrorLog.h"
#include "foundation/PortableTime.h"
#include "foundation/TextUtilities.h"
#include "foundation/ThreadPool.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/app/UserProfile.h"
#include "rehearsal/audio/AudioManager.h"
#include "rehearsal/player/PlayerScreens.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/voices/VoiceManager.h"

#include <algorithm>
#include <optional>

using namespace Orvex;

namespace {

// True only for an exact match with one of the listed values.
bool OneOf(const String& value, std::initializer_list<const wchar_t*> allowed)
{
    return std::any_of(allowed.begin(), allowed.end(), [&value](const wchar_t* item) { return value == item; });
}

} // namespace

PlayerActionsFormHandler::PlayerActionsFormHandler(
    AppServices& app, DataManager& data, VoiceManager& voices, PlayerScreens& screens)
    : WebFormHandler(L"player_placeholder.htm", L"lineplayer.htm")
    , m_app(app)
    , m_data(data)
    , m_voices(voices)
    , m_screens(screens)
{
    KeyHandlerWith(L"player_placeholder.htm", L"playerselection.htm");
    KeyHandlerWith(L"player_placeholder.htm", L"getmissingmix.htm");
    // The event starts set, so the first StartSkipTask finds no earlier task to wait for.
    m_skipTaskDone.Set();
}

PlayerActionsFormHandler::~PlayerActionsFormHandler()
{
    // Setting the event asks a running skip task to return; the destructor then waits up to 5000
    // ms for it to end.
    m_skipEvent.Set();
    SVArray<Event*, Event*> done;
    done.Add(&m_skipTaskDone);
    // A task the closing pool dropped never says it is done.
    (void)WaitOnEvents(done, 5000);
}

void PlayerActionsFormHandler::DoSpecialParameterChecks(const Params& params, Params&)
{
    // Asked before the scene is stopped: whether the member is at his own line.
    m_promptAllowed = ValueOf(params, L"Decision") == NATIVE(L"Prompt Now") && m_app.Audio().CurrentLineForActor();
}

ErrorInfo* PlayerActionsFormHandler::HandleQuery(const Params& goodValues)
{
    const String decision = ValueOf(goodValues, L"Decision");
    auto is = [&decision](const wchar_t* english) { return decision == NATIVE(english); };
    if (is(L"Prompt Now") && !m_promptAllowed)
        return nullptr;
    const bool skipping = is(L"Skip Line") || is(L"Jump Back");
    // Clearing the last press makes a running task's check fail, and setting the event makes it
    // return without resuming.
    if (!skipping) {
        // Any other decision cancels the skips still gathering.
        {
            std::lock_guard lock(m_skipLock);
            m_lastSkipPress = 0;
            m_skipCount = 0;
        }
        m_skipEvent.Set();
    }
    AudioManager& audio = m_app.Audio();
    const bool playing = audio.RecordingLoopActive();
    // A Pause while nothing plays, or a Continue while the scene plays, is ignored. Any other
    // decision pauses a playing scene.
    if (!playing) {
        if (is(L"Pause Scene"))
            return nullptr;
    } else {
        if (is(L"Continue Scene"))
            return nullptr;
        audio.PauseRecording();
    }

    // A submission without Decision is a change to a setting.
    if (!goodValues.Contains(L"Decision")) {
        StoreSetting(goodValues);
        // A setting changed while the scene played has paused it: the page says so.
        if (playing)
            m_screens.ShowFullMixPlayerScreen();
        return nullptr;
    }

    Settings& settings = m_app.AppSettings();
    if (is(L"Start Scene")) {
        if (settings.Get(Settings::kApplication, L"PlaybackMode", String()) == L"Mathetic") {
            const short answer = m_app.AskBox(NATIVE(
                L"Are you sure you want to set Mathetic Mode, an advanced mode only recommended for experienced "
                L"users of Cuemora? Hit No to choose Full Mix mode instead, or hit Yes to continue."));
            // -1 from the ask box returns at once. 0 (No) redraws the page without starting. Any
            // other answer starts the scene.
            if (answer == -1)
                return nullptr;
            if (answer == 0) {
                m_screens.ShowFullMixPlayerScreen();
                return nullptr;
            }
        }
        RestartContinuousPlay();
    } else if (is(L"Pause Scene")) {
        m_screens.ShowFullMixPlayerScreen();
    } else if (is(L"Continue Scene")) {
        // When settings have changed the lines, the scene restarts with a new list instead of
        // resuming.
        if (m_rebuildLines) {
            RestartContinuousPlay();
        } else {
            ResumeContinuousPlay(true);
            m_screens.ShowFullMixPlayerScreen();
        }
    } else if (is(L"Prompt Now")) {
        audio.MakeCurrentLineImmediatelySpeakable();
        ResumeContinuousPlay(false);
    } else if (skipping) {
        bool start = false;
        {
            std::lock_guard lock(m_skipLock);
            start = m_lastSkipPress == 0;
            // The tick count is raised to at least 1, so a reading of 0 is never taken to mean
            // that no press has been made.
            m_lastSkipPress = std::max<std::uint32_t>(GetMillisecsCount(), 1);
            // Skip, Skip, Jump Back within one gathering sum to +1, so one line is skipped when
            // the scene resumes.
            m_skipCount += is(L"Skip Line") ? 1 : -1;
        }
        // Only the first press of a gathering starts the task; later presses only extend it.
        if (start)
            StartSkipTask();
    } else if (is(L"Change Role Or Scene Or Mix")) {
        DisplayDisabledSubmit(goodValues, decision, String());
        m_screens.ShowFullMixPlayerRoleAndSceneSelection();
    } else if (is(L"Get Or Update Mix")) {
        DisplayDisabledSubmit(goodValues, decision, String());
        if (m_data.GetFinalMixUpdate() && m_data.IsLocalMixForJob()) {
            audio.SetRecordingTheScript(false);
            m_rebuildLines = true;
            m_screens.ShowPlayerAudioScreen();
        } else {
            m_screens.ShowMissingFullMixScreen();
        }
    } else if (is(L"Go To Player")) {
        // Only a scene of the job and a role the member can rehearse.
        const std::optional<Production> job = m_data.CurrentJob();
        const String scene = ValueOf(goodValues, L"ChosenScene");
        const String character = ValueOf(goodValues, L"ChosenCharacter");
        const std::vector<String> roles = m_screens.PlayerRoles();
        // The scene and the role are each checked on their own, and an unknown value is ignored.
        // The lines are rebuilt either way.
        if (job && std::find(job->Scenes().begin(), job->Scenes().end(), scene) != job->Scenes().end())
            settings.Write(Settings::kApplication, L"PlayerScene", scene);
        if (std::find(roles.begin(), roles.end(), character) != roles.end())
            settings.Write(Settings::kApplication, L"PlayerCharacter", character);
        m_rebuildLines = true;
        m_screens.ShowPlayerAudioScreen();
    }
    return nullptr;
}

void PlayerActionsFormHandler::StoreSetting(const Params& goodValues)
{
    Settings& settings = m_app.AppSettings();
    auto write = [&settings](const wchar_t* key, const String& value) {
        settings.Write(Settings::kApplication, key, value);
    };
    if (goodValues.Contains(L"PlaybackMode")) {
        const String mode = ValueOf(goodValues, L"PlaybackMode");
        // An unknown mode is ignored and does not mark the lines for rebuilding.
        if (!OneOf(mode, { L"Full", L"Cuelines", L"Mathetic" }))
            return;
        m_rebuildLines = true;
        // The audience has no lines to be cued for: the whole scene only.
        if (settings.Get(Settings::kApplication, L"PlayerCharacter", String()) == PlayerScreens::kAudience) {
            write(L"PlaybackMode", L"Full");
            m_screens.ShowFullMixPlayerScreen();
            return;
        }
        write(L"PlaybackMode", mode);
        return;
    }
    // Only the first of these keys found is handled, and an invalid value is dropped without
    // writing.
    for (const wchar_t* key : { L"Bell", L"Prompt", L"SpeakBusiness" }) {
        if (!goodValues.Contains(key))
            continue;
        const String value = ValueOf(goodValues, key);
        if (OneOf(value, { L"Yes", L"No" }))
            write(key, value);
        return;
    }
    if (goodValues.Contains(L"SpeakNames")) {
        const String value = ValueOf(goodValues, L"SpeakNames");
        if (!OneOf(value, { L"Yes", L"No" }))
            return;
        // Speaking names needs a prompt voice for the native language. Without one, the setting is
        // not written.
        if (value == L"Yes" && m_voices.GetChoiceForLanguage(m_app.Profile().NativeLanguage()).IsEmpty()) {
            // The button's name is translated on its own, as on its page.
            if (m_app.MsgBox(NATIVE(L"Go to the More tab first to choose a prompt voice from") + L" \""
                    + NATIVE(L"Change Prompt Voice") + L"\"")
                != -1)
                m_screens.ShowFullMixPlayerScreen();
            return;
        }
        write(L"SpeakNames", value);
        return;
    }
    if (goodValues.Contains(L"Cuelines")) {
        const String value = ValueOf(goodValues, L"Cuelines");
        int count = -1;
        String(value) >> count;
        // The length check refuses values such as "12" or "3x", even when the digits before them
        // parse.
        if (count < 0 || count > 9 || value.Len() != 1)
            return;
        write(L"Cuelines", value);
        m_rebuildLines = true;
    }
}

std::vector<PlaybackLine> PlayerActionsFormHandler::BuildLines()
{
    Settings& settings = m_app.AppSettings();
    const String mode = settings.Get(Settings::kApplication, L"PlaybackMode", String());
    int cues = 0;
    // Full mode uses no cue lines. Other modes read the Cuelines setting, and a negative count
    // becomes 0 below.
    if (mode != L"Full")
        settings.Get(Settings::kApplication, L"Cuelines", String()) >> cues;
    return m_data.GetPlaybackLines(settings.Get(Settings::kApplication, L"PlayerScene", String()),
        settings.Get(Settings::kApplication, L"PlayerCharacter", String()),
        settings.Get(Settings::kApplication, L"SpeakBusiness", String()) == L"Yes", std::max(cues, 0),
        mode == L"Mathetic");
}

void PlayerActionsFormHandler::RestartContinuousPlay()
{
    // The flag is cleared first, so changes made after this build mark the lines again.
    m_rebuildLines = false;
    std::vector<PlaybackLine> lines = BuildLines();
    AudioManager& audio = m_app.Audio();
    // An empty list is still handed to the audio manager; the page only gains the message.
    if (lines.empty())
        m_screens.SetMessage(NATIVE(L"There are no lines to play for this role in this scene."));
    if (!audio.RecordingLoopActive())
        audio.KickOffLineAudioLoop(true);
    audio.PlayAllFinalMix(std::move(lines));
    m_screens.ShowFullMixPlayerScreen();
}

void PlayerActionsFormHandler::ResumeContinuousPlay(bool replay)
{
    // The count is taken and zeroed under the lock, so presses after this start a new gathering.
    int count = 0;
    {
        std::lock_guard lock(m_skipLock);
        count = m_skipCount;
        m_skipCount = 0;
    }
    AudioManager& audio = m_app.Audio();
    // A positive count skips forward, a negative one reinstates lines, and zero with `replay`
    // replays the interrupted line.
    if (count > 0)
        audio.SkipCurrentFinalMixLines(count);
    else if (count < 0)
        audio.ReinstateFinalMixLines(-count);
    else if (replay)
        audio.ReplayInterruptedLine();
    if (!audio.RecordingLoopActive())
        audio.KickOffLineAudioLoop(true);
    audio.ResumePlayAllFinalMix();
}

void PlayerActionsFormHandler::StartSkipTask()
{
    // A task that was cancelled (or has just resumed the scene) ends first, so that two
    // never resume the scene for one gathering of presses.
    SVArray<Event*, Event*> done;
    done.Add(&m_skipTaskDone);
    // The earlier task gets up to 2000 ms to end. Otherwise the gathering is dropped and no task
    // is started.
    if (WaitOnEvents(done, 2000) < 0) {
        ErrorInfo* error = MakeError(L"The skip task did not end");
        LogAndResetError(error);
        std::lock_guard lock(m_skipLock);
        m_lastSkipPress = 0;
        m_skipCount = 0;
        return;
    }
    // Both events are reset before the new task runs, so it does not see a leftover cancel and is
    // not reported as ended.
    m_skipEvent.Reset();
    m_skipTaskDone.Reset();
    if (ErrorInfo* error = m_app.Pool().RunTask(L"SkipManagementTask", &SkipManagementTask, this, &m_skipTaskDone)) {
        LogAndResetError(error);
        // When the pool refuses the task, the done event is set again so later waits do not stall.
        m_skipTaskDone.Set();
    }
}

void PlayerActionsFormHandler::SkipManagementTask(void* self, Event* quit)
{
    auto* handler = static_cast<PlayerActionsFormHandler*>(self);
    SVArray<Event*, Event*> events;
    events.Add(quit);
    events.Add(&handler->m_skipEvent);
    for (;;) {
        // A signal on either event (closing, or a cancel) returns without resuming. A timeout goes
        // on to the time check.
        if (WaitOnEvents(events, static_cast<int>(kSkipGatherMs)) >= 0) {
            std::lock_guard lock(handler->m_skipLock);
            handler->m_lastSkipPress = 0;
            handler->m_skipEvent.Reset();
            return;
        }
        {
            std::lock_guard lock(handler->m_skipLock);
            // Each wait lasts one gathering period, and the task resumes only once a full period
            // has passed since the latest press, so every new press extends the gathering.
            if (handler->m_lastSkipPress == 0 || GetMillisecsCount() - handler->m_lastSkipPress < kSkipGatherMs)
                continue;
            handler->m_lastSkipPress = 0;
            handler->m_skipEvent.Reset();
        }
        // The presses have stopped: they are applied together, in turn with the form's
        // submissions.
        WebFormHandler::QueueWork([handler] { handler->ResumeContinuousPlay(false); });
        return;
    }
}
