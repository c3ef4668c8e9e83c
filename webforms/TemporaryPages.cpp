/*
 * Writes, shows and tracks the form engine's temporary pages by passing each request to the
 * running ProxyApp, which App() fetches and insists on. Show builds on Write and can also make the
 * new page current, so that later submissions rewrite it. WaitPage builds a small page between the
 * application's own head and tail.
 */
#include "webforms/TemporaryPages.h"

#include "foundation/ErrorInfo.h"
#include "foundation/TextUtilities.h"
#include "frame/ProxyApp.h"

namespace Orvex::TemporaryPages {

namespace {

    const wchar_t* const kCrLf = L"\r\n";

    ProxyApp& App()
    {
        ProxyApp* app = ProxyApp::Instance();
        // Every function here goes through App(), so each one throws this error when no
        // application object exists.
        if (!app)
            throw MakeError(L"No application object for the form engine");
        return *app;
    }

} // namespace

String Write(const String& prefix, const String& html)
{
    String name;
    String path;
    App().CreateTempHtmlFile(html, prefix, name, path);
    return path;
}

String Show(const String& prefix, const String& html, bool makeCurrent)
{
    const String path = Write(prefix, html);
    if (makeCurrent)
        MakeCurrent(path);
    App().ShowTemporaryPage(path);
    return path;
}

void MakeCurrent(const String& path) { App().SetDisplayedHtmlPath(path); }

String WaitPage()
{
    ProxyApp& app = App();
    // The page is framed by the application's own head and tail, so it looks like its other pages.
    String html = app.CreateHtmlHeadForApp(app.ProductName());
    html << L"\t\t\t<div class=\"content\">" << kCrLf << L"\t\t\t<p>" << NATIVE(L"Please wait") << L" . . .</p>"
         << kCrLf << L"\t\t\t</div>" << kCrLf << L"\t\t\t<div class=\"form\">" << kCrLf
         << L"\t\t\t<p><br /><br /><br /><br /></p>" << kCrLf << L"\t\t\t</div>" << kCrLf << app.CreateHtmlTailForApp();
    return html;
}

String CurrentPath() { return App().GetLastLocalHtmlPath(); }

String ErrorColour() { return App().ErrorColour(); }

} // namespace Orvex::TemporaryPages
