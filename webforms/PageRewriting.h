#pragma once

#include "foundation/String.h"
#include "foundation/VArray.h"
#include "webforms/WebFormHandler.h"

namespace Orvex {

class ParsableText;

// The rewriting of a form's page that the form engine does: values filled in, refusals
// marked beside their fields, the marks of an earlier submission taken off, buttons
// disabled while a submission is worked on, options added to lists. Pure functions of the
// page's text, one line at a time as the pages are written; values from the user are
// escaped wherever they go in. `errorColour` is the colour messages are shown in.
namespace PageRewriting {

    using Params = WebFormHandler::Params;
    using BadParams = WebFormHandler::BadParams;

    // Fills the line's field with its value in `good`. A selection list takes its further
    // lines from `rest`. Answers whether the line changed.
    bool AdjustForGoodParams(const Params& good, String& line, ParsableText& rest);
    // Shows the refused value again with its message, on a text input or a text area.
    bool AdjustForBadParams(const BadParams& bad, String& line, const String& errorColour);
    // Puts the message for several fields beside the field it names; a radio group shows
    // its message once, and its entry is taken from `badMessages`.
    void AdjustForBadMessages(Params& badMessages, String& line, const String& errorColour);

    // The page with `values` filled in.
    String FilledIn(const String& html, const Params& values);
    // The page refused: bad values and their messages beside their fields, the other
    // values filled in, the first message brought into view.
    String Refused(
        const String& html, const Params& good, const BadParams& bad, Params badMessages, const String& errorColour);
    // The page with `error` under the form, or under the field named before a ':' in it
    // (which is not shown), the values filled in and the message brought into view.
    String WithError(const String& html, const Params& good, String error, const String& errorColour);
    // The page without the marks of an earlier submission (disabled buttons, selections,
    // ticks, error lines, the scroll to a message) on the fields in `names`.
    String WithoutCustomisations(const String& html, const Params& names);
    // The page while a submission is worked on: the pressed button (the first when
    // `pressedLabel` is empty) shows `replacement` and is disabled, the other buttons too
    // (or, when no label was given, they are gone).
    String WithSubmitDisabled(const String& html, const String& pressedLabel, const String& replacement);
    // The options, escaped, before the first "</select>" after `marker`; when `selectId` is
    // given, that list's size becomes the number of options.
    String WithSelectOptions(String html, const String& marker, const VArray<String>& options, bool selectFirst,
        const String* selectId, const int* selectedIndex);

} // namespace PageRewriting

} // namespace Orvex
