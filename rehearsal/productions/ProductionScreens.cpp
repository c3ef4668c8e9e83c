/*
 * Builds and shows the production set-up screens. Each Show method reads the current production
 * from DataManager, sets the help page number and the current tab, loads a page template and
 * splices production data into its HTML. It then passes the page to Show, which fills form values
 * and displays it as the "tmp" page. The roles and principals screens remember their position in
 * m_rolePersonIndex, m_principalsCharacterIndex and m_principalsPersonIndex. Those fields are
 * written and read only under m_lock, so the getters see the last stored value.
 * ShowBestScreenForCurrentProduction opens the first set-up step still unfinished, in the order
 * the pages run.
 */
#include "rehearsal/productions/ProductionScreens.h"

#include "foundation/TextUtilities.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Settings.h"
#include "rehearsal/help/HelpManager.h"
#include "rehearsal/productions/DataManager.h"
#include "webforms/WebFormHandler.h"

using namespace Orvex;

namespace {

const wchar_t* const kCrLf = L"\r\n";

// Help pages of the set-up screens.
constexpr const wchar_t* kHelpCreate = L"1";
constexpr const wchar_t* kHelpCharacters = L"2";
constexpr const wchar_t* kHelpCastAndCrew = L"3";
constexpr const wchar_t* kHelpRoles = L"4";
constexpr const wchar_t* kHelpPrincipals = L"5";
constexpr const wchar_t* kHelpScenes = L"6";
constexpr const wchar_t* kHelpOffice = L"7";

// A name as a query value: every character but ASCII letters and digits percent-encoded
// as UTF-8, which is safe in a URL, an HTML attribute and a script's string alike.
String QueryValue(const String& name)
{
    // Each UTF-8 byte becomes two hex digits, high nibble first. For example, a space (0x20)
    // becomes "%20" and "é" (bytes C3 A9) becomes "%C3%A9".
    static constexpr char kHex[] = "0123456789ABCDEF";
    String encoded;
    for (const unsigned char byte : ToUTF8(name)) {
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'))
            encoded << static_cast<wchar_t>(byte);
        else
            encoded << L'%' << static_cast<wchar_t>(kHex[byte >> 4]) << static_cast<wchar_t>(kHex[byte & 15]);
    }
    return encoded;
}

// The nearest index from `start` on, stepping by `step` and wrapping round `count`, at
// which `wanted` holds; -1 when it holds nowhere.
template <typename Wanted>
long NearestIndex(long start, int step, std::size_t count, Wanted wanted)
{
    const long size = static_cast<long>(count);
    // An empty range returns before any modulo by zero.
    if (size == 0)
        return -1;
    // Brings a negative or oversized start into range. For example, start -1 with size 4 gives
    // ((-1 % 4) + 4) % 4 = 3.
    long at = ((start % size) + size) % size;
    // Each index is tried at most once. The double modulo keeps negative steps in range, so step
    // -1 from 0 with size 4 tries 0, 3, 2, 1.
    for (long tried = 0; tried < size; ++tried, at = ((at + step) % size + size) % size) {
        if (wanted(static_cast<std::size_t>(at)))
            return at;
    }
    return -1;
}

} // namespace

ProductionScreens::ProductionScreens(AppServices& app, DataManager& data, HelpManager& help)
    : m_app(app)
    , m_data(data)
    , m_help(help)
{
}

// Puts the HTML-escaped name on a new line just before the first "</p>" after "subtitle-text". For
// example, "...Add characters</p>" becomes "...Add characters<br />\r\nSpring Show</p>". If either
// marker is missing, the page is returned unchanged.
String ProductionScreens::WithProductionName(const String& html, const String& name)
{
    const long title = html.Find(L"subtitle-text");
    if (title < 0)
        return html;
    const long close = html.Find(L"</p>", static_cast<unsigned long>(title));
    if (close < 0)
        return html;
    const unsigned long at = static_cast<unsigned long>(close);
    return html.Left(at) + L"<br />" + kCrLf + HtmlEscape(name) + html.Mid(at);
}

