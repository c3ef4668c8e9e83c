/*
 * Checks what a director types or pastes on the set-up pages; each check answers a message in the
 * user's language, or an empty text when the entry is acceptable. Every single-field check trims
 * first and then tests in a fixed order (empty, list separators, SQLSafe, then field rules), so
 * the first failing test supplies the message. The list checks split pasted text into numbered
 * non-blank lines and run the field checks on each line. They then ask the caller's callbacks what
 * the production already holds, and finally look for repeats within the list. DescribeListOutcome
 * turns the resulting entries into page markup.
 */
#include "rehearsal/productions/SetupChecks.h"

#include "foundation/TextUtilities.h"
#include "rehearsal/productions/Person.h"

#include <algorithm>

using namespace Orvex;

namespace SetupChecks {

namespace {

    // Takes the text by value so that trimming leaves the caller's string untouched.
    String Trimmed(String text)
    {
        text.TrimAll();
        return text;
    }

    // The lines of a pasted text with their numbers from 1, trimmed; blank ones left out.
    std::vector<std::pair<unsigned long, String>> Lines(const String& text)
    {
        // Line numbers count blank lines too, so they match what the user sees in the box:
        // "A\n\nB" gives (1, "A") and (3, "B"). An empty text gives no lines.
        std::vector<std::pair<unsigned long, String>> lines;
        unsigned long number = 1;
        unsigned long start = 0;
        // The position equal to Len() is treated as one more break, so a last line with no newline
        // after it is still taken.
        for (unsigned long at = 0; at <= text.Len(); ++at) {
            if (at < text.Len() && text[at] != L'\n')
                continue;
            String line = Trimmed(text.Mid(start, at - start));
            if (!line.IsEmpty())
                lines.emplace_back(number, line);
            ++number;
            start = at + 1;
        }
        return lines;
    }

