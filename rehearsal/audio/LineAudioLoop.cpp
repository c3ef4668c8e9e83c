/*
 * Runs the line loop as one pool task that waits on eight events and handles whichever is set. The
 * bell's end starts a take, trailing silence ends it and opening silence discards it. Requests
 * from other threads arrive through fields guarded by m_lock, each followed by setting an event.
 * In player mode the loop steps through a scene's pending lines, moving each line to the front of
 * the played list. It plays other characters' lines and listens while the member speaks. The task
 * ends through Finish, which sets m_loopFinished for PauseRecording to wait on.
 */
#include "rehearsal/audio/LineAudioLoop.h"

#include "foundation/ErrorLog.h"
#include "foundation/ThreadPool.h"

using namespace Orvex;

namespace {

// Logs the error and answers its text, for the page.
String Logged(const SafeItem<ErrorInfo>& error)
{
    // The text is logged through a fresh error, which leaves the caller's item untouched, and is
    // also returned for the page.
    const String text = error->Text();
    ErrorInfo* copy = MakeError(text);
    LogAndResetError(copy);
    return text;
}

} // namespace

LineAudioLoop::LineAudioLoop(Client& client, ThreadPool& pool)
    : m_client(client)
    , m_pool(pool)
{
}

// Destruction waits, up to the pause limit, for the task to finish.
LineAudioLoop::~LineAudioLoop() { PauseRecording(); }

bool LineAudioLoop::KickOffLineAudioLoop(bool playerMode)
{
    {
        std::lock_guard lock(m_lock);
        // A second start while the loop is active returns false and leaves the events alone.
        if (m_active)
            return false;
        // Active from here, so that a second start finds it running; the events are reset
        // before the task runs, so that a pause or a playback asked for meanwhile holds.
        m_active = true;
        m_playerMode = playerMode;
    }
    m_openingSilence.Reset();
    m_trailingSilence.Reset();
    m_stopRequest.Reset();
    m_playbackDone.Reset();
    m_loopFinished.Reset();
    // In player mode, a play request made before the start stays set, so a scene already given to
    // PlayAllFinalMix is handled first.
    if (!playerMode) {
        m_playAllEvent.Reset();
        m_playSingleEvent.Reset();
        m_playFinalEvent.Reset();
    }
    // If the pool refuses the task, the flag is cleared so that a later start can try again.
    if (ErrorInfo* error = m_pool.RunTask(L"recordingloop", &LineAudioLoop::Task, this, nullptr)) {
        LogAndResetError(error);
        std::lock_guard lock(m_lock);
        m_active = false;
        return false;
    }
    return true;
}

bool LineAudioLoop::RecordingLoopActive() const
{
    std::lock_guard lock(m_lock);
    return m_active;
}

bool LineAudioLoop::PlayerMode() const
{
    std::lock_guard lock(m_lock);
    return m_active && m_playerMode;
}

void LineAudioLoop::PauseRecording()
{
    if (!RecordingLoopActive())
        return;
    m_stopRequest.Set();
    SVArray<Event*, Event*> finished;
    finished.Add(&m_loopFinished);
    // A negative result, taken as the wait running out, is only logged, and the call returns
    // either way.
    if (WaitOnEvents(finished, kPauseWaitMs) < 0) {
        ErrorInfo* error = MakeError(L"The line audio loop did not stop within", kPauseWaitMs);
        LogAndResetError(error);
    }
}

void LineAudioLoop::RequestSingleRecording(const String& path)
{
    (void)m_client.StopRunning(false);
    std::lock_guard lock(m_lock);
    m_singleRecordingPath = path;
}

String LineAudioLoop::SingleRecordingPath() const
{
    std::lock_guard lock(m_lock);
    return m_singleRecordingPath;
}

String LineAudioLoop::CurrentTakePath() const
{
    std::lock_guard lock(m_lock);
    return m_currentTakePath;
}

void LineAudioLoop::PlaySingleRecording(const String& path)
{
    {
        std::lock_guard lock(m_lock);
        m_singlePlayPath = path;
        // A single playback cancels any play-all list, whether already taken over or still
        // requested.
        m_playAll.clear();
        m_playAllRequest.clear();
        m_playingAll = false;
    }
    m_playSingleEvent.Set();
}

void LineAudioLoop::PlayAllRecording(const VArray<String>& paths)
{
    {
        std::lock_guard lock(m_lock);
        m_playAllRequest.clear();
        for (unsigned long i = 0; i < paths.Count(); ++i)
            m_playAllRequest.push_back(paths[i]);
        // An empty path list leaves m_playingAll false, and the kPlayAll it triggers then plays
        // nothing.
        m_playingAll = !m_playAllRequest.empty();
    }
    m_playAllEvent.Set();
}