String ProductionScreens::PageWithName(const wchar_t* base, const String& name) const
{
    Pages& pages = m_app.AppPages();
    return WithProductionName(pages.ReadTemplate(pages.PageName(base)), name);
}

void ProductionScreens::Show(String html, const Pages::Values* values)
{
    // An empty page shows nothing. When values are given, they fill the form fields before
    // display.
    if (html.IsEmpty())
        return;
    if (values)
        html = WebFormHandler::MakeUpWebPageFromHtml(html, *values);
    m_app.AppPages().ShowHtml(L"tmp", html);
}

long ProductionScreens::RolePersonIndex() const
{
    // The lock pairs with the writes in ShowAssignRolesScreen, so the value read is the last one
    // stored.
    std::lock_guard lock(m_lock);
    return m_rolePersonIndex;
}

long ProductionScreens::PrincipalsCharacterIndex() const
{
    std::lock_guard lock(m_lock);
    return m_principalsCharacterIndex;
}

long ProductionScreens::PrincipalsPersonIndex() const
{
    std::lock_guard lock(m_lock);
    return m_principalsPersonIndex;
}

void ProductionScreens::ShowCreateProductionScreen(bool first, const Pages::Values* values)
{
    // Records the production area as the last one viewed. The first flag only chooses between the
    // two creation templates.
    m_app.AppSettings().Write(Settings::kApplication, L"LastViewed", L"Production");
    m_help.SetHelpScreenNumber(kHelpCreate);
    Pages& pages = m_app.AppPages();
    pages.MakeTabCurrent(Tab::None);
    Show(pages.ReadTemplate(pages.PageName(first ? L"createfirstproduction" : L"createproduction")), values);
}

void ProductionScreens::ShowProductionEditScreen()
{
    const std::optional<Production> production = m_data.CurrentProduction();
    if (!production)
        return;
    m_app.AppSettings().Write(Settings::kApplication, L"LastViewed", L"Production");
    m_help.SetHelpScreenNumber(kHelpCreate);
    Pages& pages = m_app.AppPages();
    pages.MakeTabCurrent(Tab::None);
    Pages::Values values("values");
    values.Add(L"ProductionName", production->Name());
    values.Add(L"Writer", production->Writer());
    values.Add(L"BookDetails", production->Book());
    Show(pages.ReadTemplate(pages.PageName(L"editproduction")), &values);
}

// listResult is inserted as given, right after the listresult div's opening tag, so it must
// already be HTML.
void ProductionScreens::ShowAddCharacterScreen(const Pages::Values* values, const String& listResult)
{
    const std::optional<Production> production = m_data.CurrentProduction();
    if (!production)
        return;
    m_help.SetHelpScreenNumber(kHelpCharacters);
    m_app.AppPages().MakeTabCurrent(Tab::None);
    String html = PageWithName(L"addcharacter", production->Name());
    html = WebFormHandler::AddSelectOptionsToWebpage(
        html, L"id=\"character_selector\"", Options(production->Characters()), false, nullptr, nullptr);
    html = Pages::InsertAfter(html, L"<div id=\"listresult\">", listResult);
    Show(html, values);
}

void ProductionScreens::ShowAddCastAndCrewScreen(const Pages::Values* values, const String& listResult)
{
    const std::optional<Production> production = m_data.CurrentProduction();
    if (!production)
        return;
    m_help.SetHelpScreenNumber(kHelpCastAndCrew);
    m_app.AppPages().MakeTabCurrent(Tab::None);
    VArray<String> options;
    for (const Person& person : production->Personnel())
        options.Add(person.Name() + L"-" + person.Email());
    String html = PageWithName(L"addcastandcrew", production->Name());
    html = WebFormHandler::AddSelectOptionsToWebpage(html, L"id=\"person_selector\"", options, false, nullptr, nullptr);
    html = Pages::InsertAfter(html, L"<div id=\"listresult\">", listResult);
    Show(html, values);
}

