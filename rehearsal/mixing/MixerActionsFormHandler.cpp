/*
 * Handles the mixer pages' submissions. Each decision is the translated label of the pressed
 * button and is compared with NATIVE of its English text. Playback steps go to PlayMixedLine and
 * leave the page as it is. Other decisions change settings (the mixer scene, the mixer character,
 * and the current mixer screen as a number string) or the data manager's mix, and then the current
 * screen is redrawn through MixerScreens. m_playbackPosition is kept here and copied into
 * MixerScreens each time it changes, so the playback page's status line follows it.
 */
#include "rehearsal/mixing/MixerActionsFormHandler.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/audio/AudioManager.h"
#include "rehearsal/mixing/MixerScreens.h"
#include "rehearsal/productions/DataManager.h"

#include <algorithm>
#include <optional>

using namespace Orvex;

namespace {

// Shown by MixHasLines when no scene of the mix holds a line.
const wchar_t* const kNoMix
    = L"No mix has been created yet. You need to add spoken character lines for a scene to create a mix.";

} // namespace

MixerActionsFormHandler::MixerActionsFormHandler(AppServices& app, DataManager& data, MixerScreens& screens)
    : WebFormHandler(L"audioactions_placeholder.htm", L"mixaudioselection.htm")
    , m_app(app)
    , m_data(data)
    , m_screens(screens)
{
    // These three pages use the same placeholder that the constructor gives the base class for the
    // scene selection page.
    KeyHandlerWith(L"audioactions_placeholder.htm", L"mixcharacterselection.htm");
    KeyHandlerWith(L"audioactions_placeholder.htm", L"mixspokenline.htm");
    KeyHandlerWith(L"audioactions_placeholder.htm", L"mixplaylines.htm");
}

// The loop is started only when none is running, so repeated plays reuse the running loop.
AudioManager& MixerActionsFormHandler::PlayingLoop()
{
    AudioManager& audio = m_app.Audio();
    if (!audio.RecordingLoopActive())
        audio.KickOffLineAudioLoop(true);
    return audio;
}

void MixerActionsFormHandler::Play(const String& path) { PlayingLoop().PlaySingleRecording(path); }

void MixerActionsFormHandler::PlayAll()
{
    AudioManager& audio = m_app.Audio();
    // Play all toggles: a press while all lines are playing only interrupts them and leaves the
    // position unchanged.
    if (audio.PlayingAll()) {
        audio.InterruptAnyPlayback();
        return;
    }
    const VArray<String> paths = m_data.GetLinesFromProvisionalMix();
    // The scene from its first line, which a later step or change starts from.
    m_playbackPosition = 0;
    m_screens.SetPlaybackPosition(0);
    PlayingLoop().PlayAllRecording(paths);
}

bool MixerActionsFormHandler::PlayMixedLine(const String& decision)
{
    const String scene = m_app.AppSettings().Get(Settings::kApplication, L"MixerScene", String());
    const int lines = m_data.GetNumbMixLinesFromXml(scene);
    if (lines == 0) {
        // A -1 from the message box gives the false result, meaning the program is quitting, and
        // nothing is redrawn.
        if (m_app.MsgBox(NATIVE(L"No lines mixed yet for this scene. Select [Mix More Lines] to mix lines.")) == -1)
            return false;
        m_screens.ShowCurrentProductionAudioScreen();
        return true;
    }
    auto is = [&decision](const wchar_t* english) { return decision == NATIVE(english); };
    if (is(L"Start / Stop Play All")) {
        PlayAll();
        return true;
    }
    // With 5 lines and position 4, Next keeps 4. From -1 (nothing played yet), Previous does
    // nothing and the clamp below lifts it to 0, while Next steps it to 0. Either way the first
    // line plays.
    if (is(L"Previous") && m_playbackPosition > 0)
        --m_playbackPosition;
    else if (is(L"Next") && m_playbackPosition < lines - 1)
        ++m_playbackPosition;
    else if (is(L"First"))
        m_playbackPosition = 0;
    else if (is(L"Last"))
        m_playbackPosition = lines - 1;
    // "Again", and a position left over from a longer mix or another scene.
    m_playbackPosition = std::clamp(m_playbackPosition, 0, lines - 1);
    m_screens.SetPlaybackPosition(m_playbackPosition);
    String path;
    // A line plays only when the data manager finds one at that index.
    if (m_data.GetLineFromProvisionalMix(m_playbackPosition, path))
        Play(path);
    return true;
}

void MixerActionsFormHandler::TakeLine(bool insert)
{
    Settings& settings = m_app.AppSettings();
    // Playback stops before the mix is changed.
    m_app.Audio().InterruptAnyPlayback();
    const String scene = settings.Get(Settings::kApplication, L"MixerScene", String());
    const String character = settings.Get(Settings::kApplication, L"MixerCharacter", String());
    const String line = m_data.MixerLine();
    ErrorInfo* error
        = insert ? m_data.InsertLineToMix(scene, character, line) : m_data.AppendLineToMix(scene, character, line);
    // On failure the error is logged and the character is not advanced, so the same line is
    // offered again.
    if (error) {
        LogAndResetError(error);
        return;
    }
    m_data.AdvanceCharacterToNextLine();
}

bool MixerActionsFormHandler::MixHasLines()
{
    if (m_data.GetNumbMixLinesFromXml(String()) > 0)
        return true;
    (void)m_app.MsgBox(NATIVE(kNoMix));
    return false;
}

