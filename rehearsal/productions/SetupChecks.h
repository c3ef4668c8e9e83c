#pragma once

#include "foundation/String.h"

#include <functional>
#include <vector>

// The checks of what a director types on the set-up pages, shared by the pages' own
// fields and the pasted lists: each answers the message to show, in the user's language,
// or an empty text when the entry may be used. Entries are taken trimmed.
namespace SetupChecks {

// The first list separator the text holds (",", "]", "[", ">", "<", in that order).
Orvex::String FlagIllegalSeparators(const Orvex::String& text);
// A production's name, writer or book; `emptyMessage` is the field's own.
Orvex::String ProductionDetailProblem(const Orvex::String& text, const wchar_t* emptyMessage);
Orvex::String CharacterNameProblem(const Orvex::String& name);
Orvex::String PersonNameProblem(const Orvex::String& name);
// `email` as typed; it is compared and stored in lower case.
Orvex::String EmailProblem(const Orvex::String& email);
Orvex::String SceneProblem(const Orvex::String& description);

// One entry of a pasted list that passed every check, or one that did not and why.
struct ListEntry {
    unsigned long line = 0;
    Orvex::String name;
    Orvex::String email;
    Orvex::String problem;
};

// The lines of a pasted list of characters, one a line; blank lines are passed over.
// `exists` says whether the production has the character already.
std::vector<ListEntry> CheckCharacterList(
    const Orvex::String& text, const std::function<bool(const Orvex::String&)>& exists);
// The lines of a pasted list of cast and crew: a name and an e-mail address separated by
// a tab (as copied from two spreadsheet columns) or by a comma. `nameExists` says whether
// the production has the person; `emailOwner` names the person who has the address.
std::vector<ListEntry> CheckPersonnelList(const Orvex::String& text,
    const std::function<bool(const Orvex::String&)>& nameExists,
    const std::function<Orvex::String(const Orvex::String&)>& emailOwner);

// What became of a pasted list, as markup for the page: what was added and, line by line,
// what was not and why. `added` names the entries that were added.
Orvex::String DescribeListOutcome(const std::vector<ListEntry>& entries);

} // namespace SetupChecks
