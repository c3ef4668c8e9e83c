#pragma once

#include "foundation/String.h"
#include "rehearsal/productions/Production.h"

#include <utility>
#include <vector>

// What a commit tells the server and the members: the change lists, worked out from the
// production as it is and as it was last committed (none at the first commit), and who
// gets an invitation or a notice of the changes. A plain value.
struct CommitPlan {
    using Parameters = std::vector<std::pair<Orvex::String, Orvex::String>>;

    // The change parameters in the order the server takes them; empty lists are left out.
    Parameters parameters;
    bool firstCommit = true;
    // Members to invite, in personnel order: all at the first commit, then those who are
    // new or whose address changed.
    std::vector<Orvex::String> invited;

    // What changed since the last commit, for the notice to the other members.
    bool nameChanged = false;
    bool writerChanged = false;
    bool bookChanged = false;
    std::vector<Orvex::String> addedCharacters;
    std::vector<Orvex::String> removedCharacters;
    std::vector<Orvex::String> newPersonnel;
    std::vector<Orvex::String> removedPersonnel;
    std::vector<Orvex::String> crewWithChangedRoles;
    // One name per changed acting entry, in name order.
    std::vector<Orvex::String> actorsWithRoleChanges;
    bool scenesChanged = false;

    // Whether the members who are not invited are told of changes: at a later commit that
    // changed anything but addresses.
    bool HasChanges() const;
};

// The plan of committing `current` over `committed` (null at the first commit).
CommitPlan PlanCommit(const Production& current, const Production* committed);

// A code as the mails show it: in groups of two joined by " - ", the rest last
// ("P12345678" becomes "P1 - 23 - 45 - 67 - 8").
Orvex::String GroupCode(const Orvex::String& code);
