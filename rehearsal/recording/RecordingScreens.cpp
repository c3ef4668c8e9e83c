/*
 * Draws the audio tab: the selection menu, the recording page and the edit page.
 * ShowCurrentJobAudioScreen chooses among them from the CurrentAudioScreen and RecordingMode
 * settings, and hands over to the player screen when the script is not being recorded. Scene,
 * character, mode and playback are read from the application settings that the form handler
 * writes. m_lineIndex is set by the handler before each draw. Each page also sets its help screen
 * number, and OnLoopEnded redraws after the audio loop stops.
 */
#include "rehearsal/recording/RecordingScreens.h"

#include "foundation/TextUtilities.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/audio/AudioManager.h"
#include "rehearsal/help/HelpManager.h"
#include "rehearsal/player/PlayerScreens.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/productions/ProductionScreens.h"
#include "webforms/WebFormHandler.h"

#include <optional>

using namespace Orvex;

namespace {

constexpr const wchar_t* kHelpSelection = L"8";
constexpr const wchar_t* kHelpRecording = L"9";
constexpr const wchar_t* kHelpEditing = L"10";
// The status paragraph is inserted right after this marker in the recording and edit templates.
const wchar_t* const kStatusMarker = L"<div id=\"recordingstatus\">";

} // namespace

RecordingScreens::RecordingScreens(AppServices& app, DataManager& data, HelpManager& help, PlayerScreens& player)
    : m_app(app)
    , m_data(data)
    , m_help(help)
    , m_player(player)
{
}

// The loop has ended, so the page is drawn as not running. The error text is escaped before it
// goes into the markup.
void RecordingScreens::OnLoopEnded(const String& error)
{
    if (!error.IsEmpty()) {
        SetMessage(NATIVE(L"The line could not be recorded or saved:") + L" " + HtmlEscape(error) + L"<br />"
            + NATIVE(L"Recording has stopped. The lines recorded before it are kept."));
    }
    ShowCurrentJobAudioScreen(false);
}

void RecordingScreens::ShowCurrentJobAudioScreen(bool running)
{
    if (!m_app.Audio().RecordingTheScript()) {
        m_player.ShowPlayerAudioScreen();
        return;
    }
    Settings& settings = m_app.AppSettings();
    m_app.AppPages().MakeTabCurrent(Tab::Audio);
    // Any value other than "1", an absent setting included, shows the selection menu.
    if (settings.Get(Settings::kApplication, L"CurrentAudioScreen", L"0") != L"1") {
        m_help.SetHelpScreenNumber(kHelpSelection);
        ShowAudioSelectionMenu();
        return;
    }
    // The recording file for the chosen character is ensured before its lines are counted.
    m_data.EnsureRecordingXml(settings.Get(Settings::kApplication, L"AudioCharacter", String()));
    // An empty scene is switched to Recording mode in the stored settings, so the edit page is
    // never shown with no lines.
    if (m_data.GetNumbLinesFromRecordingXml() == 0)
        settings.Write(Settings::kApplication, L"RecordingMode", L"Recording");
    if (settings.Get(Settings::kApplication, L"RecordingMode", L"Recording") == L"Recording") {
        m_help.SetHelpScreenNumber(kHelpRecording);
        // A loop still running counts as running even when the caller passes false, so a redraw
        // during recording keeps the Pause button.
        ShowRecordingSettingsAndStartScreen(running || m_app.Audio().RecordingLoopActive());
    } else {
        m_help.SetHelpScreenNumber(kHelpEditing);
        ShowRecordingEditScreen();
    }
}

