#pragma once

#include "foundation/ErrorInfo.h"
#include "foundation/String.h"
#include "foundation/VArray.h"

namespace Orvex {

// Named lists kept one item a line in folder/N'.cfg, N' being the name with every
// character that is not an ASCII letter or digit turned into 'x'. The application
// keeps its lists (productions, jobs) in its user data folder.

String ConfigListPath(String folder, String name);

// Empties `items`, then adds every line of the list, trimmed, skipping empty lines. A
// missing list leaves `items` empty; an error while reading is logged and keeps the
// lines read before it.
void GetConfigList(String folder, String name, VArray<String, String>& items);

// Replaces the list with the items, one a line.
[[nodiscard]] ErrorInfo* WriteConfigList(String folder, String name, VArray<String, String> items);

} // namespace Orvex