bool LineAudioLoop::PlayingAll() const
{
    std::lock_guard lock(m_lock);
    return m_active && m_playingAll;
}

void LineAudioLoop::InterruptAnyPlayback()
{
    {
        std::lock_guard lock(m_lock);
        m_playAll.clear();
        m_playAllRequest.clear();
        m_playingAll = false;
    }
    (void)m_client.StopRunning(false);
}

void LineAudioLoop::PlayAllFinalMix(std::vector<PlaybackLine> lines)
{
    {
        std::lock_guard lock(m_lock);
        m_pending.assign(std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
        m_played.clear();
        m_currentLinePath = String();
        m_lineUnfinished = false;
    }
    m_playFinalEvent.Set();
}

void LineAudioLoop::ResumePlayAllFinalMix() { m_playFinalEvent.Set(); }

void LineAudioLoop::MoveLines(std::deque<PlaybackLine>& from, std::deque<PlaybackLine>& to, int n, bool speakBusiness)
{
    while (n > 0 && !from.empty()) {
        // Only spoken lines count toward n. Each moved line goes to the front of `to`, so the
        // order reverses. Example: with n = 2, speakBusiness false and from = [A, business, B, C],
        // all of A, business and B move, and `to` begins B, business, A.
        if (speakBusiness || from.front().character != kStageManager)
            --n;
        to.push_front(std::move(from.front()));
        from.pop_front();
    }
}

void LineAudioLoop::SkipFinalMixLines(int n, bool speakBusiness)
{
    std::lock_guard lock(m_lock);
    if (m_pending.empty())
        return;
    // The line that was playing has gone to the played ones already: it is the first skip.
    if (m_pending.front().path != m_currentLinePath)
        --n;
    MoveLines(m_pending, m_played, n, speakBusiness);
}

void LineAudioLoop::ReinstateFinalMixLines(int n, bool speakBusiness)
{
    std::lock_guard lock(m_lock);
    if (m_played.empty())
        return;
    // The line that was playing is taken back besides the `n` before it.
    if (!m_pending.empty() && m_pending.front().path != m_currentLinePath)
        ++n;
    MoveLines(m_played, m_pending, n, speakBusiness);
}

void LineAudioLoop::ReplayInterruptedLine()
{
    std::lock_guard lock(m_lock);
    // The line goes back only when it did not finish. It then plays again as the next pending
    // line.
    if (!m_lineUnfinished || m_played.empty())
        return;
    m_lineUnfinished = false;
    m_pending.push_front(std::move(m_played.front()));
    m_played.pop_front();
}

bool LineAudioLoop::CurrentLineForActor(const String& character) const
{
    std::lock_guard lock(m_lock);
    return !m_played.empty() && m_played.front().character == character;
}

void LineAudioLoop::MakeCurrentLineImmediatelySpeakable()
{
    std::lock_guard lock(m_lock);
    if (m_played.empty())
        return;
    PlaybackLine line = std::move(m_played.front());
    m_played.pop_front();
    // Marked as the prompt, the line is played as audio instead of being listened for.
    // PlayNextFinalLine restores the member's name when it moves the line back to played.
    line.character = kPrompt;
    m_pending.push_front(std::move(line));
}

bool LineAudioLoop::RehearsalUnfinished() const
{
    std::lock_guard lock(m_lock);
    // True while lines remain or a line is still playing or being spoken.
    return !m_pending.empty() || m_lineUnfinished;
}

std::vector<PlaybackLine> LineAudioLoop::PendingLines() const
{
    std::lock_guard lock(m_lock);
    return std::vector<PlaybackLine>(m_pending.begin(), m_pending.end());
}

std::vector<PlaybackLine> LineAudioLoop::PlayedLines() const
{
    std::lock_guard lock(m_lock);
    return std::vector<PlaybackLine>(m_played.begin(), m_played.end());
}

void LineAudioLoop::Task(void* self, Event* quit) { static_cast<LineAudioLoop*>(self)->Run(quit); }

void LineAudioLoop::OpeningSilenceCallback(void* self)
{
    auto* loop = static_cast<LineAudioLoop*>(self);
    // The capture analyser calls this with the loop as its user data. The event is set through the
    // setter.
    loop->m_openingSetter.SetSoon(&loop->m_openingSilence);
}

void LineAudioLoop::TrailingSilenceCallback(void* self)
{
    auto* loop = static_cast<LineAudioLoop*>(self);
    loop->m_trailingSetter.SetSoon(&loop->m_trailingSilence);
}

void LineAudioLoop::RingBell() { Play(m_client.BellPath()); }

String LineAudioLoop::Play(const String& path)
{
    // The deck sets m_playbackDone when playback ends, which the task sees as kPlaybackDone.
    SafeItem<ErrorInfo> error = m_client.StartPlayback(path, &m_playbackDone);
    if (!error)
        return String();
    // Nothing will say that it ended: go on at once rather than wait for ever.
    const String text = Logged(error);
    m_playbackDone.Set();
    return text;
}

SafeItem<ErrorInfo> LineAudioLoop::StartRecording()
{
    String path;
    bool playerMode = false;
    {
        std::lock_guard lock(m_lock);
        path = m_singleRecordingPath;
        playerMode = m_playerMode;
    }
    // Player mode listens into the listening path. Otherwise the take goes to the single-recording
    // path if one is set, or else to a new numbered take path.
    if (playerMode)
        path = m_client.ListeningPath();
    else if (path.IsEmpty())
        path = m_client.NextTakePath();
    {
        std::lock_guard lock(m_lock);
        // Kept so that automatic playback after trailing silence plays this take.
        m_currentTakePath = path;
    }
    return m_client.StartTake(
        path, &LineAudioLoop::OpeningSilenceCallback, &LineAudioLoop::TrailingSilenceCallback, this);
}

bool LineAudioLoop::PlayNextOfAll()
{
    String next;
    {
        std::lock_guard lock(m_lock);
        if (m_playAll.empty()) {
            // When the taken list runs out, m_playingAll stays true only while a newer request
            // waits for its kPlayAll.
            m_playingAll = !m_playAllRequest.empty();
            return false;
        }
        next = m_playAll.front();
        m_playAll.pop_front();
    }
    Play(next);
    return true;
}

bool LineAudioLoop::PlayNextFinalLine(Rehearsal& rehearsal, String& error)
{
    const Client::PlayerSettings settings = m_client.ReadPlayerSettings();
    PlaybackLine line;
    {
        std::lock_guard lock(m_lock);
        // Coming here, the line before has been played to its end (or passed over).
        m_lineUnfinished = false;
        // Stage business nobody speaks is passed over.
        if (!settings.speakBusiness) {
            while (!m_pending.empty() && m_pending.front().character == kStageManager) {
                m_played.push_front(std::move(m_pending.front()));
                m_pending.pop_front();
            }
        }
        if (m_pending.empty())
            return false;
        line = m_pending.front();
    }
    // With inPlayer set, the end of each playback continues the scene through kPlayFinal.
    rehearsal.inPlayer = true;

    if (line.character == settings.character) {
        // The member's line: the bell (always before the first after a start), then the
        // loop listens while the member speaks it.
        if (!rehearsal.bellPending && (rehearsal.firstMemberLine || settings.bell)) {
            RingBell();
            rehearsal.bellPending = true;
            rehearsal.firstMemberLine = false;
            return true;
        }
        rehearsal.bellPending = false;
        rehearsal.firstMemberLine = false;
        // Kept for AfterMemberLine, which plays it as the prompt.
        rehearsal.promptPath = line.path;
        {
            std::lock_guard lock(m_lock);
            m_played.push_front(std::move(m_pending.front()));
            m_pending.pop_front();
            m_lineUnfinished = true;
        }
        SafeItem<ErrorInfo> listening = StartRecording();
        if (listening) {
            // If listening cannot start, the scene ends with this error.
            error = Logged(listening);
            return false;
        }
        return true;
    }

    // Another character's line, stage business, or the member's line asked for at once.
    {
        std::lock_guard lock(m_lock);
        m_currentLinePath = line.path;
        m_played.push_front(std::move(m_pending.front()));
        m_pending.pop_front();
        // A line sent through MakeCurrentLineImmediatelySpeakable keeps the member's name in the
        // history.
        if (m_played.front().character == kPrompt)
            m_played.front().character = settings.character;
        m_lineUnfinished = true;
    }
    // speakNames is read once when the task starts, so a change to it applies from the next start.
    if (rehearsal.speakNames)
        m_client.SpeakCharacterName(line.character);
    // A line that cannot be played is told, and the scene goes on without it.
    if (const String error = Play(line.path); !error.IsEmpty())
        m_client.LineNotPlayed(line, error);
    return true;
}

void LineAudioLoop::AfterMemberLine(Rehearsal& rehearsal)
{
    // With prompts on, the member's own recording plays after their turn, and its end continues
    // the scene. Otherwise the scene continues at once.
    if (m_client.ReadPlayerSettings().prompt && !rehearsal.promptPath.IsEmpty())
        Play(rehearsal.promptPath);
    else
        m_playFinalEvent.Set();
}

void LineAudioLoop::Finish()
{
    {
        // Clearing these means a next start replays no old list and records numbered takes again.
        std::lock_guard lock(m_lock);
        m_active = false;
        m_playingAll = false;
        m_playAll.clear();
        m_playAllRequest.clear();
        m_singleRecordingPath = String();
    }
    m_loopFinished.Set();
}

void LineAudioLoop::Run(Event* quit)
{
    // The switch reads the index that WaitOnEvents returns, so this order must match the k
    // constants it tests.
    SVArray<Event*, Event*> events;
    events.Add(quit);
    events.Add(&m_stopRequest);
    events.Add(&m_trailingSilence);
    events.Add(&m_playbackDone);
    events.Add(&m_openingSilence);
    events.Add(&m_playAllEvent);
    events.Add(&m_playSingleEvent);
    events.Add(&m_playFinalEvent);

    bool playerMode = false;
    {
        std::lock_guard lock(m_lock);
        playerMode = m_playerMode;
    }
    Rehearsal rehearsal;
    if (playerMode)
        rehearsal.speakNames = m_client.ReadPlayerSettings().speakNames;
    // Set while the bell rings: its end starts the take.
    bool bellPending = false;
    // Outside player mode, the loop opens with the bell, and the bell's end starts the first take.
    if (!playerMode) {
        RingBell();
        bellPending = true;
    }

    // Ends the loop after its own decision; the page is told why.
    auto endByItself = [this](const String& error) {
        Finish();
        m_client.LoopEndedByItself(error);
    };

    for (;;) {
        switch (WaitOnEvents(events, -1)) {
        case kQuit:
        case kStopRequest:
            (void)m_client.StopRunning(true);
            m_stopRequest.Reset();
            Finish();
            return;

        case kTrailingSilence: {
            if (playerMode) {
                // The member has spoken the line: nothing is kept.
                (void)m_client.StopRunning(true);
                m_trailingSilence.Reset();
                AfterMemberLine(rehearsal);
                break;
            }
            // The member finished a line: the take is written and added to the role.
            SafeItem<ErrorInfo> error = m_client.StopRunning(false);
            m_trailingSilence.Reset();
            if (error) {
                endByItself(Logged(error));
                return;
            }
            // With automatic playback, the take plays and its end rings the bell or ends a single
            // recording. Without it, a single recording ends now; otherwise the bell rings for the
            // next line.
            if (m_client.AutoPlayback()) {
                Play(CurrentTakePath());
                bellPending = false;
            } else if (!SingleRecordingPath().IsEmpty()) {
                endByItself(String());
                return;
            } else {
                RingBell();
                bellPending = true;
            }
            break;
        }

        case kPlaybackDone:
            (void)m_client.StopRunning(false);
            m_playbackDone.Reset();
            // In a scene, a playback's end moves to the next line. In player mode outside a scene,
            // it plays the next of a play-all list. When recording, bellPending tells a bell from
            // a take.
            if (rehearsal.inPlayer) {
                m_playFinalEvent.Set();
            } else if (playerMode) {
                PlayNextOfAll();
            } else if (!bellPending) {
                // A take was played back.
                if (!SingleRecordingPath().IsEmpty()) {
                    endByItself(String());
                    return;
                }
                RingBell();
                bellPending = true;
            } else {
                // The bell has ended: the member speaks now.
                bellPending = false;
                SafeItem<ErrorInfo> error = StartRecording();
                if (error) {
                    endByItself(Logged(error));
                    return;
                }
            }
            break;

        case kOpeningSilence:
            // Nobody spoke: the take is thrown away and the bell rings again; in a
            // rehearsal the member is prompted, or the scene goes on.
            (void)m_client.StopRunning(true);
            m_openingSilence.Reset();
            // In a rehearsal, silence means the member did not speak, so the prompt plays if it is
            // on.
            if (playerMode) {
                AfterMemberLine(rehearsal);
                break;
            }
            RingBell();
            bellPending = true;
            break;

        case kPlayAll:
            m_playAllEvent.Reset();
            {
                // The list is taken over only now, so that the end of an earlier playback
                // handled meanwhile does not start it.
                std::lock_guard lock(m_lock);
                m_playAll.swap(m_playAllRequest);
                m_playAllRequest.clear();
            }
            (void)m_client.StopRunning(false);
            PlayNextOfAll();
            break;

        case kPlaySingle: {
            m_playSingleEvent.Reset();
            String path;
            {
                std::lock_guard lock(m_lock);
                path = m_singlePlayPath;
            }
            (void)m_client.StopRunning(false);
            Play(path);
            break;
        }

        case kPlayFinal: {
            m_playFinalEvent.Reset();
            (void)m_client.StopRunning(false);
            String error;
            // False comes with an empty error when no lines remain, and with the error text when
            // listening failed.
            if (!PlayNextFinalLine(rehearsal, error)) {
                // The scene is over, or the member cannot be heard.
                endByItself(error);
                return;
            }
            break;
        }

        default:
            break;
        }
    }
}
