/*
 * Gives the features one way to build and show pages. Template paths come from the user's language
 * and the frame's local web folder. Templates are filled with form values, reflowed to a character
 * width the frame derives from the measured browser, and handed to the frame as temporary pages.
 * Head and Tail frame pages composed in code, and free helpers turn lists into selection options
 * and read form values.
 */
#include "rehearsal/app/Pages.h"

#include "foundation/TextUtilities.h"
#include "frame/ProxyApp.h"
#include "rehearsal/app/UserProfile.h"
#include "storage/BaseFile.h"
#include "webforms/HtmlParser.h"
#include "webforms/WebFormHandler.h"

using namespace Orvex;

namespace {

const wchar_t* const kCrLf = L"\r\n";

} // namespace

Pages::Pages(ProxyApp& app, const UserProfile& profile)
    : m_app(app)
    , m_profile(profile)
{
}

String Pages::PageName(const wchar_t* base) const { return m_profile.PageName(base); }

const String& Pages::LocalWebDir() const { return m_app.LocalWebDir(); }

String Pages::PathOf(const String& pageName) const { return LocalWebDir() + BaseFile::GetDirSeparator() + pageName; }

String Pages::ReadTemplate(const String& pageName) const
{
    return WebFormHandler::ReadHtmlFromAbsolutePath(PathOf(pageName));
}

void Pages::ShowLocal(const String& pageName) { m_app.ShowLocalPage(pageName); }

// An unreadable template comes back empty, and then nothing is shown.
void Pages::ShowFormattedLocal(const String& pageName, const Values* values)
{
    const String html = ReadTemplate(pageName);
    if (html.IsEmpty())
        return;
    ShowFormattedHtml(html, values);
}

void Pages::ShowFormattedHtml(String html, const Values* values)
{
    if (values)
        html = WebFormHandler::MakeUpWebPageFromHtml(html, *values);
    // Reflowing comes after filling, so inserted values are broken into lines too; the page goes
    // out as a temporary page with the prefix "tmp".
    ShowHtml(L"tmp", ReflowForScreen(html));
}

void Pages::ShowFilledLocal(const wchar_t* prefix, const String& pageName, const Values* values)
{
    // An empty map is passed when no values are given, since the frame's call takes them by
    // reference.
    const Values none("values");
    WebFormHandler::RequestDisplayTemporaryWebpage(prefix, values ? *values : none, PathOf(pageName));
}

void Pages::ShowHtml(const wchar_t* prefix, const String& html)
{
    WebFormHandler::RequestDisplayTemporaryWebpage(prefix, html, true);
}

String Pages::ReflowForScreen(const String& html)
{
    // The line length comes from the frame: the characters that fit the width MeasureBrowser
    // recorded, less the margin on each side.
    return HtmlParser(html).FormatForCharactersWidth(m_app.TextCharactersForScreenWidth(kReflowMargin));
}

String Pages::InsertAfter(const String& html, const wchar_t* marker, const String& text)
{
    // Example: in "<p>ab</p>" with marker "<p>", at is 0 and end is 3, giving "<p>" + text +
    // "ab</p>".
    const long at = html.Find(marker);
    if (at < 0)
        return html;
    const unsigned long end = static_cast<unsigned long>(at) + String(marker).Len();
    return html.Left(end) + text + html.Mid(end);
}

String Pages::Head(const String& title)
{
    // Escaped once, then used in both the title element and the subtitle box.
    const String shown = HtmlEscape(title);
    String html;
    html.SetBufferIncrementSize(1024);
    html << L"<!DOCTYPE html>" << kCrLf << L"<html lang=\"en\">" << kCrLf << L"<head>" << kCrLf
         << L"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\" />" << kCrLf
         << L"<meta name=\"viewport\" content=\"width=414, initial-scale=1.0, maximum-scale=1.0, user-scalable=no\">"
         << kCrLf << L"<title>" << shown << L"</title>" << kCrLf
         << L"<link rel=\"stylesheet\" type=\"text/css\" href=\"styles.css\" media=\"all\" />" << kCrLf << L"</head>"
         << kCrLf << L"\t<body>" << kCrLf << L"\t\t\t<div class=\"small-subtitle-box\">" << kCrLf
         << L"\t\t\t\t<p class=\"subtitle-text\"><br />" << shown << L"</p>" << kCrLf << L"\t\t\t</div>" << kCrLf;
    return html;
}

String Pages::Tail()
{
    String html;
    html << L"\t\t<div class=\"footer\">" << NATIVE(L"Info and help at: ") << kWebSite << L"</div>" << kCrLf
         << L"\t</body>" << kCrLf << L"</html>" << kCrLf;
    return html;
}

void Pages::MeasureBrowser()
{
    int width = 0;
    int height = 0;
    m_app.GetBrowserSize(width, height);
    // The frame keeps this width together with the per-character factor, and ReflowForScreen's
    // line length is derived from them.
    m_app.SetTextWidths(kCharacterWidth, width);
}

void Pages::MakeTabCurrent(Tab tab) { m_app.DisableTab(static_cast<int>(tab)); }

bool Pages::AddSelectionList(
    const String& line, const wchar_t* marker, const VArray<String>& options, String& out, const String& selected)
{
    return m_app.CheckForSelectionList(line, marker, options, out, selected);
}

VArray<String> Options(const std::vector<String>& items)
{
    VArray<String> options;
    for (const String& item : items)
        options.Add(item);
    return options;
}

int IndexOrFirst(const std::vector<String>& items, String& value)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == value)
            return static_cast<int>(i);
    }
    // Example: items {"a","b"} with value "c" return 0 and set value to "a"; with no items, value
    // becomes empty and 0 is still returned.
    value = items.empty() ? String() : items.front();
    return 0;
}

String ValueOf(const Pages::Values& values, const wchar_t* name)
{
    // Find answers a negative index when the name is absent.
    const long at = values.Find(name);
    return at >= 0 ? values.ValueAt(static_cast<unsigned long>(at)) : String();
}
