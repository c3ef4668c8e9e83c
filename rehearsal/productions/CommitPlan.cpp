/*
 * Compares a production with the one last committed to the server and builds a CommitPlan: the
 * named text parameters to send plus lists of what changed. With no committed production every
 * part is sent in full and firstCommit is set. Otherwise each parameter is added only when its
 * part differs. Plain names are joined with ",", while entries with several fields, which contain
 * commas themselves, are joined with "]". GroupCode separately splits a code into groups of two
 * characters for display.
 */
#include "rehearsal/productions/CommitPlan.h"

#include <algorithm>

using namespace Orvex;

namespace {

// The backstage flags are sent as the text "yes" or "no".
const wchar_t* YesNo(bool yes) { return yes ? L"yes" : L"no"; }

String Joined(const std::vector<String>& items, const wchar_t* separator)
{
    String text;
    for (std::size_t at = 0; at < items.size(); ++at) {
        if (at > 0)
            text << separator;
        text << items[at];
    }
    return text;
}

bool SameFlags(const Person& a, const Person& b)
{
    // Only the five backstage flags are compared; names, addresses and acting roles play no part.
    return a.SM() == b.SM() && a.ASM() == b.ASM() && a.Lights() == b.Lights() && a.Sound() == b.Sound()
        && a.Props() == b.Props();
}

// "p" principal, "u" understudy, "a" alternate; principal is tested first.
const wchar_t* StatusCode(const Person::Assignment& assignment)
{
    if (assignment.principal)
        return L"p";
    // When neither flag is set, the code is "a".
    return assignment.understudy ? L"u" : L"a";
}

String CrewEntry(const Person& person)
{
    // The name followed by the SM, ASM, lights, sound and props flags, as in
    // "<name>,yes,no,no,yes,no".
    String entry = person.Name();
    entry << L"," << YesNo(person.SM()) << L"," << YesNo(person.ASM()) << L"," << YesNo(person.Lights()) << L","
          << YesNo(person.Sound()) << L"," << YesNo(person.Props());
    return entry;
}

} // namespace

bool CommitPlan::HasChanges() const
{
    // A first commit never counts as a change, whatever the lists hold.
    return !firstCommit
        && (nameChanged || writerChanged || bookChanged || !addedCharacters.empty() || !removedCharacters.empty()
            || !newPersonnel.empty() || !removedPersonnel.empty() || !crewWithChangedRoles.empty()
            || !actorsWithRoleChanges.empty() || scenesChanged);
}