void RecordingScreens::ShowAudioSelectionMenu()
{
    const std::optional<Production> job = m_data.CurrentJob();
    // With no current job nothing is drawn and the page shown stays as it was.
    if (!job)
        return;
    const std::vector<String> roles
        = job->Personnel().empty() ? std::vector<String>() : job->Personnel().front().GetRecordingRoles();
    Settings& settings = m_app.AppSettings();
    String scene = settings.Get(Settings::kApplication, L"AudioScene", String());
    String character = settings.Get(Settings::kApplication, L"AudioCharacter", String());
    const int sceneIndex = IndexOrFirst(job->Scenes(), scene);
    const int characterIndex = IndexOrFirst(roles, character);
    // These are written back after IndexOrFirst, so the stored values are whatever that call
    // leaves in them.
    settings.Write(Settings::kApplication, L"AudioScene", scene);
    settings.Write(Settings::kApplication, L"AudioCharacter", character);

    Pages& pages = m_app.AppPages();
    String html
        = ProductionScreens::WithProductionName(pages.ReadTemplate(pages.PageName(L"audioselection")), job->Name());
    html = WebFormHandler::AddSelectOptionsToWebpage(
        html, L"id=\"scene_selector\"", Options(job->Scenes()), false, nullptr, &sceneIndex);
    html = WebFormHandler::AddSelectOptionsToWebpage(
        html, L"id=\"character_selector\"", Options(roles), false, nullptr, &characterIndex);
    // These fill the ChosenScene and ChosenCharacter fields that the handler reads on "Go To
    // Scene".
    Pages::Values values("values");
    values.Add(L"ChosenScene", scene);
    values.Add(L"ChosenCharacter", character);
    m_app.AppPages().ShowHtml(L"tmp", WebFormHandler::MakeUpWebPageFromHtml(html, values));
}

// The title gets the job name and then "scene, character", for example "Act 1, Ann". When there is
// no job the result is empty, and callers then draw nothing.
String RecordingScreens::RecordingPage(const wchar_t* base, const String& status)
{
    const std::optional<Production> job = m_data.CurrentJob();
    if (!job)
        return String();
    Settings& settings = m_app.AppSettings();
    const String where = settings.Get(Settings::kApplication, L"AudioScene", String()) + L", "
        + settings.Get(Settings::kApplication, L"AudioCharacter", String());
    Pages& pages = m_app.AppPages();
    // The title: the page, the job, then the scene and the character.
    const String html = ProductionScreens::WithProductionName(
        ProductionScreens::WithProductionName(pages.ReadTemplate(pages.PageName(base)), job->Name()), where);
    return Pages::InsertAfter(html, kStatusMarker, m_status.TakeParagraph(status));
}

void RecordingScreens::ShowRecordingSettingsAndStartScreen(bool running)
{
    const int lines = m_data.GetNumbLinesFromRecordingXml();
    // While the recording runs the page is not drawn again, so it gives no count that
    // the next take would make wrong.
    String status;
    if (running)
        status << NATIVE(L"Recording: speak each line after the bell.");
    else if (lines == 0)
        status << NATIVE(L"No lines recorded yet in this scene.");
    else
        status << NATIVE(L"Lines recorded in this scene:") << L" " << lines;
    String html = RecordingPage(L"line_record", status);
    if (html.IsEmpty())
        return;
    // The first "Begin Recording" caption is swapped for "Pause", so the same button submits
    // "Pause" and the handler takes its Pause branch.
    if (running) {
        const String begin = L"value=\"" + HtmlEscape(NATIVE(L"Begin Recording")) + L"\"";
        const long at = html.Find(begin);
        if (at >= 0) {
            html = html.Left(static_cast<unsigned long>(at)) + L"value=\"" + HtmlEscape(NATIVE(L"Pause")) + L"\""
                + html.Mid(static_cast<unsigned long>(at) + begin.Len());
        }
    }
    Settings& settings = m_app.AppSettings();
    Pages::Values values("values");
    values.Add(L"RecordingMode", settings.Get(Settings::kApplication, L"RecordingMode", L"Recording"));
    values.Add(L"RecordingPlayback", settings.Get(Settings::kApplication, L"RecordingPlayback", L"Auto"));
    m_app.AppPages().ShowHtml(L"tmp", WebFormHandler::MakeUpWebPageFromHtml(html, values));
}

void RecordingScreens::ShowRecordingEditScreen()
{
    const int lines = m_data.GetNumbLinesFromRecordingXml();
    const int index = m_lineIndex;
    String status;
    if (index >= 0 && index < lines)
        status << NATIVE(L"Line") << L" " << index + 1 << L" / " << lines;
    else
        status << NATIVE(L"Lines recorded in this scene:") << L" " << lines;
    const String html = RecordingPage(L"line_edit", status);
    if (html.IsEmpty())
        return;
    Pages::Values values("values");
    values.Add(L"RecordingMode", m_app.AppSettings().Get(Settings::kApplication, L"RecordingMode", L"Recording"));
    m_app.AppPages().ShowHtml(L"tmp", WebFormHandler::MakeUpWebPageFromHtml(html, values));
}
