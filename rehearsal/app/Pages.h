#pragma once

#include "foundation/Map.h"
#include "foundation/String.h"
#include "foundation/VArray.h"
#include "rehearsal/app/Tab.h"

#include <vector>

namespace Orvex {
class ProxyApp;
}
class UserProfile;

// The application's pages: templates of the local web folder in the user's language,
// filled with values, reflowed for the browser's width and shown; the head and tail of
// pages composed in code; which tab is current. Any thread (the frame posts what it shows
// to the UI thread); the application owns it.
class Pages {
public:
    using Values = Orvex::Map<Orvex::String, Orvex::String>;

    // Characters of the page font per pixel of browser width, for the text reflow.
    static constexpr double kCharacterWidth = 7.640833333333332;
    // Pages are reflowed with this margin, in pixels, on each side.
    static constexpr double kReflowMargin = 50;
    // The product's web site, named in page footers.
    static constexpr const wchar_t* kWebSite = L"https://cuemora.app";

    Pages(Orvex::ProxyApp& app, const UserProfile& profile);

    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;

    // base + "_" + native language + ".htm".
    Orvex::String PageName(const wchar_t* base) const;
    // The folder the pages are shown from.
    const Orvex::String& LocalWebDir() const;
    // The path of `pageName` in the local web folder.
    Orvex::String PathOf(const Orvex::String& pageName) const;
    // The template `pageName` of the local web folder; empty (and logged) when it cannot
    // be read.
    Orvex::String ReadTemplate(const Orvex::String& pageName) const;

    // Shows a page of the local web folder as it is.
    void ShowLocal(const Orvex::String& pageName);
    // Shows a page of the local web folder filled with `values` (when given) and reflowed.
    void ShowFormattedLocal(const Orvex::String& pageName, const Values* values);
    void ShowFormattedHtml(Orvex::String html, const Values* values);
    // Shows a page of the local web folder filled with `values` (when given) as a
    // temporary page with `prefix`, without reflowing it.
    void ShowFilledLocal(const wchar_t* prefix, const Orvex::String& pageName, const Values* values);
    // Shows composed markup as a temporary page with `prefix`.
    void ShowHtml(const wchar_t* prefix, const Orvex::String& html);
    // The text of `html`'s reflowable paragraphs broken into lines for the browser's
    // width, less kReflowMargin pixels on each side.
    Orvex::String ReflowForScreen(const Orvex::String& html);

    // `html` with `text` inserted just after the first `marker`; unchanged without it.
    static Orvex::String InsertAfter(const Orvex::String& html, const wchar_t* marker, const Orvex::String& text);

    // The head of a composed page up to its title box, and its tail from the footer on.
    static Orvex::String Head(const Orvex::String& title);
    static Orvex::String Tail();

    // Worker threads only: measures the browser, whose width pages are reflowed for.
    void MeasureBrowser();
    // Marks `tab` as the current tab (its button does nothing while current).
    void MakeTabCurrent(Tab tab);
    // When `line` holds `marker`, appends one option line per entry to `out`, `selected`
    // (or the first when empty) selected. Answers whether it did.
    bool AddSelectionList(const Orvex::String& line, const wchar_t* marker, const Orvex::VArray<Orvex::String>& options,
        Orvex::String& out, const Orvex::String& selected);

private:
    Orvex::ProxyApp& m_app;
    const UserProfile& m_profile;
};

// The items as the options of a selection list.
Orvex::VArray<Orvex::String> Options(const std::vector<Orvex::String>& items);
// The index of `value` among `items`, else 0, `value` becoming the first item (empty
// when there is none): the option a selection list shows chosen.
int IndexOrFirst(const std::vector<Orvex::String>& items, Orvex::String& value);

// The value of `name` among a form's or a page's values, or an empty text.
Orvex::String ValueOf(const Pages::Values& values, const wchar_t* name);