void ProductionScreens::ShowAssignRolesScreen(long personIndex)
{
    const std::optional<Production> production = m_data.CurrentProduction();
    if (!production || production->Personnel().empty())
        return;
    // An out-of-range index falls back to the first person; with three people, both -1 and 3
    // become 0.
    if (personIndex < 0 || static_cast<std::size_t>(personIndex) >= production->Personnel().size())
        personIndex = 0;
    {
        std::lock_guard lock(m_lock);
        // The index is stored before the page is built, so RolePersonIndex reports the person now
        // shown.
        m_rolePersonIndex = personIndex;
    }
    m_help.SetHelpScreenNumber(kHelpRoles);
    m_app.AppPages().MakeTabCurrent(Tab::None);
    const Person& person = production->Personnel()[static_cast<std::size_t>(personIndex)];

    String html = PageWithName(L"assignroles", production->Name());
    const std::pair<bool, const wchar_t*> backstage[]
        = { { person.SM(), L"name=\"SM\"" }, { person.ASM(), L"name=\"ASM\"" }, { person.Lights(), L"name=\"Lights\"" },
              { person.Sound(), L"name=\"Sound\"" }, { person.Props(), L"name=\"Props\"" } };
    // " CHECKED " goes just before the first occurrence of the box's name attribute, inside its
    // input tag. A role that is not held leaves the page unchanged.
    for (const auto& [held, box] : backstage) {
        const long at = held ? html.Find(box) : -1;
        if (at >= 0)
            html = html.Left(static_cast<unsigned long>(at)) + L" CHECKED " + html.Mid(static_cast<unsigned long>(at));
    }

    // The acting roles follow the paragraph that asks for them, one check box a
    // character. A click goes straight to the role handler; the box shows the change.
    String boxes;
    unsigned long number = 0;
    for (const String& character : production->Characters()) {
        String id = L"role";
        // The ids run role1, role2, ... in character order. The character name is percent-encoded
        // in the URL and HTML-escaped in the label.
        id << ++number;
        boxes << kCrLf << L"<div class=\"checkline\"><input type=\"checkbox\" id=\"" << id << L"\" value=\"\""
              << (person.IsPlaying(character) ? L" CHECKED " : L"")
              << L" onclick=\"checkRoleChange('http://rolechange_placeholder.htm?src=assignroles.htm&amp;Name="
              << QueryValue(character) << L"')\" /> <label class=\"description\" for=\"" << id << L"\">"
              << HtmlEscape(character) << L"</label></div>";
    }
    boxes << kCrLf;
    const long question = html.Find(NATIVE(L"Select one or more roles"));
    if (question >= 0) {
        const long close = html.Find(L"</p>", static_cast<unsigned long>(question));
        if (close >= 0) {
            const long lineEnd = html.Find(L"\n", static_cast<unsigned long>(close));
            // The boxes go after the line that holds the closing "</p>", or at the very end when
            // no newline follows. If the question text or its "</p>" is missing, no boxes are
            // added.
            const unsigned long at = lineEnd < 0 ? html.Len() : static_cast<unsigned long>(lineEnd) + 1;
            html = html.Left(at) + boxes + html.Mid(at);
        }
    }
    Pages::Values values("values");
    values.Add(L"Person", person.Name());
    Show(html, &values);
}

