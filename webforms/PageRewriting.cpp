/*
 * Rewrites a form page's HTML as text, line by line: it fills fields with submitted values, marks
 * refused fields with messages in an error colour, adds a general error, strips those marks again,
 * disables submit buttons and fills select lists. Most functions split the page with a line-mode
 * ParsableText, read the first name="..." on each line, look it up in a parameter collection and
 * edit the line by plain search for attribute strings such as type="text". The matching therefore
 * depends on each field sitting on its own line with double-quoted attributes. Refused and
 * WithError drop an earlier scroll script and add a fresh one, so repeated refusals leave a single
 * script.
 */
#include "webforms/PageRewriting.h"

#include "foundation/ParsableText.h"
#include "foundation/TextUtilities.h"

#include <cwchar>

namespace Orvex::PageRewriting {

namespace {

    const wchar_t* const kCrLf = L"\r\n";
    // Marks the line of the script that brings a refused form's first message into view.
    const wchar_t* const kScrollScriptId = L"id=\"formmessagescroll\"";

    bool Contains(const String& text, const wchar_t* what) { return text.Find(what) >= 0; }

    // The value of the line's first name="..." attribute, or empty.
    String NameOf(const String& line)
    {
        // The search starts at the first name=" on the line; 6 is its length. For `<input
        // name="age" type="text">` the result is "age". A missing closing quote also gives empty,
        // which callers treat as a line with no field.
        const long at = line.Find(L"name=\"");
        if (at < 0)
            return String();
        const unsigned long start = static_cast<unsigned long>(at) + 6;
        const long end = line.Find(L"\"", start);
        if (end < 0)
            return String();
        return line.Mid(start, static_cast<unsigned long>(end) - start);
    }

    // Replaces the text between `opening` and the next `closing` after it.
    bool ReplaceBetween(String& line, const wchar_t* opening, const wchar_t* closing, const String& with)
    {
        const long at = line.Find(opening);
        if (at < 0)
            return false;
        // The closing search starts just past `opening`, so for value="" start equals end and
        // `with` is simply inserted. When either marker is missing the line is left as it was and
        // false tells the caller.
        const unsigned long start = static_cast<unsigned long>(at) + static_cast<unsigned long>(std::wcslen(opening));
        const long end = line.Find(closing, start);
        if (end < 0)
            return false;
        line = line.Left(start) + with + line.Mid(static_cast<unsigned long>(end));
        return true;
    }

    String Between(const String& line, const wchar_t* opening, const wchar_t* closing)
    {
        const long at = line.Find(opening);
        if (at < 0)
            return String();
        const unsigned long start = static_cast<unsigned long>(at) + static_cast<unsigned long>(std::wcslen(opening));
        const long end = line.Find(closing, start);
        // A missing attribute and an empty value both come back empty, and callers cannot tell
        // them apart.
        return end < 0 ? String() : line.Mid(start, static_cast<unsigned long>(end) - start);
    }

    // Only the first occurrence counts; when `what` is absent the line is unchanged.
    void InsertBefore(String& line, const wchar_t* what, const String& insertion)
    {
        const long at = line.Find(what);
        if (at >= 0)
            line = line.Left(static_cast<unsigned long>(at)) + insertion + line.Mid(static_cast<unsigned long>(at));
    }

    void InsertAfter(String& line, const wchar_t* what, const String& insertion)
    {
        const long at = line.Find(what);
        if (at >= 0) {
            const unsigned long end = static_cast<unsigned long>(at) + static_cast<unsigned long>(std::wcslen(what));
            line = line.Left(end) + insertion + line.Mid(end);
        }
    }

    bool RemoveText(String& line, const wchar_t* what)
    {
        const long at = line.Find(what);
        if (at < 0)
            return false;
        line = line.Left(static_cast<unsigned long>(at)) + line.Mid(static_cast<unsigned long>(at) + std::wcslen(what));
        return true;
    }