ErrorInfo* MixerActionsFormHandler::HandleQuery(const Params& goodValues)
{
    Settings& settings = m_app.AppSettings();
    const String decision = ValueOf(goodValues, L"Decision");
    auto is = [&decision](const wchar_t* english) { return decision == NATIVE(english); };

    // Playing the mixed lines leaves the page as it is.
    for (const wchar_t* step : { L"Previous", L"Next", L"First", L"Last", L"Again", L"Start / Stop Play All" }) {
        if (is(step)) {
            (void)PlayMixedLine(decision);
            // The return comes before DisplayDisabledSubmit and the redraw, so the page is not
            // touched.
            return nullptr;
        }
    }

    DisplayDisabledSubmit(goodValues, decision, String());
    // The numbers are the screens ShowCurrentProductionAudioScreen draws: 0 scene choice, 1
    // character menu, 2 line offered, 3 mixed lines, 4 character menu for an insertion, 5 line
    // offered for an insertion.
    auto screen
        = [&settings](const wchar_t* number) { settings.Write(Settings::kApplication, L"CurrentMixerScreen", number); };
    AudioManager& audio = m_app.Audio();
    if (is(L"Mix Scene Audio")) {
        // Only a scene of the production.
        const std::optional<Production> production = m_data.CurrentProduction();
        const String scene = ValueOf(goodValues, L"ChosenScene");
        if (production) {
            const std::vector<String>& scenes = production->Scenes();
            // An unknown scene is ignored and the old one stays. The position is reset to -1 only
            // when a scene is written.
            if (std::find(scenes.begin(), scenes.end(), scene) != scenes.end()) {
                settings.Write(Settings::kApplication, L"MixerScene", scene);
                m_playbackPosition = -1;
                m_screens.SetPlaybackPosition(-1);
            }
        }
        screen(L"1");
    } else if (is(L"Change Scene")) {
        screen(L"0");
    } else if (is(L"Play Line") || is(L"Previous Line") || is(L"Next Line") || is(L"Last Line")) {
        // The line is marked as heard, so the redrawn page offers the button that takes it.
        m_screens.LinePlayed();
        const String path = is(L"Play Line") ? m_data.CharacterLine(0)
            : is(L"Previous Line")           ? m_data.CharacterLine(-1)
            : is(L"Next Line")               ? m_data.CharacterLine(1)
                                             : m_data.CharacterLastLine();
        if (!path.IsEmpty())
            Play(path);
    } else if (is(L"Use Line")) {
        // After a line is used, the character menu comes back to pick who speaks next. After an
        // insertion, the page goes back to the mixed lines.
        TakeLine(false);
        screen(L"1");
    } else if (is(L"Insert This Line")) {
        TakeLine(true);
        screen(L"3");
    } else if (is(L"Cancel Line Addition")) {
        screen(L"3");
    } else if (is(L"Change Character")) {
        screen(L"1");
    } else if (is(L"Add Before") || is(L"Add After")) {
        audio.InterruptAnyPlayback();
        // Before the line played last, or after it; at the start when none was played.
        m_data.SetMixerInsertPosition(std::max(m_playbackPosition, 0) + (is(L"Add After") ? 1 : 0));
        screen(L"4");
    } else if (is(L"Remove")) {
        const short answer = m_app.AskBox(NATIVE(L"Sure you want to remove this spoken line from the mix?"));
        // -1 returns without redrawing, 1 removes the line, and any other answer only redraws.
        if (answer == -1)
            return nullptr;
        if (answer == 1) {
            audio.InterruptAnyPlayback();
            m_data.RemoveCurrentMixLine();
            // After a removal, the position is taken from the data manager's current mix index.
            m_playbackPosition = m_data.MixLineIndex();
            m_screens.SetPlaybackPosition(m_playbackPosition);
        }
    } else if (is(L"Mix More Lines")) {
        screen(L"1");
    } else if (is(L"Edit / Distribute") || is(L"Play And Distribute Mixed Lines")) {
        // When the mix is empty, MixHasLines has already said so, and the current screen is
        // redrawn unchanged.
        if (MixHasLines())
            screen(L"3");
    } else if (is(L"Distribute Mixed Recording") && MixHasLines()) {
        const short answer = m_app.AskBox(
            NATIVE(L"Hit No to replay the mix to check you have added all required scenes and characters.")
            + L"<br /> <br />"
            + NATIVE(L"Hit Yes to dispatch your finished mix to the cast and crew.At any time, you can update them "
                     L"with new versions of the mix."));
        if (answer == -1)
            return nullptr;
        if (answer == 1) {
            audio.InterruptAnyPlayback();
            // A packaging error is returned at once, before the page is redrawn.
            ORVEX_TRY(m_data.PackageAndSendMix());
        }
    } else if (is(L"Distribute Mixed Recording")) {
        // Said already that there is nothing to send.
    } else {
        // A character's button: only a character whose lines were collected.
        const std::vector<String> characters = m_screens.GetAvailableRecordedCharacters();
        // Any label that names no listed character only redraws the page.
        if (std::find(characters.begin(), characters.end(), decision) == characters.end()) {
            m_screens.ShowCurrentProductionAudioScreen();
            return nullptr;
        }
        // The form's "editing" field chooses between the insertion variant of the line page (5)
        // and the plain one (2).
        screen(ValueOf(goodValues, L"editing") == L"yes" ? L"5" : L"2");
        settings.Write(Settings::kApplication, L"MixerCharacter", decision);
        // The character is written before the line is asked for, so the line played belongs to the
        // new character.
        const String path = m_data.CharacterLine(0);
        if (!path.IsEmpty()) {
            m_screens.LinePlayed();
            Play(path);
        }
    }
    m_screens.ShowCurrentProductionAudioScreen();
    return nullptr;
}