void ProductionScreens::ShowAssignPrincipalsScreen(long characterIndex, long personIndex)
{
    const std::optional<Production> production = m_data.CurrentProduction();
    if (!production || production->Characters().empty())
        return;
    const std::vector<String>& characters = production->Characters();
    const std::vector<Person>& personnel = production->Personnel();
    long character = 0;
    long person = 0;
    {
        std::lock_guard lock(m_lock);
        // The direction of travel: on, unless the index went down (or round from the
        // first to the last).
        int characterStep = 1;
        // A negative index keeps the stored position and steps forward. A non-negative one
        // replaces the stored position and sets the direction of the search.
        if (characterIndex >= 0) {
            const long last = static_cast<long>(characters.size()) - 1;
            // With 5 characters, a stored 0 and a requested 4, wrappedBack holds and the search
            // runs 4, 3, 2, ... backwards. The check last > 0 stops a one-item list, where 0 is
            // also last, from counting as a wrap.
            const bool wrappedBack = m_principalsCharacterIndex == 0 && characterIndex == last && last > 0;
            characterStep = characterIndex < m_principalsCharacterIndex || wrappedBack ? -1 : 1;
            m_principalsCharacterIndex = characterIndex;
        }
        int personStep = 1;
        if (personIndex >= 0) {
            const long last = static_cast<long>(personnel.size()) - 1;
            const bool wrappedBack = m_principalsPersonIndex == 0 && personIndex == last && last > 0;
            personStep = personIndex < m_principalsPersonIndex || wrappedBack ? -1 : 1;
            m_principalsPersonIndex = personIndex;
        }
        // Finds the nearest character that has at least one assigned actor, then the nearest
        // person playing it, searching in the direction just chosen.
        character = NearestIndex(m_principalsCharacterIndex, characterStep, characters.size(),
            [&](std::size_t at) { return !production->GetAssignedActors(characters[at]).empty(); });
        if (character < 0)
            character = std::min<long>(m_principalsCharacterIndex, static_cast<long>(characters.size()) - 1);
        const String& name = characters[static_cast<std::size_t>(character)];
        person = NearestIndex(m_principalsPersonIndex, personStep, personnel.size(),
            [&](std::size_t at) { return personnel[at].IsPlaying(name); });
        m_principalsCharacterIndex = character;
        // When nobody plays the character, the stored person index is kept and the page gets no
        // Person or Status value.
        if (person >= 0)
            m_principalsPersonIndex = person;
    }
    m_help.SetHelpScreenNumber(kHelpPrincipals);
    m_app.AppPages().MakeTabCurrent(Tab::None);

    const String& name = characters[static_cast<std::size_t>(character)];
    Pages::Values values("values");
    values.Add(L"Character", name);
    if (person >= 0) {
        const Person& actor = personnel[static_cast<std::size_t>(person)];
        values.Add(L"Person", actor.Name());
        values.Add(L"Status",
            actor.IsPrincipal(name) ? L"Principal" : (actor.IsUnderstudy(name) ? L"Understudy" : L"Alternate"));
    }
    Show(PageWithName(L"assignprincipals", production->Name()), &values);
}

void ProductionScreens::ShowAddScenesScreen(long selected, const Pages::Values* values)
{
    const std::optional<Production> production = m_data.CurrentProduction();
    if (!production)
        return;
    m_help.SetHelpScreenNumber(kHelpScenes);
    m_app.AppPages().MakeTabCurrent(Tab::None);
    // A negative selection picks the first scene.
    const int index = selected < 0 ? 0 : static_cast<int>(selected);
    String html = PageWithName(L"addscenes", production->Name());
    html = WebFormHandler::AddSelectOptionsToWebpage(
        html, L"id=\"scene_selector\"", Options(production->Scenes()), false, nullptr, &index);
    Show(html, values);
}