    bool IsTextInput(const String& line)
    {
        return Contains(line, L"type=\"text\"") || Contains(line, L"type=\"password\"");
    }

    // Puts `escaped` into the line's value attribute, or adds one in front of its type.
    void SetValueAttribute(String& line, const String& escaped)
    {
        // With no value attribute, `<input name="a" type="text">` becomes `<input name="a"
        // value="x" type="text">`. When the line has neither attribute, nothing changes.
        if (!ReplaceBetween(line, L"value=\"", L"\"", escaped))
            InsertBefore(line, L"type=\"", String(L" value=\"") + escaped + L"\" ");
    }

    bool SetTextAreaContent(String& line, const String& escaped)
    {
        // Everything between the '>' of the opening tag and "</textarea>" is replaced, so both
        // tags must be in `line`; a text area spread over several lines is left unchanged and
        // answers false.
        const long area = line.Find(L"<textarea");
        if (area < 0)
            return false;
        const long open = line.Find(L">", static_cast<unsigned long>(area));
        if (open < 0)
            return false;
        const long close = line.Find(L"</textarea>", static_cast<unsigned long>(open));
        if (close < 0)
            return false;
        line = line.Left(static_cast<unsigned long>(open) + 1) + escaped + line.Mid(static_cast<unsigned long>(close));
        return true;
    }

    // Marks the option whose text or value is exactly `escaped` as selected. The match
    // must end where the option's text or value ends, so "Ann" never selects "Anne".
    void SelectOption(String& block, const String& escaped)
    {
        struct Form {
            const wchar_t* opening;
            const wchar_t* selected;
            const wchar_t* enders;
        };
        // Option text ends at a tag or the line's end, and a value ends at its quote. The end of
        // the block also counts as an end. The text form is tried first, and only the first exact
        // match is selected.
        static constexpr Form kForms[] = {
            { L"<option>", L"<option selected>", L"<\r\n" },
            { L"<option value=\"", L"<option selected value=\"", L"\"" },
        };
        for (const Form& form : kForms) {
            const String wanted = String(form.opening) + escaped;
            for (long at = block.Find(wanted); at >= 0; at = block.Find(wanted, static_cast<unsigned long>(at) + 1)) {
                const unsigned long end = static_cast<unsigned long>(at) + wanted.Len();
                // For "<option>Ann" the character after the match in "<option>Anne</option>" is
                // 'e', which is not an ender, so the search moves on.
                if (end < block.Len() && !std::wcschr(form.enders, block[end]))
                    continue;
                const unsigned long after
                    = static_cast<unsigned long>(at) + static_cast<unsigned long>(std::wcslen(form.opening));
                block = block.Left(static_cast<unsigned long>(at)) + form.selected + block.Mid(after);
                return;
            }
        }
    }

    String FontPrefix(const String& message, const String& errorColour)
    {
        // The message is placed as given inside a font tag of the error colour, followed by two
        // line breaks that separate it from what follows.
        return String(L"<font color=\"") + errorColour + L"\">" + message + L" </font ><br /><br />";
    }

    ParsableText LinesOf(const String& html)
    {
        ParsableText lines(html);
        lines.lineMode = true;
        return lines;
    }

    // The page rewritten one line at a time: `rewrite` writes each line (and may take
    // further lines from the rest) into the new page. The scroll script of an earlier
    // refusal is dropped.
    template <typename Rewrite>
    String EachLine(const String& page, Rewrite rewrite)
    {
        String html;
        html.SetBufferIncrementSize(page.Len() + 1024);
        ParsableText lines = LinesOf(page);
        String line;
        // Lines holding the scroll script are left out entirely, so rewriting an already refused
        // page does not stack scripts; each kept line is passed to `rewrite` and may pull in
        // following lines.
        while (lines.GetNextElem(&line)) {
            if (!Contains(line, kScrollScriptId))
                rewrite(line, lines, html);
        }
        return html;
    }

