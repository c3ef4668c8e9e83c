#pragma once

#include "foundation/String.h"

#include <optional>

class Production;

// What the office report needs to know beyond the production itself.
struct ProjectStatusFacts {
    // Entries in the productions list.
    unsigned long productionCount = 0;
    // The production has been committed before.
    bool committed = false;
    // The working copy is the committed copy: nothing to commit.
    bool unchangedSinceCommit = false;
    // Whether every recording is collected and up to date; unknown when the server could
    // not be asked (or before the first commit).
    std::optional<bool> recordingsComplete;
};

// The office report of a production: paragraphs that say what is still missing, or that
// it is ready to commit and what it holds, each sentence in the user's language. The
// buttons the report asks for are added to `buttons` as submit buttons, in the order the
// director should press them. Names from the production are escaped.
Orvex::String MakeProjectStatusReport(
    const Production& production, const ProjectStatusFacts& facts, Orvex::String& buttons);

// A submit button of the office report, labelled in the user's language.
Orvex::String ReportButton(const wchar_t* englishLabel);