void ProductionScreens::ShowOfficeReportScreen()
{
    const String name = m_data.GetCurrProductionName();
    if (!m_data.HasCurrentProduction())
        return;
    m_help.SetHelpScreenNumber(kHelpOffice);
    m_app.AppPages().MakeTabCurrent(Tab::Office);
    String buttons;
    // MakeProjectStatusReport returns the report and fills buttons. The back button is appended
    // last, so it always follows the report's own buttons.
    const String report = m_data.MakeProjectStatusReport(buttons);
    buttons << L"<input class=\"secondarybutton\" type=\"submit\" name=\"Decision\" value=\""
            << HtmlEscape(NATIVE(L"Back to Edit Production Details")) << L"\" />";
    // The first button is what the director should do next; the others stand back.
    const String primary = L"class=\"standardbutton\"";
    const String secondary = L"class=\"secondarybutton\"";
    // Every "standardbutton" after the first becomes "secondarybutton", searching on from just
    // past each match. With three standard buttons, the first stays and the other two become
    // secondary.
    const long first = buttons.Find(primary);
    for (long at = first < 0 ? -1 : buttons.Find(primary, static_cast<unsigned long>(first) + 1); at >= 0;
         at = buttons.Find(primary, static_cast<unsigned long>(at) + 1))
        buttons = buttons.Left(static_cast<unsigned long>(at)) + secondary
            + buttons.Mid(static_cast<unsigned long>(at) + primary.Len());
    String html = PageWithName(L"officereport", name);
    // The report goes inside the formatable div, and the buttons go after the form's hidden src
    // field.
    html = Pages::InsertAfter(html, L"<div id=\"formatable\" class=\"phrase\">", kCrLf + report + kCrLf);
    html = Pages::InsertAfter(
        html, L"<input type=\"hidden\" name=\"src\" value=\"addcharacter.htm\" />", kCrLf + buttons + kCrLf);
    Show(html, nullptr);
}

void ProductionScreens::ShowPersonnelEmailScreen(const String& name)
{
    const std::optional<Production> production = m_data.CurrentProduction();
    if (!production || production->Personnel().empty())
        return;
    // An empty or unknown name falls back to the first person.
    const Person* person = name.IsEmpty() ? nullptr : production->GetPerson(name);
    if (!person)
        person = &production->Personnel().front();
    m_app.AppPages().MakeTabCurrent(Tab::None);
    Pages::Values values("values");
    values.Add(L"Person", person->Name());
    values.Add(L"Email", person->Email());
    Show(PageWithName(L"personnelemail", production->Name()), &values);
}

void ProductionScreens::ShowProductionsListScreen()
{
    const VArray<String> entries = m_data.ProductionsList();
    const String current = m_data.GetCurrProductionName();
    VArray<String> names;
    int selected = 0;
    // Each entry is reduced to its current name. The selection is the position of the current
    // production's name, or 0 when it is not found; with duplicate names, the last match wins.
    for (const String& entry : entries) {
        const String name = DataManager::CurrentNameOfEntry(entry);
        if (name == current)
            selected = static_cast<int>(names.Count());
        names.Add(name);
    }
    Pages& pages = m_app.AppPages();
    String html = pages.ReadTemplate(pages.PageName(L"productions"));
    html = WebFormHandler::AddSelectOptionsToWebpage(
        html, L"name=\"ProductionsList\"", names, false, nullptr, names.IsEmpty() ? nullptr : &selected);
    Show(html, nullptr);
}

void ProductionScreens::ShowBestScreenForCurrentProduction()
{
    const std::optional<Production> production = m_data.CurrentProduction();
    if (!production)
        return;
    const SetupProgress& progress = m_data.Progress();
    // Checks the steps in set-up order and shows the first one with missing data or unfinished
    // progress. For example, with characters and personnel done but no backstage role, the roles
    // screen opens at person 0. Principals are judged by progress alone.
    if (production->Characters().empty() || progress.CharactersNotFinished())
        ShowAddCharacterScreen(nullptr);
    else if (production->Personnel().empty() || progress.PersonnelNotFinished())
        ShowAddCastAndCrewScreen(nullptr);
    else if (production->GetTotalRolesAssigned() == 0 || production->GetBackstageRolesAssigned() == 0
        || progress.RolesNotFinished())
        ShowAssignRolesScreen(0);
    else if (progress.PrincipalsNotFinished())
        ShowAssignPrincipalsScreen(0, 0);
    else if (production->Scenes().empty() || progress.ScenesNotFinished())
        ShowAddScenesScreen(-1, nullptr);
    else
        ShowOfficeReportScreen();
}
