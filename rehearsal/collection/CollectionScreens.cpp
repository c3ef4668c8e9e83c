/*
 * Builds and shows the director's recordings progress page for the current production. The
 * server's status comes back as three role lists: outstanding, collected and updates. A summary
 * paragraph and one block of check boxes per list are inserted into the "recordingsprogress"
 * template after marker tags. Without a production, or when the server cannot be asked, the
 * customise screen is shown instead.
 */
#include "rehearsal/collection/CollectionScreens.h"

#include "foundation/ErrorLog.h"
#include "foundation/TextUtilities.h"
#include "rehearsal/app/AppServices.h"
#include "rehearsal/app/Pages.h"
#include "rehearsal/productions/DataManager.h"
#include "rehearsal/productions/ProductionScreens.h"

#include <optional>

using namespace Orvex;

namespace {

const wchar_t* const kCrLf = L"\r\n";

// One check box per role, numbered from 1 in list order, with the role's name as its
// label (a click on the name ticks the box), or the message of an empty list.
String CheckBoxes(const VArray<String, String>& roles, const wchar_t* name, const wchar_t* state, const wchar_t* empty)
{
    // An empty list gives only the message, so the block shows no boxes and no line breaks.
    if (roles.IsEmpty())
        return NATIVE(empty);
    String boxes;
    for (unsigned long i = 0; i < roles.Count(); ++i) {
        // Escaped once and used both as the posted value and as the label text, so a role name
        // with markup characters cannot break the page.
        const String role = HtmlEscape(roles[i]);
        String id = name;
        // Numbers start at 1, so the second box of "updated" gets the id and name "updated2"; the
        // form's handler sees one field per ticked box.
        id << i + 1;
        boxes << kCrLf << L"<div class=\"checkline\"><input type=\"checkbox\" id=\"" << id << L"\" name=\"" << id
              << L"\" value=\"" << role << L"\"" << state << L" /> <label class=\"description\" for=\"" << id << L"\">"
              << role << L"</label></div>";
    }
    boxes << kCrLf;
    return boxes;
}

} // namespace

CollectionScreens::CollectionScreens(AppServices& app, DataManager& data)
    : m_app(app)
    , m_data(data)
{
}

void CollectionScreens::ShowRecordingsProgressReportScreen()
{
    Pages& pages = m_app.AppPages();
    pages.MakeTabCurrent(Tab::Office);
    const std::optional<Production> production = m_data.CurrentProduction();
    // A production with an empty name counts as none; neither case goes on to ask the server.
    if (!production || production->Name().IsEmpty()) {
        m_app.ShowCustomiseScreen();
        return;
    }
    VArray<String, String> outstanding;
    VArray<String, String> collected;
    VArray<String, String> updates;
    // A non-null error means the lists cannot be trusted, so nothing of the page is built.
    if (ErrorInfo* error = m_data.GetRecordingsStatus(outstanding, collected, updates)) {
        LogAndResetError(error);
        // The customise screen follows only when MsgBox answers anything but -1.
        if (m_app.MsgBox(L"Problem accessing the audio recording details. Please check your internet connection.")
            != -1)
            m_app.ShowCustomiseScreen();
        return;
    }

    String summary;
    summary << kCrLf << L"<p>"
            << NATIVE(L"This page lists when script recordings have been supplied or have been recently updated and "
                      L"whether any recordings are still outstanding.")
            << L" <br />  <br />";
    // The reminder advice appears only while some role is still outstanding; otherwise the page
    // says all recordings are in.
    if (!outstanding.IsEmpty()) {
        summary << NATIVE(L"Some required recordings for the production have not been supplied. It is recommended you "
                          L"allow the app to send emailed reminders.")
                << L" <br />  <br />";
    } else {
        summary << NATIVE(L"All required recordings for the production have been supplied.");
    }
    if (!collected.IsEmpty())
        summary << L"<br />" << NATIVE(L"Number of recordings fully up to date: ") << collected.Count() << L" <br />";
    if (!updates.IsEmpty())
        summary << L"<br />" << NATIVE(L"Number of recordings having updates: ") << updates.Count() << L" <br />";
    summary << L"</p>" << kCrLf;

    String html = ProductionScreens::WithProductionName(
        pages.ReadTemplate(pages.PageName(L"recordingsprogress")), production->Name());
    html = Pages::InsertAfter(html, L"div id=\"formatable\" class=\"phrase\">", summary);
    // Updates are ticked by default, collected ones are shown but cannot be changed, and
    // outstanding ones are left unticked for the director to choose.
    html = Pages::InsertAfter(
        html, L"<div id=\"updates\">", CheckBoxes(updates, L"updated", L" CHECKED", L"No updates currently available"));
    html = Pages::InsertAfter(html, L"<div id=\"collected\">",
        CheckBoxes(collected, L"collected", L" DISABLED", L"No recordings collected yet."));
    html = Pages::InsertAfter(
        html, L"<div id=\"outstanding\">", CheckBoxes(outstanding, L"outstanding", L"", L"No reminders need be sent."));
    // Nothing is shown when the composed page comes back empty.
    if (!html.IsEmpty())
        pages.ShowHtml(L"tmp", html);
}
