/*
 * Builds the member's rehearsal pages in the Audio tab from HTML templates. ShowPlayerAudioScreen
 * picks one of three pages: the missing-mix page, the role and scene choice, or the player. It
 * decides from whether a local mix exists and from the stored PlayerScene and PlayerCharacter
 * settings. Each page makes the Audio tab current, fills its template, puts the status paragraph
 * after the status marker and shows the result as the "tmp" page. OnLoopEnded sets the status
 * message before it shows the player, so that page carries the message.
 */
#include "rehearsal/player/PlayerScreens.h"

#include "foundation/TextUtilities.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/audio/AudioManager.h"
#include "rehearsal/help/HelpManager.h"
#include "rehearsal/productions/DataManager.h"
#include "webforms/WebFormHandler.h"

#include <algorithm>
#include <optional>

using namespace Orvex;

namespace {

// Anchors in the templates: text is inserted right after the status marker, and the title's
// closing paragraph tag is searched for after the title marker.
const wchar_t* const kStatusMarker = L"<div id=\"playerstatus\">";
const wchar_t* const kTitleMarker = L"<div class=\"medium-subtitle-box\">";

// The settings of the player page, with the values the page shows when none is stored.
const std::pair<const wchar_t*, const wchar_t*> kPlayerSettings[] = {
    { L"PlaybackMode", L"Full" },
    { L"Bell", L"Yes" },
    { L"Prompt", L"Yes" },
    { L"SpeakNames", L"No" },
    { L"SpeakBusiness", L"Yes" },
    { L"Cuelines", L"1" },
};

bool Contains(const std::vector<String>& items, const String& item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}

} // namespace

PlayerScreens::PlayerScreens(AppServices& app, DataManager& data, HelpManager& help)
    : m_app(app)
    , m_data(data)
    , m_help(help)
{
}

std::vector<String> PlayerScreens::PlayerRoles() const
{
    // With no job, or a job with no personnel, the list holds only "Audience". Recording roles
    // come only from the first person of the job's personnel.
    std::vector<String> roles;
    const std::optional<Production> job = m_data.CurrentJob();
    if (job && !job->Personnel().empty())
        roles = job->Personnel().front().GetRecordingRoles();
    // Any stage manager entry is dropped before "Audience" is added. The sort that follows places
    // "Audience" among the roles alphabetically, not last.
    roles.erase(std::remove(roles.begin(), roles.end(), String(PlaybackLine::kStageManager)), roles.end());
    roles.push_back(kAudience);
    std::sort(roles.begin(), roles.end());
    return roles;
}

void PlayerScreens::ShowPlayerAudioScreen()
{
    if (!m_data.IsLocalMixForJob()) {
        ShowMissingFullMixScreen();
        return;
    }
    const std::optional<Production> job = m_data.CurrentJob();
    Settings& settings = m_app.AppSettings();
    const String scene = settings.Get(Settings::kApplication, L"PlayerScene", String());
    const String character = settings.Get(Settings::kApplication, L"PlayerCharacter", String());
    // Both stored choices must still hold for the current job. A scene no longer among its scenes,
    // or a role no longer among PlayerRoles, leads to the choice page instead.
    if (job && Contains(job->Scenes(), scene) && Contains(PlayerRoles(), character))
        ShowFullMixPlayerScreen();
    else
        ShowFullMixPlayerRoleAndSceneSelection();
}

void PlayerScreens::ShowMissingFullMixScreen()
{
    m_app.AppPages().MakeTabCurrent(Tab::Audio);
    Pages& pages = m_app.AppPages();
    pages.ShowHtml(L"tmp",
        Pages::InsertAfter(pages.ReadTemplate(pages.PageName(L"getmissingmix")), kStatusMarker,
            m_status.TakeParagraph(NATIVE(L"No mix of this production has been downloaded yet."))));
}