    // The page with a script that scrolls its first message into view once it has loaded,
    // so that a refusal below the fold (the terms' check box at the foot of a long page) is
    // seen. The messages are the error under the form and the ones beside fields.
    String WithFirstMessageInView(const String& html, const String& errorColour)
    {
        String script;
        script << L"<script " << kScrollScriptId << L">window.addEventListener('load', function () { "
               << L"var m = document.querySelector('#webformerror, font[color=\"" << HtmlEscape(errorColour)
               << L"\"]'); if (m) m.scrollIntoView({ block: 'center' }); });</script>" << kCrLf;
        // The script goes before the last closing body tag, or at the very end when the page has
        // none.
        const long end = html.FindLast(L"</body>");
        if (end < 0)
            return html + script;
        return html.Left(static_cast<unsigned long>(end)) + script + html.Mid(static_cast<unsigned long>(end));
    }

} // namespace

// Answers true when the line took the value. A select answers true even when no option matched.
// Lines without a name, or whose name was not submitted, are untouched.
bool AdjustForGoodParams(const Params& good, String& line, ParsableText& rest)
{
    const String name = NameOf(line);
    if (name.IsEmpty())
        return false;
    const long at = good.Find(name);
    if (at < 0)
        return false;
    // Decoding before escaping keeps an escaped value from being escaped twice: "a&amp;b" becomes
    // "a&b" and then "a&amp;b" again.
    const String value = HtmlDecode(good.ValueAt(static_cast<unsigned long>(at)));
    const String escaped = HtmlEscape(value);

    if (Contains(line, L"type=\"text\"") || Contains(line, L"type=\"password\"") || Contains(line, L"type=\"hidden\"")
        || Contains(line, L"type=\"time\"")) {
        SetValueAttribute(line, escaped);
        return true;
    }
    if (Contains(line, L"type=\"checkbox\"")) {
        // A check box submitted as "n" stays unchecked.
        if (value == L"n")
            return false;
        InsertBefore(line, L"type=\"checkbox\"", L" CHECKED ");
        return true;
    }
    if (Contains(line, L"type=\"radio\"")) {
        // Only the radio button whose own value equals the submitted one is checked; the others in
        // the group answer false.
        if (Between(line, L"value=\"", L"\"") != escaped)
            return false;
        InsertBefore(line, L"type=\"radio\"", L" CHECKED ");
        return true;
    }
    if (Contains(line, L"select name=\"")) {
        String block = line;
        String next;
        // `next` starts empty, so at least one more line is read; lines are joined with CRLF until
        // one holding the closing select tag is added or the page runs out. The caller then writes
        // the whole list as one line.
        while (!Contains(next, L"</select>") && rest.GetNextElem(&next))
            block << kCrLf << next;
        SelectOption(block, escaped);
        line = block;
        return true;
    }
    if (Contains(line, L"<textarea"))
        return SetTextAreaContent(line, escaped);
    return false;
}

// Only text and password inputs and text areas are handled. They get the refused value back plus
// the message on the next line; answering true tells Refused to skip the good values for that
// line.
bool AdjustForBadParams(const BadParams& bad, String& line, const String& errorColour)
{
    const String name = NameOf(line);
    if (name.IsEmpty())
        return false;
    const long at = bad.Find(name);
    if (at < 0)
        return false;
    const WebFormHandler::BadParamInfo& info = bad.ValueAt(static_cast<unsigned long>(at));
    const String prefix = FontPrefix(info.message, errorColour);
    const String escaped = HtmlEscape(info.badValue);
    if (IsTextInput(line)) {
        SetValueAttribute(line, escaped);
        line << kCrLf << prefix;
        return true;
    }
    if (Contains(line, L"<textarea")) {
        SetTextAreaContent(line, escaped);
        line << kCrLf << L"<p>" << prefix << L"</p>";
        return true;
    }
    return false;
}

// A text or time field gets its message after it, a select gets it in front. Any line containing
// "radio" gets it above, and the entry is then removed so later buttons of that name get none.
void AdjustForBadMessages(Params& badMessages, String& line, const String& errorColour)
{
    const String name = NameOf(line);
    if (name.IsEmpty())
        return;
    const long at = badMessages.Find(name);
    if (at < 0)
        return;
    const String prefix = FontPrefix(badMessages.ValueAt(static_cast<unsigned long>(at)), errorColour);
    if (Contains(line, L"type=\"text\"") || Contains(line, L"type=\"time\"")) {
        line << L"<br />" << prefix;
    } else if (Contains(line, L"<select")) {
        line = prefix + line;
    } else if (Contains(line, L"radio")) {
        // A radio group shows its message once, above its first button.
        line = prefix + L"<br />" + line;
        badMessages.Remove(static_cast<unsigned long>(at));
    }
}

// Lines are joined with CRLF between them, with none after the last, unlike EachLine, which ends
// every line with CRLF. Earlier scroll scripts are kept.
String FilledIn(const String& html, const Params& values)
{
    String page;
    page.SetBufferIncrementSize(html.Len() + 1024);
    ParsableText lines = LinesOf(html);
    String line;
    bool first = true;
    while (lines.GetNextElem(&line)) {
        AdjustForGoodParams(values, line, lines);
        if (!first)
            page << kCrLf;
        page << line;
        first = false;
    }
    return page;
}

String Refused(
    const String& page, const Params& good, const BadParams& bad, Params badMessages, const String& errorColour)
{
    // A refused field keeps its refused value; good values and field messages are applied only to
    // lines not refused. `badMessages` is a copy, so the radio removals do not reach the caller.
    const auto rewrite = [&](String& line, ParsableText& rest, String& html) {
        if (!AdjustForBadParams(bad, line, errorColour)) {
            AdjustForGoodParams(good, line, rest);
            if (!badMessages.IsEmpty())
                AdjustForBadMessages(badMessages, line, errorColour);
        }
        html << line << kCrLf;
    };
    return WithFirstMessageInView(EachLine(page, rewrite), errorColour);
}

String WithError(const String& page, const Params& good, String error, const String& errorColour)
{
    // Without a colon, the error follows every line containing "form>". With "email:Invalid
    // address", the text before the first colon picks the line with name="email and "Invalid
    // address" is shown.
    String marker = L"form>";
    const long colon = error.Find(L":");
    if (colon >= 0) {
        marker = String(L"name=\"") + error.Left(static_cast<unsigned long>(colon));
        error = error.Mid(static_cast<unsigned long>(colon) + 1);
    }
    const auto rewrite = [&](String& line, ParsableText& rest, String& html) {
        // Lines that match the marker get the error block after them instead of their good value.
        if (line.Find(marker) < 0) {
            AdjustForGoodParams(good, line, rest);
            html << line << kCrLf;
            return;
        }
        html << line << kCrLf << L"<br /><div id=\"webformerror\"><p style=\"color:" << errorColour << L";\">"
             << HtmlEscape(error) << L"</p></div>" << kCrLf;
    };
    return WithFirstMessageInView(EachLine(page, rewrite), errorColour);
}

// Undoes the marks left by the other rewrites for fields whose names are listed; named lines of
// other fields pass unchanged, and lines without a name are always examined. Each line loses at
// most one mark, tried in the order shown.
String WithoutCustomisations(const String& page, const Params& names)
{
    ParsableText lines = LinesOf(page);
    String html;
    html.SetBufferIncrementSize(16384);
    String line;
    bool insideListedSelect = false;
    while (lines.GetNextElem(&line)) {
        const String name = NameOf(line);
        if (!name.IsEmpty() && Contains(line, L"select name=\""))
            insideListedSelect = names.Contains(name);
        // Taken before the closing tag resets the flag, so a select's last line still counts as
        // part of a listed list.
        const bool listedSelectLine = insideListedSelect;
        if (Contains(line, L"</select>"))
            insideListedSelect = false;

        if (!name.IsEmpty() && !names.Contains(name)) {
            html << line << kCrLf;
            continue;
        }
        if (RemoveText(line, L"disabled=\"disabled\"")) {
        } else if (Contains(line, L" selected")) {
            // " selected" is kept on options of unlisted selects, so only listed lists lose their
            // choice.
            if (!Contains(line, L"<option") || listedSelectLine)
                RemoveText(line, L" selected");
        } else if (RemoveText(line, L"CHECKED")) {
        } else if (Contains(line, L"<div id=\"webformerror\">") && !Contains(line, L"value=\"")) {
            // The general error block is dropped unless its line also holds a value attribute.
            continue;
        } else if (Contains(line, kScrollScriptId)) {
            continue;
        }
        html << line << kCrLf;
    }
    return html;
}

// Marks one button as pressed: it shows `replacement`, is disabled and cannot be pressed twice.
// With an empty label the first submit or button line is the pressed one and every later button
// becomes an empty paragraph. Otherwise the other buttons are only disabled.
String WithSubmitDisabled(const String& html, const String& pressedLabel, const String& replacement)
{
    const String shownReplacement = HtmlEscape(replacement);

    String disabled;
    disabled.SetBufferIncrementSize(html.Len() + 1024);
    ParsableText lines = LinesOf(html);
    String line;
    bool replaced = false;
    while (lines.GetNextElem(&line)) {
        const bool submit = Contains(line, L"type=\"submit\"");
        if (submit || Contains(line, L"type=\"button\"")) {
            const bool pressed
                = pressedLabel.IsEmpty() || Between(line, L"value=\"", L"\"") == HtmlEscape(pressedLabel);
            if (!replaced && pressed) {
                // The pressed button shows that the submission is being worked on, and
                // cannot be pressed a second time.
                ReplaceBetween(line, L"value=\"", L"\"", shownReplacement);
                InsertAfter(line, submit ? L"type=\"submit\"" : L"type=\"button\"", L"\tdisabled=\"disabled\" ");
                replaced = true;
            } else if (pressedLabel.IsEmpty()) {
                line = L"<p></p>";
            } else if (submit) {
                InsertAfter(line, L"type=\"submit\"", L"\tdisabled=\"disabled\" ");
            } else {
                InsertAfter(line, L"type=\"button\"", L" disabled ");
            }
        }
        disabled << line << kCrLf;
    }
    return disabled;
}

// Inserts one option per entry before the first closing select tag after the first `marker`; the
// page is returned unchanged when either is missing.
String WithSelectOptions(String html, const String& marker, const VArray<String>& options, bool selectFirst,
    const String* selectId, const int* selectedIndex)
{
    const long at = html.Find(marker);
    if (at < 0)
        return html;
    const long close = html.Find(L"</select>", static_cast<unsigned long>(at));
    if (close < 0)
        return html;
    String inserted;
    for (unsigned long i = 0; i < options.Count(); ++i) {
        inserted << L"<option";
        // `selectedIndex` wins over `selectFirst`; with neither set, no option is marked selected.
        const bool selected = selectedIndex ? *selectedIndex == static_cast<int>(i) : (selectFirst && i == 0);
        if (selected)
            inserted << L" selected";
        inserted << L">" << HtmlEscape(options[i]) << L"</option>";
        if (i + 1 == options.Count())
            inserted << kCrLf;
    }
    html = html.Left(static_cast<unsigned long>(close)) + inserted + html.Mid(static_cast<unsigned long>(close));
    if (selectId) {
        String count;
        count << options.Count();
        // The list's size attribute is set to the option count, three options giving size="3"; the
        // id is looked up anywhere in the page.
        ReplaceBetween(html, (String(L"id=\"") + *selectId + L"\" size=\"").c_str(), L"\"", count);
    }
    return html;
}

} // namespace Orvex::PageRewriting
