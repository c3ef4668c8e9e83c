#pragma once

// The four tab buttons under the pages, by the numbers the frame gives them. Making a tab
// current disables its own button; None disables all four (while a set-up page, a form
// that must be finished or a question is shown).
enum class Tab { None = 0, Audio = 1, Help = 2, Office = 3, More = 4 };