void PlayerScreens::ShowFullMixPlayerRoleAndSceneSelection()
{
    const std::optional<Production> job = m_data.CurrentJob();
    // Without a current job there is nothing to choose from, so no page is shown and the current
    // one stays.
    if (!job)
        return;
    m_app.AppPages().MakeTabCurrent(Tab::Audio);
    m_help.SetHelpScreenNumber(L"18");
    const std::vector<String> roles = PlayerRoles();
    Settings& settings = m_app.AppSettings();
    String scene = settings.Get(Settings::kApplication, L"PlayerScene", String());
    String character = settings.Get(Settings::kApplication, L"PlayerCharacter", String());
    // Before a choice, the member's own first role is offered, else the first of each; the
    // member has chosen once Go To Player stores them.
    if (!Contains(roles, character)) {
        // Takes the first role in sorted order that is not "Audience"; when "Audience" is the only
        // entry, it is the offered role.
        const auto own = std::find_if(roles.begin(), roles.end(), [](const String& role) { return role != kAudience; });
        character = own == roles.end() ? String(kAudience) : *own;
    }
    // The stored scene is not corrected, so ChosenScene below carries it even when the job has no
    // such scene, while ChosenCharacter carries the corrected role.
    const int sceneIndex = IndexOrFirst(job->Scenes(), scene);
    const int characterIndex = IndexOrFirst(roles, character);

    Pages& pages = m_app.AppPages();
    String html = pages.ReadTemplate(pages.PageName(L"playerselection"));
    html = WebFormHandler::AddSelectOptionsToWebpage(
        html, L"id=\"scene_selector\"", Options(job->Scenes()), false, nullptr, &sceneIndex);
    html = WebFormHandler::AddSelectOptionsToWebpage(
        html, L"id=\"character_selector\"", Options(roles), false, nullptr, &characterIndex);
    html = Pages::InsertAfter(html, kStatusMarker, m_status.TakeParagraph(HtmlEscape(job->Name())));
    Pages::Values values("values");
    values.Add(L"ChosenScene", scene);
    values.Add(L"ChosenCharacter", character);
    pages.ShowHtml(L"tmp", WebFormHandler::MakeUpWebPageFromHtml(html, values));
}

void PlayerScreens::ShowFullMixPlayerScreen()
{
    m_app.AppPages().MakeTabCurrent(Tab::Audio);
    m_help.SetHelpScreenNumber(L"19");
    Settings& settings = m_app.AppSettings();
    const String character = settings.Get(Settings::kApplication, L"PlayerCharacter", String());
    const String scene = settings.Get(Settings::kApplication, L"PlayerScene", String());
    Pages& pages = m_app.AppPages();
    String html = pages.ReadTemplate(pages.PageName(L"lineplayer"));
    // The role and the scene close the page's title.
    const long box = html.Find(kTitleMarker);
    // The title ends at the first closing paragraph tag after the title box, and the template
    // stays unchanged when either is missing. For role "Hamlet" and scene "Act 1", "<br />Role:
    // Hamlet, Act 1" goes just before that tag.
    const long end = box < 0 ? -1 : html.Find(L"</p>", static_cast<unsigned long>(box));
    if (end >= 0) {
        html = html.Left(static_cast<unsigned long>(end)) + L"<br />" + HtmlEscape(NATIVE(L"Role: ") + character)
            + L", " + HtmlEscape(scene) + html.Mid(static_cast<unsigned long>(end));
    }
    AudioManager& audio = m_app.Audio();
    String status;
    // Playing is tested first, so an active player reads as playing even while the rehearsal is
    // also unfinished.
    if (audio.PlayerModeActive())
        status = NATIVE(L"The scene is playing.");
    else if (audio.RehearsalUnfinished())
        status = NATIVE(L"The scene is paused. Continue Scene goes on from here.");
    else
        status = NATIVE(L"Press Start Scene to rehearse the scene.");
    html = Pages::InsertAfter(html, kStatusMarker, m_status.TakeParagraph(status));
    Pages::Values values("values");
    // Each setting shows its stored value, or the default paired with it in kPlayerSettings when
    // none is stored.
    for (const auto& [key, shown] : kPlayerSettings)
        values.Add(key, settings.Get(Settings::kApplication, key, shown));
    pages.ShowHtml(L"tmp", WebFormHandler::MakeUpWebPageFromHtml(html, values));
}

void PlayerScreens::OnLoopEnded(const String& error)
{
    // An empty error means the loop finished normally; any other text is escaped and added after
    // the failure message.
    if (!error.IsEmpty())
        SetMessage(NATIVE(L"The player could not listen for your line:") + L" " + HtmlEscape(error));
    else
        SetMessage(NATIVE(L"The scene is over."));
    ShowFullMixPlayerScreen();
}
