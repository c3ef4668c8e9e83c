/*
 * Builds the mixer's pages from templates. Each page stamps the production name and scene into its
 * template and puts a status paragraph after the status marker. Some pages also add generated
 * parts, such as the character buttons or the scene options. ShowCurrentProductionAudioScreen
 * picks the page by the CurrentMixerScreen setting and sets the matching help screen number. The
 * list of characters is read from the wav file names in the mix folder. m_lineUnheard and
 * m_playbackPosition are set by the form handlers and read when pages are drawn, so they are
 * atomics.
 */
#include "rehearsal/mixing/MixerScreens.h"

#include "foundation/TextUtilities.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/help/HelpManager.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/productions/ProductionScreens.h"
#include "webforms/WebFormHandler.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

using namespace Orvex;

namespace {

const wchar_t* const kStatusMarker = L"<div id=\"mixstatus\">";
const wchar_t* const kCharactersMarker = L"<div id=\"characters\">";
const wchar_t* const kStageManagerFile = L"StageManager";
const wchar_t* const kStageManager = L"Stage Manager";

// The page without the submit button labelled `label`.
String WithoutButton(const String& html, const String& label)
{
    // The label is escaped as the page writes it. The cut runs from the nearest "<input" before
    // the value to the first "/>" after it, so `<input type="submit" value="Use Line" />` goes
    // whole. If any piece is missing, the page is returned unchanged.
    const long value = html.Find(L"value=\"" + HtmlEscape(label) + L"\"");
    if (value < 0)
        return html;
    const long start = html.Left(static_cast<unsigned long>(value)).FindLast(L"<input");
    const long end = html.Find(L"/>", static_cast<unsigned long>(value));
    if (start < 0 || end < 0)
        return html;
    // The + 2 steps past the "/>" itself.
    return html.Left(static_cast<unsigned long>(start)) + html.Mid(static_cast<unsigned long>(end) + 2);
}

} // namespace

MixerScreens::MixerScreens(AppServices& app, DataManager& data, HelpManager& help)
    : m_app(app)
    , m_data(data)
    , m_help(help)
{
}

void MixerScreens::OnLoopEnded(const String& error)
{
    // The error text is escaped because it is placed into markup.
    if (!error.IsEmpty())
        SetMessage(NATIVE(L"The line could not be played:") + L" " + HtmlEscape(error));
    ShowCurrentProductionAudioScreen();
}

std::vector<String> MixerScreens::GetAvailableRecordedCharacters() const
{
    std::vector<String> characters;
    const String folder = m_data.MakeMixXMLFolderpath();
    if (folder.IsEmpty())
        return characters;
    const std::optional<Production> production = m_data.CurrentProduction();
    bool stageManager = false;
    std::error_code error;
    // A failure to open the folder is reported in `error` instead of being thrown, and the loop
    // then has no entries.
    for (const auto& entry : std::filesystem::directory_iterator(ToUTF8(folder), error)) {
        // A line's audio: production code, character, line, each after a "_".
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file(error) || entry.path().extension() != ".wav")
            continue;
        // For "P12_JohnSmith_3.wav", first is 3, second is 13, and the character part is substr(4,
        // 9) = "JohnSmith". A name with fewer than two underscores is skipped.
        const std::size_t first = name.find('_');
        const std::size_t second = first == std::string::npos ? first : name.find('_', first + 1);
        if (second == std::string::npos)
            continue;
        const String compressed = FromUTF8(name.substr(first + 1, second - first - 1));
        // Stage Manager files are only flagged here and appended once after sorting, so that entry
        // comes last.
        if (compressed == kStageManagerFile) {
            stageManager = true;
            continue;
        }
        // The file names a character by letters and digits only; the mixer shows and
        // mixes the production's own name for it, which the cast's player compares with
        // the member's role.
        String character = compressed;
        // Without a production, or without a matching name, the compressed form from the file name
        // is kept.
        if (production) {
            for (const String& named : production->Characters()) {
                if (DataManager::CompressName(named) == compressed) {
                    character = named;
                    break;
                }
            }
        }
        characters.push_back(character);
    }
    // Each character has one file per line, so sorting and then std::unique leave one entry per
    // character.
    std::sort(characters.begin(), characters.end());
    characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
    if (stageManager)
        characters.emplace_back(kStageManager);
    return characters;
}

void MixerScreens::ShowCurrentProductionAudioScreen()
{
    // With no collected lines, the recordings page is shown instead of any mixer page.
    if (GetAvailableRecordedCharacters().empty()) {
        m_app.ShowRecordingsProgressReportScreen();
        return;
    }
    m_app.AppPages().MakeTabCurrent(Tab::Audio);
    // A missing setting means the scene choice. Any value other than "0" to "5" shows nothing.
    const String screen = m_app.AppSettings().Get(Settings::kApplication, L"CurrentMixerScreen", L"0");
    if (screen == L"0") {
        m_help.SetHelpScreenNumber(L"12");
        ShowMixerSelectionMenu();
    } else if (screen == L"1") {
        m_help.SetHelpScreenNumber(L"13");
        ShowMixerCharacterMenu(false);
    } else if (screen == L"2") {
        m_help.SetHelpScreenNumber(L"14");
        ShowSpokenLineMixer(false);
    } else if (screen == L"3") {
        m_help.SetHelpScreenNumber(L"15");
        ShowMixerLinesPlayback();
    } else if (screen == L"4") {
        m_help.SetHelpScreenNumber(L"16");
        ShowMixerCharacterMenu(true);
    } else if (screen == L"5") {
        m_help.SetHelpScreenNumber(L"17");
        ShowSpokenLineMixer(true);
    }
}

