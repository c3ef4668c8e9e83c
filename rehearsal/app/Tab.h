#pragma once

// The four tab buttons under the pages, by the numbers the frame gives them. None is
// what DisableTab takes when every tab may be pressed.
enum class Tab { None = 0, Audio = 1, Help = 2, Office = 3, More = 4 };