CommitPlan PlanCommit(const Production& current, const Production* committed)
{
    CommitPlan plan;
    // PreviousName is sent only when a committed production exists. Writer and book are sent
    // together whenever any of name, writer or book changed.
    plan.firstCommit = committed == nullptr;
    auto add = [&](const wchar_t* name, const String& value) { plan.parameters.emplace_back(name, value); };

    if (committed) {
        add(L"PreviousName", committed->Name());
        plan.nameChanged = current.Name() != committed->Name();
        plan.writerChanged = current.Writer() != committed->Writer();
        plan.bookChanged = current.Book() != committed->Book();
    }
    if (!committed || plan.nameChanged || plan.writerChanged || plan.bookChanged) {
        add(L"Writer", current.Writer());
        add(L"Book", current.Book());
    }

    // Characters.
    for (const String& character : current.Characters()) {
        if (!committed || !committed->CharacterAlreadyAdded(character))
            plan.addedCharacters.push_back(character);
    }
    // On a first commit AddedCharacters is sent even when the production has no characters, as
    // empty text.
    if (!committed || !plan.addedCharacters.empty())
        add(L"AddedCharacters", Joined(plan.addedCharacters, L","));
    if (committed) {
        for (const String& character : committed->Characters()) {
            if (!current.CharacterAlreadyAdded(character))
                plan.removedCharacters.push_back(character);
        }
        if (!plan.removedCharacters.empty())
            add(L"RemovedCharacters", Joined(plan.removedCharacters, L","));
    }

    // Personnel: who is new or has a new address, and who has left.
    std::vector<String> updated;
    for (const Person& person : current.Personnel()) {
        // On a first commit before is always null, so every person is invited and sent while
        // newPersonnel stays empty.
        const Person* before = committed ? committed->GetPerson(person.Name()) : nullptr;
        if (committed && !before)
            plan.newPersonnel.push_back(person.Name());
        // Addresses are compared ignoring case and sent in lower case, so a change of case alone
        // sends nothing.
        if (!before || before->Email().AsLower() != person.Email().AsLower()) {
            plan.invited.push_back(person.Name());
            updated.push_back(person.Name() + L"," + person.Email().AsLower());
        }
    }
    if (!updated.empty())
        add(L"UpdatedPersonnel", Joined(updated, L"]"));
    if (committed) {
        for (const Person& person : committed->Personnel()) {
            if (!current.PersonAlreadyAdded(person.Name()))
                plan.removedPersonnel.push_back(person.Name());
        }
        if (!plan.removedPersonnel.empty())
            add(L"RemovedPersonnel", Joined(plan.removedPersonnel, L","));
    }

    // Backstage roles.
    std::vector<String> crewEntries;
    std::vector<String> crewRemoved;
    for (const Person& person : current.Personnel()) {
        const Person* before = committed ? committed->GetPerson(person.Name()) : nullptr;
        const bool changed = before && !SameFlags(*before, person);
        // With no earlier entry, the flags are always sent, even when all are "no". A person whose
        // flags changed is sent again while a backstage role remains; otherwise the person is
        // listed among the removed crew.
        if (!before || (changed && person.HasBackstageRole()))
            crewEntries.push_back(CrewEntry(person));
        else if (changed)
            crewRemoved.push_back(person.Name());
        // Only a commit with an earlier production fills crewWithChangedRoles: with a person whose
        // flags changed, or a new person who has a backstage role.
        if (committed && (changed || (!before && person.HasBackstageRole())))
            plan.crewWithChangedRoles.push_back(person.Name());
    }
    if (!crewEntries.empty())
        add(L"UpdatedCrewRoles", Joined(crewEntries, L"]"));
    if (committed && !crewRemoved.empty())
        add(L"RemovedCrewNames", Joined(crewRemoved, L","));

    // Acting roles.
    std::vector<String> actingEntries;
    std::vector<String> revoked;
    std::vector<String> removedActing;
    for (const Person& person : current.Personnel()) {
        const Person* before = committed ? committed->GetPerson(person.Name()) : nullptr;
        for (const auto& [character, assignment] : person.ActingAssignments()) {
            bool principal = false;
            bool understudy = false;
            // An assignment is unchanged only when the committed person played the same character
            // with the same status code. A person with no earlier entry sends every assignment.
            const bool unchanged = before && before->IsActor(character, principal, understudy)
                && String(StatusCode({ principal, understudy })) == StatusCode(assignment);
            if (!unchanged) {
                actingEntries.push_back(person.Name() + L"," + character + L"," + StatusCode(assignment));
                if (committed)
                    plan.actorsWithRoleChanges.push_back(person.Name());
            }
        }
        if (!before)
            continue;
        // A person who now plays nothing is sent once in AllActingRevoked instead of with one
        // removal for each earlier character.
        if (!person.HasActingAssignments()) {
            if (before->HasActingAssignments()) {
                revoked.push_back(person.Name());
                plan.actorsWithRoleChanges.push_back(person.Name());
            }
            continue;
        }
        for (const auto& [character, assignment] : before->ActingAssignments()) {
            if (!person.IsPlaying(character)) {
                // Removals keep the three-field shape of an entry, with an empty status.
                removedActing.push_back(person.Name() + L"," + character + L",");
                plan.actorsWithRoleChanges.push_back(person.Name());
            }
        }
    }
    if (!actingEntries.empty())
        add(L"UpdatedActingRoles", Joined(actingEntries, L"]"));
    if (committed && !revoked.empty())
        add(L"AllActingRevoked", Joined(revoked, L","));
    if (committed && !removedActing.empty())
        add(L"RemovedActingRoles", Joined(removedActing, L"]"));
    // A person with several changes appears once for each change; the sort places the repeats next
    // to each other.
    std::stable_sort(plan.actorsWithRoleChanges.begin(), plan.actorsWithRoleChanges.end());

    // Scenes: all of them, whenever anything about them changed.
    plan.scenesChanged = committed && current.Scenes() != committed->Scenes();
    // Scenes are compared as whole ordered lists, so a change of order alone also sends the full
    // list.
    if (!committed || plan.scenesChanged)
        add(L"UpdatedScenes", Joined(current.Scenes(), L","));
    return plan;
}

String GroupCode(const String& code)
{
    String grouped;
    unsigned long at = 0;
    // Up to four groups of two characters are joined by " - ", and any remaining text follows a
    // last separator as one piece. "ABCDEFGHIJ" gives "AB - CD - EF - GH - IJ", and "ABC" gives
    // "AB - C".
    for (int group = 0; group < 4 && at < code.Len(); ++group, at += 2) {
        if (group > 0)
            grouped << L" - ";
        grouped << code.Mid(at, 2);
    }
    if (at < code.Len())
        grouped << L" - " << code.Mid(at);
    return grouped;
}