void MixerScreens::ShowMixerSelectionMenu()
{
    const std::optional<Production> production = m_data.CurrentProduction();
    if (!production)
        return;
    Settings& settings = m_app.AppSettings();
    String scene = settings.Get(Settings::kApplication, L"MixerScene", String());
    // The scene is written back after IndexOrFirst, which receives it non-const, so the setting
    // agrees with the index the selector marks.
    const int sceneIndex = IndexOrFirst(production->Scenes(), scene);
    settings.Write(Settings::kApplication, L"MixerScene", scene);

    Pages& pages = m_app.AppPages();
    String html = ProductionScreens::WithProductionName(
        pages.ReadTemplate(pages.PageName(L"mixaudioselection")), production->Name());
    html = WebFormHandler::AddSelectOptionsToWebpage(
        html, L"id=\"scene_selector\"", Options(production->Scenes()), false, nullptr, &sceneIndex);
    Pages::Values values("values");
    // The current scene goes into the form values, so the page carries it as ChosenScene.
    values.Add(L"ChosenScene", scene);
    pages.ShowHtml(L"tmp", WebFormHandler::MakeUpWebPageFromHtml(html, values));
}

String MixerScreens::MixedLinesStatus(const String& scene)
{
    const int lines = m_data.GetNumbMixLinesFromXml(scene);
    String status;
    if (lines == 0)
        status << NATIVE(L"No lines mixed yet in this scene.");
    else
        status << NATIVE(L"Lines mixed in this scene:") << L" " << lines;
    return status;
}

String MixerScreens::MixerPage(const wchar_t* base, const String& status)
{
    const std::optional<Production> production = m_data.CurrentProduction();
    if (!production)
        return String();
    const String scene = m_app.AppSettings().Get(Settings::kApplication, L"MixerScene", String());
    Pages& pages = m_app.AppPages();
    // The title: the page, the production, then the scene.
    const String html = ProductionScreens::WithProductionName(
        ProductionScreens::WithProductionName(pages.ReadTemplate(pages.PageName(base)), production->Name()), scene);
    return Pages::InsertAfter(html, kStatusMarker, m_status.TakeParagraph(status));
}

void MixerScreens::ShowMixerCharacterMenu(bool insert)
{
    // Opening the character menu resets the heard flag, so the next line page hides the take
    // button until a line has been played.
    m_lineUnheard = true;
    const String scene = m_app.AppSettings().Get(Settings::kApplication, L"MixerScene", String());
    String html = MixerPage(insert ? L"mixcharacterselection2" : L"mixcharacterselection", MixedLinesStatus(scene));
    if (html.IsEmpty())
        return;
    String buttons;
    // Each button submits the character's name as Decision, and the form handler's last branch
    // checks that name against this same list.
    for (const String& character : GetAvailableRecordedCharacters()) {
        buttons << L"\r\n<input class=\"standardbutton\" type=\"submit\" name=\"Decision\" value=\""
                << HtmlEscape(character) << L"\" />";
    }
    html = Pages::InsertAfter(html, kCharactersMarker, buttons + L"\r\n");
    m_app.AppPages().ShowHtml(L"tmp", html);
}

void MixerScreens::ShowSpokenLineMixer(bool insert)
{
    Settings& settings = m_app.AppSettings();
    const String scene = settings.Get(Settings::kApplication, L"MixerScene", String());
    String html = MixerPage(insert ? L"mixspokenline2" : L"mixspokenline", MixedLinesStatus(scene));
    if (html.IsEmpty())
        return;
    const String lead = NATIVE(L"Play Lines, Character:");
    const long at = html.Find(lead);
    // The character's name is put just after the translated lead text. When the lead text is not
    // found, the page goes out without the name.
    if (at >= 0) {
        const unsigned long after = static_cast<unsigned long>(at) + lead.Len();
        html = html.Left(after) + L" " + HtmlEscape(settings.Get(Settings::kApplication, L"MixerCharacter", String()))
            + html.Mid(after);
    }
    // Only a line the director has heard can be taken.
    if (m_lineUnheard)
        html = WithoutButton(html, NATIVE(insert ? L"Insert This Line" : L"Use Line"));
    m_app.AppPages().ShowHtml(L"tmp", html);
}

void MixerScreens::ShowMixerLinesPlayback()
{
    const String scene = m_app.AppSettings().Get(Settings::kApplication, L"MixerScene", String());
    const int lines = m_data.GetNumbMixLinesFromXml(scene);
    const int position = m_playbackPosition;
    String status;
    if (position >= 0 && position < lines)
        status << NATIVE(L"Line") << L" " << position + 1 << L" / " << lines;
    else
        status = MixedLinesStatus(scene);
    const String html = MixerPage(L"mixplaylines", status);
    if (!html.IsEmpty())
        m_app.AppPages().ShowHtml(L"tmp", html);
}