    // Names are compared with == as they stand. "SM" and "ASM" are refused only in English, and
    // the other four names are refused both in English and in their translation.
    bool IsReservedCharacterName(const String& name)
    {
        for (const wchar_t* reserved : { L"Stage Manager", L"SM", L"ASM", L"Sound", L"Lights", L"Props" }) {
            if (name == reserved)
                return true;
        }
        for (const wchar_t* translated : { L"Stage Manager", L"Sound", L"Lights", L"Props" }) {
            if (name == NATIVE(translated))
                return true;
        }
        return false;
    }

} // namespace

// The separators are tested in a fixed order, and that order decides the message when the text
// holds several of them: "a<b,c" gets the comma message.
String FlagIllegalSeparators(const String& text)
{
    if (text.Find(L",") >= 0)
        return NATIVE(L"Sorry. Commas are not permitted in this text entry.");
    for (const wchar_t* separator : { L"]", L"[", L">", L"<" }) {
        if (text.Find(separator) >= 0)
            return NATIVE(String(L"Sorry. The character '") + separator + L"' is not permitted in this text entry.");
    }
    return String();
}

// Unlike the other fields, separators are not checked here. SQLSafe is called with true, where
// every other check passes false.
String ProductionDetailProblem(const String& text, const wchar_t* emptyMessage)
{
    const String trimmed = Trimmed(text);
    if (trimmed.IsEmpty())
        return NATIVE(emptyMessage);
    return SQLSafe(trimmed, true);
}

// The reserved-name test runs on the trimmed text, so " SM " is refused just like "SM".
String CharacterNameProblem(const String& name)
{
    const String trimmed = Trimmed(name);
    if (trimmed.IsEmpty())
        return NATIVE(L"You must enter a character name as in the script.");
    String problem = FlagIllegalSeparators(trimmed);
    if (problem.IsEmpty())
        problem = SQLSafe(trimmed, false);
    if (problem.IsEmpty() && IsReservedCharacterName(trimmed))
        problem = NATIVE(L"Name is reserved and cannot be used as a character name. You need to modify the name.");
    return problem;
}

String PersonNameProblem(const String& name)
{
    const String trimmed = Trimmed(name);
    if (trimmed.IsEmpty())
        return NATIVE(L"You must enter the stage name or name of the cast or crew member.");
    const String problem = FlagIllegalSeparators(trimmed);
    return problem.IsEmpty() ? SQLSafe(trimmed, false) : problem;
}

// The address is lowered before the format check. The ErrorInfo returned by InvalidEmailAddress is
// owned here, so its text is copied before it is deleted.
String EmailProblem(const String& email)
{
    const String trimmed = Trimmed(email);
    if (trimmed.IsEmpty())
        return NATIVE(L"You must enter the email address of the cast or crew member.");
    String problem = FlagIllegalSeparators(trimmed);
    if (problem.IsEmpty())
        problem = SQLSafe(trimmed, false);
    if (problem.IsEmpty()) {
        if (ErrorInfo* invalid = InvalidEmailAddress(trimmed.AsLower())) {
            problem = invalid->Text();
            delete invalid;
        }
    }
    return problem;
}

String SceneProblem(const String& description)
{
    const String trimmed = Trimmed(description);
    if (trimmed.IsEmpty())
        return NATIVE(L"You must enter a description or title for the scene.");
    const String problem = FlagIllegalSeparators(trimmed);
    return problem.IsEmpty() ? SQLSafe(trimmed, false) : problem;
}

std::vector<ListEntry> CheckCharacterList(const String& text, const std::function<bool(const String&)>& exists)
{
    std::vector<ListEntry> entries;
    std::vector<String> taken;
    for (const auto& [number, line] : Lines(text)) {
        // The fields are given in the order line, name, email, problem; the character name is the
        // trimmed line itself.
        ListEntry entry { number, line, String(), CharacterNameProblem(line) };
        if (entry.problem.IsEmpty() && exists(line))
            entry.problem = NATIVE(L"Character already added to production.");
        if (entry.problem.IsEmpty() && std::find(taken.begin(), taken.end(), line) != taken.end())
            entry.problem = NATIVE(L"The list names this character twice.");
        if (entry.problem.IsEmpty())
            taken.push_back(line);
        entries.push_back(entry);
    }
    return entries;
}

std::vector<ListEntry> CheckPersonnelList(const String& text, const std::function<bool(const String&)>& nameExists,
    const std::function<String(const String&)>& emailOwner)
{
    std::vector<ListEntry> entries;
    std::vector<String> names;
    std::vector<String> emails;
    for (const auto& [number, line] : Lines(text)) {
        ListEntry entry { number, line, String(), String() };
        long split = line.Find(L"\t");
        if (split < 0)
            split = line.Find(L",");
        // A line with neither separator keeps an empty name, so its refusal is listed without one.
        if (split < 0) {
            entry.problem = NATIVE(L"Each line needs a name and an e-mail address, separated by a comma or a tab.");
            entries.push_back(entry);
            continue;
        }
        entry.name = Trimmed(line.Left(static_cast<unsigned long>(split)));
        entry.email = Trimmed(line.Mid(static_cast<unsigned long>(split) + 1)).AsLower();
        entry.problem = PersonNameProblem(entry.name);
        if (entry.problem.IsEmpty())
            entry.problem = EmailProblem(entry.email);
        // Checks run in this order: name format, address format, a name the production already
        // has, an address owned by someone else, and finally repeats within this list.
        if (entry.problem.IsEmpty() && nameExists(entry.name))
            entry.problem = NATIVE(L"Person already added to production.");
        if (entry.problem.IsEmpty()) {
            const String owner = emailOwner(entry.email);
            if (!owner.IsEmpty()) {
                entry.problem = NATIVE(L"The email entered is already in use for a different cast or crew member")
                    + L": " + owner;
            }
        }
        if (entry.problem.IsEmpty() && std::find(names.begin(), names.end(), entry.name) != names.end())
            entry.problem = NATIVE(L"The list names this person twice.");
        if (entry.problem.IsEmpty() && std::find(emails.begin(), emails.end(), entry.email) != emails.end())
            entry.problem = NATIVE(L"The list gives this e-mail address to two people.");
        // Only entries that pass every check are remembered, so a refused line never causes a
        // later line to be refused as a repeat.
        if (entry.problem.IsEmpty()) {
            names.push_back(entry.name);
            emails.push_back(entry.email);
        }
        entries.push_back(entry);
    }
    return entries;
}

String DescribeListOutcome(const std::vector<ListEntry>& entries)
{
    if (entries.empty())
        return L"<p class=\"note\">" + HtmlEscape(NATIVE(L"The list is empty.")) + L"</p>\r\n";
    String added;
    String refused;
    for (const ListEntry& entry : entries) {
        if (entry.problem.IsEmpty()) {
            if (!added.IsEmpty())
                added << L", ";
            added << HtmlEscape(entry.name);
        } else {
            refused << L"<br />" << HtmlEscape(NATIVE(L"Line ")) << entry.line << L": "
                    << HtmlEscape(entry.name.IsEmpty() ? String() : entry.name);
            refused << L" &mdash; " << HtmlEscape(entry.problem);
        }
    }
    String html;
    // Each paragraph appears only when it has content, so a list that is all accepted or all
    // refused shows one paragraph.
    if (!added.IsEmpty())
        html << L"<p class=\"note\"><b>" << HtmlEscape(NATIVE(L"Added from the list:")) << L"</b> " << added
             << L"</p>\r\n";
    if (!refused.IsEmpty())
        html << L"<p class=\"note\"><b>" << HtmlEscape(NATIVE(L"Not added:")) << L"</b>" << refused << L"</p>\r\n";
    return html;
}

} // namespace SetupChecks
